// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "settings/settings_file.h"
#include "testkit/testkit.h"

namespace {

using tolvenor::TBatchOptions;
using tolvenor::TIniFile;

// The control the window shows an option in, as the log names it.
template <typename T>
std::string ControlOf(T TBatchOptions::*option,
                      const std::vector<std::pair<T TBatchOptions::*, std::string>>& controls) {
    for (const auto& [control_option, name] : controls)
        if (control_option == option) return name;
    return "no control";
}

std::string ControlOf(std::string TBatchOptions::*option) {
    return ControlOf(option, {{&TBatchOptions::SourceFolder, "Edit1"},
                              {&TBatchOptions::CustomAngle, "Edit5"},
                              {&TBatchOptions::InsertedText, "Edit3"},
                              {&TBatchOptions::OutputFolder, "Edit4"}});
}

std::string ControlOf(bool TBatchOptions::*option) {
    return ControlOf(option, {{&TBatchOptions::IncludeSubfolders, "CheckBox1"},
                              {&TBatchOptions::InsertBefore, "CheckBox3"},
                              {&TBatchOptions::KeepDates, "CheckBox4"},
                              {&TBatchOptions::AutoClose, "CheckBox5"},
                              {&TBatchOptions::SaveSettings, "CheckBox6"},
                              {&TBatchOptions::Backup, "CheckBox10"}});
}

std::string ControlOf(bool tolvenor::TTurnStyle::*option) {
    using tolvenor::TTurnStyle;
    const std::pair<bool TTurnStyle::*, const char*> controls[] = {{&TTurnStyle::Lossless, "CheckBox7"},
                                                                   {&TTurnStyle::AutoOrient, "CheckBox8"},
                                                                   {&TTurnStyle::KeepMetadata, "CheckBox9"}};
    for (const auto& [control_option, name] : controls)
        if (control_option == option) return name;
    return "no control";
}

// Writes down every control the settings set, in order, and keeps the
// values like the window's controls would.
class RecordingWindow : public tolvenor::ISettingsWindow {
public:
    std::vector<std::string> log;
    TBatchOptions options;  // FileOption None: no button checked
    std::string quality_text;
    int top = -999, left = -999, width = -999, height = -999;

    RecordingWindow() { options.FileOption = tolvenor::TFileOption::None; }

