// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "base/text.h"

namespace {

struct Case {
    std::string text;
    std::optional<int> value;  // empty: the text is refused
};

void PrintTo(const Case& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class StrToIntTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, ReadsWholeNumbersOrRefuses) {
    const Case& c = GetParam();
    if (c.value) {
        EXPECT_EQ(tolvenor::StrToInt(c.text), *c.value);
    } else {
        try {
            tolvenor::StrToInt(c.text);
            FAIL() << "accepted '" << c.text << "'";
        } catch (const tolvenor::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTest,
    ::testing::Values(Case{"0", 0}, Case{"57", 57}, Case{"   42", 42}, Case{"+7", 7}, Case{"-5", -5}, Case{" -45", -45},
                      Case{"007", 7}, Case{"$1F", 31}, Case{"x10", 16}, Case{"X10", 16}, Case{"0x10", 16},
                      Case{"0X1a", 26}, Case{"-$10", -16}, Case{"$FFFFFFFF", -1}, Case{"$7FFFFFFF", 2147483647},
                      Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1}, Case{"-0", 0},
                      Case{"00000000000000000000012", 12},
                      // refused
                      Case{"2147483648", {}}, Case{"-2147483649", {}}, Case{"99999999999999999999", {}},
                      Case{"$100000000", {}}, Case{"", {}}, Case{" ", {}}, Case{"-", {}}, Case{"+", {}},
                      Case{"42 ", {}}, Case{"4 2", {}}, Case{"\t1", {}}, Case{"1.5", {}}, Case{"$", {}}, Case{"0x", {}},
                      Case{"$G", {}}, Case{"abc", {}}, Case{"--1", {}}, Case{"1e3", {}}, Case{"+-5", {}},
                      Case{"- 5", {}}, Case{"5x", {}}, Case{"1,5", {}}));

}  // namespace
