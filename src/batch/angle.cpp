// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/angle.h"

#include "base/text.h"

namespace tolvenor {

int AngleForChoice(TAngleChoice choice, const std::string& customText) {
    switch (choice) {
        case TAngleChoice::QuarterLeft: return 90;
        case TAngleChoice::QuarterRight: return 270;
        case TAngleChoice::HalfTurn: return 180;
        case TAngleChoice::Custom: return StrToInt(customText);
        default: return 0;
    }
}

}  // namespace tolvenor
