// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The angle a run hands to Rotate, from the window's angle choice.
#include <string>

#include "batch/options.h"

namespace tolvenor {

// The counter-clockwise angle for an angle choice: "-90" gives 90, "90"
// 270, "180" 180, the custom one its text read by StrToInt as typed, none
// (or any other item) 0.
int AngleForChoice(TAngleChoice choice, const std::string& customText);

}  // namespace tolvenor
