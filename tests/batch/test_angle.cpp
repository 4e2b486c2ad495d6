// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "batch/angle.h"
#include "base/errors.h"

using namespace tolvenor;

namespace {

TEST(AngleForChoice, ItemsTurnClockwiseCustomTextAsTyped) {
    using enum TAngleChoice;
    struct Case {
        TAngleChoice choice;
        const char* custom;
        int angle;
    };
    const Case cases[] = {
        {QuarterLeft, "abc", 90}, {QuarterRight, "abc", 270}, {HalfTurn, "abc", 180},  // custom text unread
        {None, "abc", 0},         {TAngleChoice{4}, "", 0},                            // no item, past the last
        {Custom, "90", 90},       {Custom, "-45", -45},       {Custom, " 30", 30},    {Custom, "270", 270},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AngleForChoice(c.choice, c.custom), c.angle) << static_cast<int>(c.choice) << " " << c.custom;
    EXPECT_THROW(AngleForChoice(Custom, "abc"), EConvertError);
    EXPECT_THROW(AngleForChoice(Custom, "30 "), EConvertError);
    EXPECT_THROW(AngleForChoice(Custom, "1.5"), EConvertError);
}

}  // namespace
