#pragma once
// The angle a run hands to Rotate, from the window's angle choice.
#include <string>

namespace tolvenor {

// The counter-clockwise angle for an angle choice: 0 ("-90") gives 90,
// 1 ("90") 270, 2 ("180") 180, 3 the custom text read by StrToInt as typed,
// anything else 0.
int AngleForChoice(int choice, const std::string& customText);

}  // namespace tolvenor