    void SetWindowTop(int v) override { Note("Top", top = v); }
    void SetWindowLeft(int v) override { Note("Left", left = v); }
    void SetWindowWidth(int v) override { Note("Width", width = v); }
    void SetWindowHeight(int v) override { Note("Height", height = v); }
    void SetText(std::string TBatchOptions::*o, const std::string& t) override { Note(ControlOf(o), options.*o = t); }
    void SetFlag(bool TBatchOptions::*o, bool c) override { Note(ControlOf(o), options.*o = c); }
    void SetAngleChoice(tolvenor::TAngleChoice i) override { Note("RadioGroup1", options.AngleChoice = i); }
    void SetFileOption(tolvenor::TFileOption o) override { Note("RadioButton", options.FileOption = o); }
    void SetTurnFlag(bool tolvenor::TTurnStyle::*o, bool c) override { Note(ControlOf(o), options.Turn.*o = c); }
    void SetCompress(bool c) override { Note("CheckBox2", options.Turn.Compress = c); }
    void SetQualityPosition(int p) override { Note("Ratio", options.Turn.Quality = p); }
    void SetQualityText(const std::string& t) override { Note("Edit2", quality_text = t); }

private:
    void Note(const std::string& what, const std::string& v) { log.push_back(what + "=" + v); }
    void Note(const std::string& what, int v) { Note(what, std::to_string(v)); }
    void Note(const std::string& what, bool v) { Note(what, std::string(v ? "on" : "off")); }
    void Note(const std::string& what, tolvenor::TAngleChoice v) { Note(what, static_cast<int>(v)); }
    void Note(const std::string& what, tolvenor::TFileOption v) { Note(what, static_cast<int>(v)); }
};

void Put(const std::string& path, const std::string& text) {
    testkit::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file as a normal close writes it: every key, placement not maximised.
const char kFullFile[] =
    "[Main]\n"
    "aMainWindowState=\n"
    "aMainTop=120\n"
    "aMainLeft=-1600\n"
    "aMainWidth=700\n"
    "aMainHeight=450\n"
    "aLastFolder=/home/me/Fotos \n"
    "aRotateAngle=2\n"
    "aCompressIma=0\n"
    "aSetModiDate=0\n"
    "aAngle=2\n"
    "aAngleCustom= -45\n"
    "aFileOptio=3\n"
    "aPrefix=turned \n"
    "aWhereInsert=0\n"
    "aSaveSettings=1\n"
    "aCloseProgress=1\n"
    "aIncludeSubs=1\n"
    "aXZ=/home/me/Out\n"
    "aXX=55\n"
    "aForceLossless=1\n"
    "aAutoOrient=1\n"
    "aKeepMetadata=0\n"
    "aKeepOriginals=0\n";

// The keys a file of an earlier version ends with.
const char kEarlierLastKey[] = "aXX=55\n";

// What reading kFullFile sets, in order, each with the key it comes from.
const std::vector<std::pair<std::string, std::string>> kFullLog = {
    {"aMainTop", "Top=120"},
    {"aMainLeft", "Left=-1600"},
    {"aMainWidth", "Width=700"},
    {"aMainHeight", "Height=450"},
    {"aLastFolder", "Edit1=/home/me/Fotos "},
    {"aRotateAngle", "RadioGroup1=2"},
    {"aCompressIma", "CheckBox2=off"},
    {"aSetModiDate", "CheckBox4=off"},
    {"aAngle", "RadioGroup1=2"},
    {"aAngleCustom", "Edit5= -45"},
    {"aFileOptio", "RadioButton=3"},
    {"aPrefix", "Edit3=turned "},
    {"aWhereInsert", "CheckBox3=on"},
    {"aSaveSettings", "CheckBox6=on"},
    {"aCloseProgress", "CheckBox5=on"},
    {"aIncludeSubs", "CheckBox1=on"},
    {"aXZ", "Edit4=/home/me/Out"},
    {"aXX", "Edit2=55"},
    {"aForceLossless", "CheckBox7=on"},
    {"aAutoOrient", "CheckBox8=on"},
    {"aKeepMetadata", "CheckBox9=off"},
    {"aKeepOriginals", "CheckBox10=off"},
};

// kFullLog with the entries of some keys changed and of others dropped.
std::vector<std::string> FullLogWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                     const std::vector<std::string>& dropped = {}) {
    std::vector<std::string> log;
    for (const auto& [key, entry] : kFullLog) {
        if (std::find(dropped.begin(), dropped.end(), key) != dropped.end()) continue;
        const auto change = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; });
        log.push_back(change != changes.end() ? change->second : entry);
    }
    return log;
}

// kFullLog up to the entry of `key`.
std::vector<std::string> FullLogBefore(const std::string& key) {
    std::vector<std::string> log;
    for (auto it = kFullLog.begin(); it != kFullLog.end() && it->first != key; ++it) log.push_back(it->second);
    return log;
}

TEST(SettingsFile, CloseWritesEveryKeyInOrderAndStartReadsThemBack) {
    testkit::TempDir dir;
    const std::string path = dir / "tolvenor.ini";
    TBatchOptions options;
    options.SourceFolder = "/home/me/Fotos ";
    options.IncludeSubfolders = true;
    options.AngleChoice = tolvenor::TAngleChoice::HalfTurn;
    options.CustomAngle = " -45";
    options.Turn.Compress = false;
    options.Turn.Quality = 55;
    options.KeepDates = false;
    options.FileOption = tolvenor::TFileOption::OtherFolder;
    options.InsertedText = "turned ";
    options.InsertBefore = true;
    options.OutputFolder = "/home/me/Out";
    options.AutoClose = true;
    options.SaveSettings = true;
    options.Turn.Lossless = true;
    options.Turn.AutoOrient = true;
    options.Turn.KeepMetadata = false;
    {
        TIniFile ini(path);
        tolvenor::WriteWindowPlacement(ini, {false, 120, -1600, 700, 450});
        tolvenor::WriteOptions(ini, options, "55");
        ini.UpdateFile();
    }
    EXPECT_EQ(testkit::ReadText(path), kFullFile);

    TIniFile ini(path);
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    ASSERT_TRUE(tolvenor::StoredOptionsWanted(ini));
    tolvenor::ReadOptions(ini, window);
    EXPECT_EQ(window.log, FullLogWith({}));
}

