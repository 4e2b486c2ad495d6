// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_file.h"
#include "testkit/testkit.h"

namespace {

using tolvenor::TIniFile;

void WriteText(const std::string& path, const std::string& text) {
    testkit::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

struct ReadCase {
    const char* name;
    std::string file;
    std::string key;
    std::string expected;  // "<fallback>" when the key must count as absent
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, TakesTheValueAsItStands) {
    const ReadCase& c = GetParam();
    testkit::TempDir dir;
    WriteText(dir / "t.ini", c.file);
    TIniFile ini(dir / "t.ini");
    EXPECT_EQ(ini.ReadString("Main", c.key, "<fallback>"), c.expected);
    EXPECT_EQ(ini.ValueExists("Main", c.key), c.expected != "<fallback>");
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniReadTest,
    ::testing::Values(ReadCase{"TrailingBlankKept", "[Main]\naPrefix=rotated_ \n", "aPrefix", "rotated_ "},
                      ReadCase{"LeadingBlankKept", "[Main]\naXX= 80\n", "aXX", " 80"},
                      ReadCase{"QuotesKept", "[Main]\naPrefix=\"x\"\n", "aPrefix", "\"x\""},
                      ReadCase{"EqualsInValue", "[Main]\naXZ=/a=b\n", "aXZ", "/a=b"},
                      ReadCase{"EmptyValueIsPresent", "[Main]\naXZ=\n", "aXZ", ""},
                      ReadCase{"NamesIgnoreCase", "[main]\nAXX=5\n", "aXX", "5"},
                      ReadCase{"BlanksAroundKeyName", "[ Main ]\n  aXX =3\n", "aXX", "3"},
                      ReadCase{"OtherSectionIgnored", "[Other]\naXX=1\n[Main]\naXX=2\n", "aXX", "2"},
                      ReadCase{"KeyAfterSectionEnds", "[Main]\n[Next]\naXX=1\n", "aXX", "<fallback>"},
                      ReadCase{"KeyBeforeAnySection", "aXX=1\n[Main]\n", "aXX", "<fallback>"},
                      ReadCase{"FirstOfTwoWins", "[Main]\naXX=1\naXX=2\n", "aXX", "1"},
                      ReadCase{"WindowsLineEnds", "[Main]\r\naXX=7\r\n", "aXX", "7"},
                      ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Main]\naXX=6\n", "aXX", "6"},
                      ReadCase{"NoFinalLineEnd", "[Main]\naXX=9", "aXX", "9"},
                      ReadCase{"Utf8AndOtherBytes", "[Main]\naLastFolder=/fotos/\xc3\xa9t\xe9\n", "aLastFolder",
                               "/fotos/\xc3\xa9t\xe9"},
                      ReadCase{"LineWithoutEqualsIgnored", "[Main]\naXX\naXZ=1\n", "aXX", "<fallback>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    std::vector<std::pair<std::string, std::string>> writes;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, RewritesInPlaceAndAppendsNewKeys) {
    const WriteCase& c = GetParam();
    testkit::TempDir dir;
    const std::string path = dir / "t.ini";
    if (c.before) WriteText(path, c.before);
    TIniFile ini(path);
    for (const auto& [key, value] : c.writes) ini.WriteString("Main", key, value);
    ini.UpdateFile();
    EXPECT_EQ(testkit::ReadText(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniWriteTest,
    ::testing::Values(
        WriteCase{"FirstWriteCreatesFileAndSection", nullptr, {{"a", "1"}, {"b", "2"}}, "[Main]\na=1\nb=2\n"},
        WriteCase{"ExistingKeyRewrittenInPlace", "[Main]\na=1\nb=2\n", {{"a", "3"}}, "[Main]\na=3\nb=2\n"},
        WriteCase{"KeyNameMatchesAnyCase", "[Main]\nAX=1\n", {{"aX", "2"}}, "[Main]\naX=2\n"},
        WriteCase{"NewKeyEndsItsSection",
                  "[Main]\na=1\n\n[Other]\nx=y\n",
                  {{"b", "2"}},
                  "[Main]\na=1\nb=2\n\n[Other]\nx=y\n"},
        WriteCase{"SectionAppendedWhenMissing",
                  "; note\n[Other]\nx=y\n",
                  {{"a", "1"}},
                  "; note\n[Other]\nx=y\n[Main]\na=1\n"},
        WriteCase{"CommentsKept", "; note\n[Main]\n; about a\na=1\n", {{"a", "2"}}, "; note\n[Main]\n; about a\na=2\n"},
        WriteCase{"WindowsLineEndsKept", "[Main]\r\na=1\r\n", {{"b", "2"}}, "[Main]\r\na=1\r\nb=2\r\n"},
        // The section after a byte order mark is the one rewritten; the mark goes.
        WriteCase{"ByteOrderMarkDropped",
                  "\xEF\xBB\xBF[Main]\r\na=1\r\n",
                  {{"a", "2"}, {"b", "3"}},
                  "[Main]\r\na=2\r\nb=3\r\n"},
        WriteCase{"BlanksAndQuotesKept", nullptr, {{"p", " x \"y\" "}}, "[Main]\np= x \"y\" \n"},
        // A line break would smuggle a key of its own into the file.
        WriteCase{
            "LineBreakEndsValue", "[Main]\na=1\n", {{"a", "x\naSaveSettings=1"}, {"b", "y\rz"}}, "[Main]\na=x\nb=y\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, AbsentFileHoldsNoKey) {
    testkit::TempDir dir;
    TIniFile ini(dir / "missing.ini");
    EXPECT_FALSE(ini.ValueExists("Main", "aXX"));
    EXPECT_EQ(ini.ReadString("Main", "aXX", "fallback"), "fallback");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));
}

TEST(IniFile, FolderInPlaceOfFileHoldsNoKey) {
    testkit::TempDir dir;
    std::filesystem::create_directory(dir / "t.ini");
    TIniFile ini(dir / "t.ini");
    EXPECT_EQ(ini.ReadString("Main", "aXX", "fallback"), "fallback");
}

TEST(IniFile, UpdateCreatesMissingFolders) {
    testkit::TempDir dir;
    const std::string path = dir / "config/tolvenor/tolvenor.ini";
    TIniFile ini(path);
    ini.WriteString("Main", "aXX", "80");
    ini.UpdateFile();
    EXPECT_EQ(testkit::ReadText(path), "[Main]\naXX=80\n");
}

TEST(IniFile, ValuesSurviveARoundTrip) {
    testkit::TempDir dir;
    const std::string path = dir / "t.ini";
    const std::vector<std::pair<std::string, std::string>> values = {{"aPrefix", " rotated "},
                                                                     {"aLastFolder", "/home/\xc3\xa9t\xe9/Fotos"},
                                                                     {"aXZ", ""},
                                                                     {"aAngleCustom", "\"-45\""},
                                                                     {"aXX", "=80="}};
    {
        TIniFile ini(path);
        for (const auto& [key, value] : values) ini.WriteString("Main", key, value);
        ini.UpdateFile();
    }
    TIniFile again(path);
    for (const auto& [key, value] : values) EXPECT_EQ(again.ReadString("Main", key, "<absent>"), value) << key;
}

TEST(IniFile, UnwritableFileIsReportedAndLeftAsItWas) {
    testkit::TempDir dir;
    // A regular file where a folder should be stops root as well.
    WriteText(dir / "plain", "x");
    const std::string under_file = dir / "plain/tolvenor.ini";
    TIniFile blocked(under_file);
    blocked.WriteString("Main", "aXX", "80");
    try {
        blocked.UpdateFile();
        FAIL() << "wrote under a regular file";
    } catch (const tolvenor::EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + under_file);
    }

    // A file without any write permission keeps its content.
    const std::string locked = dir / "locked.ini";
    WriteText(locked, "[Main]\naXX=50\n");
    ::chmod(locked.c_str(), 0444);
    TIniFile ini(locked);
    ini.WriteString("Main", "aXX", "80");
    EXPECT_THROW(ini.UpdateFile(), tolvenor::EIniFileException);
    EXPECT_EQ(testkit::ReadText(locked), "[Main]\naXX=50\n");
}

}  // namespace
