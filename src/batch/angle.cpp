#include "batch/angle.h"

#include "base/text.h"

namespace tolvenor {

int AngleForChoice(int choice, const std::string& customText) {
    switch (choice) {
        case 0: return 90;
        case 1: return 270;
        case 2: return 180;
        case 3: return StrToInt(customText);
        default: return 0;
    }
}

}  // namespace tolvenor
