#include <gtest/gtest.h>

#include "batch/angle.h"
#include "batch/errors.h"

using namespace tolvenor;

namespace {

TEST(StrToInt, AcceptsLeadingBlanksAndASign) {
    const std::pair<const char*, int> cases[] = {
        {"90", 90},
        {" 30", 30},
        {"   -45", -45},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000012", 12},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << '"' << text << '"';
}

TEST(StrToInt, RefusesEverythingElseWithTheText) {
    const char* cases[] = {"abc", "",     " ",          "30 ",         "1.5",
                           "1,5", "-",    "+",          "--5",         "+-5",
                           "- 5", "\t5",  "2147483648", "-2147483649", "99999999999999999999",
                           "5x",  "0x10", "$10"};
    for (const char* text : cases) {
        try {
            StrToInt(text);
            ADD_FAILURE() << '"' << text << "\" accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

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
}

}  // namespace
