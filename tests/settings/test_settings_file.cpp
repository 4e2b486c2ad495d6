// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// Writes down every control the settings set, in order, and keeps the
// values like the window's controls would.
class RecordingWindow : public tolvenor::ISettingsWindow {
public:
    std::vector<std::string> log;
    TBatchOptions options;  // FileOption None: no button checked
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> flags;
    int top = -999, left = -999, width = -999, height = -999;

    RecordingWindow() { options.FileOption = tolvenor::TFileOption::None; }

    void SetWindowTop(int v) override { Note("Top", top = v); }
    void SetWindowLeft(int v) override { Note("Left", left = v); }
    void SetWindowWidth(int v) override { Note("Width", width = v); }
    void SetWindowHeight(int v) override { Note("Height", height = v); }
    void SetText(const char* control, const std::string& text) override { Note(control, texts[control] = text); }
    void SetChecked(const char* control, bool checked) override { Note(control, flags[control] = checked); }
    std::string Text(const char* control) const override { return texts.at(control); }
    bool Checked(const char* control) const override { return flags.at(control); }
    void SetAngleChoice(tolvenor::TAngleChoice i) override { Note("angle", options.AngleChoice = i); }
    void SetFileOption(tolvenor::TFileOption o) override { Note("fileOption", options.FileOption = o); }

    // The options the controls hold, as a run takes them.
    TBatchOptions Shown() const {
        TBatchOptions shown = options;
        tolvenor::TakeShownOptions(*this, shown);
        return shown;
    }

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
    "aKeepOriginals=0\n"
    "aLosslessEdges=trim\n";

// The keys a file of an earlier version ends with.
const char kEarlierLastKey[] = "aXX=55\n";

// What reading kFullFile sets, in order, each with the key it comes from.
const std::vector<std::pair<std::string, std::string>> kFullLog = {
    {"aMainTop", "Top=120"},
    {"aMainLeft", "Left=-1600"},
    {"aMainWidth", "Width=700"},
    {"aMainHeight", "Height=450"},
    {"aLastFolder", "sourceFolderEdit=/home/me/Fotos "},
    {"aRotateAngle", "angle=2"},
    {"aCompressIma", "compressCheck=off"},
    {"aSetModiDate", "keepDatesCheck=off"},
    {"aAngle", "angle=2"},
    {"aAngleCustom", "customAngleEdit= -45"},
    {"aFileOptio", "fileOption=3"},
    {"aPrefix", "insertedTextEdit=turned "},
    {"aWhereInsert", "insertBeforeCheck=on"},
    {"aSaveSettings", "saveSettingsCheck=on"},
    {"aCloseProgress", "autoCloseCheck=on"},
    {"aIncludeSubs", "includeSubfoldersCheck=on"},
    {"aXZ", "outputFolderEdit=/home/me/Out"},
    {"aXX", "qualityEdit=55"},
    {"aForceLossless", "losslessCheck=on"},
    {"aAutoOrient", "autoOrientCheck=on"},
    {"aKeepMetadata", "keepMetadataCheck=off"},
    {"aKeepOriginals", "keepOriginalsCheck=off"},
    {"aLosslessEdges", "losslessEdgesCombo=trim"},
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
    options.Turn.Edges = tolvenor::TEdges::Trim;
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

    // The controls, read back as a run reads them, give the same file.
    const std::string again = dir / "again.ini";
    {
        TIniFile written(again);
        tolvenor::WriteWindowPlacement(written, {false, 120, -1600, 700, 450});
        tolvenor::WriteOptions(written, window.Shown(), window.texts.at("qualityEdit"));
        written.UpdateFile();
    }
    EXPECT_EQ(testkit::ReadText(again), kFullFile);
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
    EXPECT_EQ(window.log, FullLogWith({{"aForceLossless", "losslessCheck=off"},
                                       {"aAutoOrient", "autoOrientCheck=off"},
                                       {"aKeepMetadata", "keepMetadataCheck=on"},
                                       {"aKeepOriginals", "keepOriginalsCheck=on"},
                                       {"aLosslessEdges", "losslessEdgesCombo=closest"}}));
    const TBatchOptions shown = window.Shown();
    EXPECT_EQ(shown.Turn.Edges, tolvenor::TEdges::Closest);
    EXPECT_FALSE(shown.Turn.Lossless);
    EXPECT_FALSE(shown.Turn.AutoOrient);
    EXPECT_TRUE(shown.Turn.KeepMetadata);
    EXPECT_TRUE(shown.Backup);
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
        EdgeCase{"AngleDecidesOverRotateAngle", "aAngle=0", FullLogWith({{"aAngle", "angle=0"}})},
        EdgeCase{"ItemIndexAboveRangeHeldAt3", "aAngle=9", FullLogWith({{"aAngle", "angle=3"}})},
        EdgeCase{"ItemIndexBelowRangeHeldAtMinus1", "aAngle=-5", FullLogWith({{"aAngle", "angle=-1"}})},
        EdgeCase{"FileOption4ChangesNothing", "aFileOptio=4", FullLogWith({}, {"aFileOptio"})},
        EdgeCase{"FileOptionInHex", "aFileOptio=$2", FullLogWith({{"aFileOptio", "fileOption=2"}})},
        EdgeCase{"InsertBeforeOnlyForZero", "aWhereInsert=1", FullLogWith({{"aWhereInsert", "insertBeforeCheck=off"}})},
        EdgeCase{"FlagOnlyForOne", "aCompressIma=yes", FullLogWith({})},
        EdgeCase{"FlagOneSetsIt", "aCompressIma=1", FullLogWith({{"aCompressIma", "compressCheck=on"}})},
        EdgeCase{"QualityOutsideRangeGoesToTheWindow", "aXX=150", FullLogWith({{"aXX", "qualityEdit=150"}})},
        EdgeCase{"EmptySourceFolder", "aLastFolder=", FullLogWith({{"aLastFolder", "sourceFolderEdit="}})},
        EdgeCase{"EdgesNotKnownReadAsClosest", "aLosslessEdges=cut",
                 FullLogWith({{"aLosslessEdges", "losslessEdgesCombo=closest"}})}),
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
    EXPECT_EQ(window.log, (std::vector<std::string>{
                              "sourceFolderEdit=/", "angle=1", "compressCheck=on", "keepDatesCheck=on", "angle=1",
                              "customAngleEdit=", "fileOption=1", "insertedTextEdit=rotated_", "insertBeforeCheck=off",
                              "saveSettingsCheck=off", "autoCloseCheck=off", "includeSubfoldersCheck=off",
                              "outputFolderEdit=", "qualityEdit=80", "losslessCheck=off", "autoOrientCheck=off",
                              "keepMetadataCheck=on", "keepOriginalsCheck=on", "losslessEdgesCombo=closest"}));
}

