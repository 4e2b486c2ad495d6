#include <gtest/gtest.h>

#include "batch/angle.h"
#include "base/errors.h"

using namespace tolvenor;

namespace {

TEST(AngleForChoice, ItemsTurnClockwiseCustomTextAsTyped) {
    struct Case {
        int choice;
        const char* custom;
        int angle;
    };
    const Case cases[] = {
        {0, "abc", 90}, {1, "abc", 270}, {2, "abc", 180}, {-1, "abc", 0},  {4, "", 0},  // custom text unread
        {3, "90", 90},  {3, "-45", -45}, {3, " 30", 30},  {3, "270", 270},
    };
    for (const auto& c : cases) EXPECT_EQ(AngleForChoice(c.choice, c.custom), c.angle) << c.choice << " " << c.custom;
    EXPECT_THROW(AngleForChoice(3, "abc"), EConvertError);
    EXPECT_THROW(AngleForChoice(3, "30 "), EConvertError);
    EXPECT_THROW(AngleForChoice(3, "1.5"), EConvertError);
}

}  // namespace