// A file an earlier version wrote lacks the keys added since: its runs are
// made as they were, not lossless, not turned upright, the camera data kept,
// and what a replacing run replaces goes to the Trash.
TEST(SettingsFile, AFileOfAnEarlierVersionGivesTheTurnItMade) {
    testkit::TempDir dir;
    const std::string path = dir / "tolvenor.ini";
    std::string earlier = kFullFile;
    earlier.erase(earlier.find(kEarlierLastKey) + std::string(kEarlierLastKey).size());
    Put(path, earlier);
    TIniFile ini(path);
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    tolvenor::ReadOptions(ini, window);
    EXPECT_EQ(window.log, FullLogWith({{"aForceLossless", "CheckBox7=off"},
                                       {"aAutoOrient", "CheckBox8=off"},
                                       {"aKeepMetadata", "CheckBox9=on"},
                                       {"aKeepOriginals", "CheckBox10=on"}}));
    EXPECT_FALSE(window.options.Turn.Lossless);
    EXPECT_FALSE(window.options.Turn.AutoOrient);
    EXPECT_TRUE(window.options.Turn.KeepMetadata);
    EXPECT_TRUE(window.options.Backup);
}

struct EdgeCase {
    const char* name;
    std::string replace;  // "key=value" that takes the place of the key's line
    std::vector<std::string> expected_log;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

std::string WithLine(const std::string& line) {
    std::string text = kFullFile;
    const std::string key = line.substr(0, line.find('=') + 1);
    const auto at = text.find("\n" + key) + 1;
    const auto end = text.find('\n', at);
    return text.replace(at, end - at, line);
}

class SettingsEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SettingsEdgeTest, StartAppliesTheStoredValueAsDesigned) {
    const EdgeCase& c = GetParam();
    testkit::TempDir dir;
    Put(dir / "tolvenor.ini", WithLine(c.replace));
    TIniFile ini(dir / "tolvenor.ini");
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    tolvenor::ReadOptions(ini, window);
    EXPECT_EQ(window.log, c.expected_log);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsEdgeTest,
    ::testing::Values(
        EdgeCase{"MaximisedKeepsDesignedPlace", "aMainWindowState=wsMaximized",
                 FullLogWith({}, {"aMainTop", "aMainLeft", "aMainWidth", "aMainHeight"})},
        EdgeCase{"StateMatchesCaseExactly", "aMainWindowState=wsmaximized", FullLogWith({})},
        EdgeCase{"AngleDecidesOverRotateAngle", "aAngle=0", FullLogWith({{"aAngle", "RadioGroup1=0"}})},
        EdgeCase{"ItemIndexAboveRangeHeldAt3", "aAngle=9", FullLogWith({{"aAngle", "RadioGroup1=3"}})},
        EdgeCase{"ItemIndexBelowRangeHeldAtMinus1", "aAngle=-5", FullLogWith({{"aAngle", "RadioGroup1=-1"}})},
        EdgeCase{"FileOption4ChangesNothing", "aFileOptio=4", FullLogWith({}, {"aFileOptio"})},
        EdgeCase{"FileOptionInHex", "aFileOptio=$2", FullLogWith({{"aFileOptio", "RadioButton=2"}})},
        EdgeCase{"InsertBeforeOnlyForZero", "aWhereInsert=1", FullLogWith({{"aWhereInsert", "CheckBox3=off"}})},
        EdgeCase{"FlagOnlyForOne", "aCompressIma=yes", FullLogWith({})},
        EdgeCase{"FlagOneSetsIt", "aCompressIma=1", FullLogWith({{"aCompressIma", "CheckBox2=on"}})},
        EdgeCase{"QualityOutsideRangeGoesToTheWindow", "aXX=150", FullLogWith({{"aXX", "Edit2=150"}})},
        EdgeCase{"EmptySourceFolder", "aLastFolder=", FullLogWith({{"aLastFolder", "Edit1="}})}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadNumberCase {
    const char* name;
    std::string replace;  // "key=value" for the key that fails
};

void PrintTo(const BadNumberCase& c, std::ostream* os) { *os << c.name; }

class SettingsBadNumberTest : public ::testing::TestWithParam<BadNumberCase> {};

TEST_P(SettingsBadNumberTest, StopsAtTheKeyWithTheConversionError) {
    const BadNumberCase& c = GetParam();
    testkit::TempDir dir;
    Put(dir / "tolvenor.ini", WithLine(c.replace));
    TIniFile ini(dir / "tolvenor.ini");
    RecordingWindow window;
    const std::string key = c.replace.substr(0, c.replace.find('='));
    const std::string value = c.replace.substr(c.replace.find('=') + 1);
    try {
        tolvenor::ReadWindowPlacement(ini, window);
        tolvenor::ReadOptions(ini, window);
        FAIL() << "no error for " << c.replace;
    } catch (const tolvenor::EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + value + "' is not a valid integer value");
    }
    EXPECT_EQ(window.log, FullLogBefore(key));
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsBadNumberTest,
                         ::testing::Values(BadNumberCase{"Top", "aMainTop=1o0"},
                                           BadNumberCase{"Height", "aMainHeight=450 "},
                                           BadNumberCase{"RotateAngle", "aRotateAngle="},
                                           BadNumberCase{"Angle", "aAngle=two"},
                                           BadNumberCase{"EmptyFileOption", "aFileOptio="}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AbsentFileGivesTheBuiltInDefaults) {
    testkit::TempDir dir;
    TIniFile ini(dir / "none.ini");
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    EXPECT_TRUE(window.log.empty()) << "the window keeps its designed place";
    EXPECT_FALSE(tolvenor::StoredOptionsWanted(ini));

    tolvenor::LoadSettingsDefaults(window);
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"CheckBox6=off", "CheckBox5=off", "RadioGroup1=1", "CheckBox4=on", "Ratio=80",
                                        "RadioButton=1", "Edit1=/", "CheckBox1=off", "CheckBox2=on"}));
}