TEST(SettingsFile, AbsentKeysGiveTheirOwnDefaults) {
    testkit::TempDir dir;
    Put(dir / "tolvenor.ini", "[Main]\naSaveSettings=1\naMainLeft=33\naPrefix=p_\n");
    TIniFile ini(dir / "tolvenor.ini");
    RecordingWindow window;
    tolvenor::ReadWindowPlacement(ini, window);
    ASSERT_TRUE(tolvenor::StoredOptionsWanted(ini));
    tolvenor::ReadOptions(ini, window);
    EXPECT_EQ(window.log, (std::vector<std::string>{
                              "Left=33", "sourceFolderEdit=/", "angle=1", "compressCheck=on", "keepDatesCheck=on",
                              "angle=1", "customAngleEdit=", "fileOption=1", "insertedTextEdit=p_",
                              "insertBeforeCheck=off", "saveSettingsCheck=on", "autoCloseCheck=off",
                              "includeSubfoldersCheck=off", "outputFolderEdit=", "qualityEdit=80", "losslessCheck=off",
                              "autoOrientCheck=off", "keepMetadataCheck=on", "keepOriginalsCheck=on", "losslessEdgesCombo=closest"}));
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
              "aKeepMetadata=1\naKeepOriginals=1\naLosslessEdges=closest\n");
    EXPECT_FALSE(tolvenor::StoredOptionsWanted(TIniFile(path)));
}

}  // namespace

namespace {

// The recent folders, written and read back: the characters the value
// escapes come back as they were; the list keeps its order.
TEST(SettingsFile, RecentFoldersComeBackAsTheyWere) {
    testkit::TempDir dir;
    const std::string path = dir / "tolvenor.ini";
    const std::vector<std::string> folders = {"/a|b", "/back\\slash\\", "/line\nbreak\r", "/\\|", "/plain one "};
    {
        TIniFile ini(path);
        tolvenor::WriteRecentFolders(ini, folders);
        ini.UpdateFile();
    }
    const std::string text = testkit::ReadText(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one key, one line";
    EXPECT_EQ(tolvenor::ReadRecentFolders(TIniFile(path)), folders);
    EXPECT_EQ(tolvenor::ReadRecentFolders(TIniFile(dir / "none.ini")), std::vector<std::string>{});
}

TEST(SettingsFile, TheRecentFolderListKeepsTheLastTen) {
    std::vector<std::string> folders;
    for (int i = 0; i < 12; ++i) folders = tolvenor::WithRecentFolder(folders, "/f" + std::to_string(i));
    folders = tolvenor::WithRecentFolder(folders, "/f5");
    folders = tolvenor::WithRecentFolder(folders, "");
    EXPECT_EQ(folders,
              (std::vector<std::string>{"/f5", "/f11", "/f10", "/f9", "/f8", "/f7", "/f6", "/f4", "/f3", "/f2"}));
}

}  // namespace