TEST(SettingsFile, AbsentKeysGiveTheirOwnDefaults) {
    testkit::TempDir dir;
    Put(dir / "tolvenor.ini", "[Main]\naSaveSettings=1\naMainLeft=33\naPrefix=p_\n");
    TIniFile ini(dir / "tolvenor.ini");
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    ASSERT_TRUE(tolvenor::StoredOptionsWanted(ini));
    tolvenor::ReadOptions(ini, window);
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"Left=33", "Edit1=/", "RadioGroup1=1", "CheckBox2=on", "CheckBox4=on",
                                        "RadioGroup1=1", "Edit5=", "RadioButton=1", "Edit3=p_", "CheckBox3=off",
                                        "CheckBox6=on", "CheckBox5=off", "CheckBox1=off", "Edit4=", "Edit2=80",
                                        "CheckBox7=off", "CheckBox8=off", "CheckBox9=on", "CheckBox10=on"}));
}

TEST(SettingsFile, MaximisedCloseKeepsTheStoredGeometry) {
    testkit::TempDir dir;
    const std::string path = dir / "tolvenor.ini";
    Put(path, kFullFile);
    TIniFile ini(path);
    tolvenor::WriteWindowPlacement(ini, {true, 1, 2, 3, 4});
    ini.UpdateFile();
    EXPECT_EQ(testkit::ReadText(path), WithLine("aMainWindowState=wsMaximized"));
}

TEST(SettingsFile, OptionsAreWrittenWhateverSaveSettingsSays) {
    testkit::TempDir dir;
    const std::string path = dir / "tolvenor.ini";
    TBatchOptions options = tolvenor::BuiltInDefaults();
    options.SaveSettings = false;
    options.FileOption = tolvenor::TFileOption::None;  // no file-option button checked
    options.SourceFolder = "/data";
    TIniFile ini(path);
    tolvenor::WriteOptions(ini, options, "1000");
    ini.UpdateFile();
    EXPECT_EQ(testkit::ReadText(path),
              "[Main]\naLastFolder=/data\naRotateAngle=1\naCompressIma=1\naSetModiDate=1\naAngle=1\n"
              "aAngleCustom=\naFileOptio=\naPrefix=rotated_\naWhereInsert=1\naSaveSettings=0\n"
              "aCloseProgress=0\naIncludeSubs=0\naXZ=\naXX=1000\naForceLossless=0\naAutoOrient=0\n"
              "aKeepMetadata=1\naKeepOriginals=1\n");
    EXPECT_FALSE(tolvenor::StoredOptionsWanted(TIniFile(path)));
}

}  // namespace
