// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/journal.h"
#include "batch/journal_list.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Recorder;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
}

// The runs of a journal folder of the test's own, each made by a real run
// of three photos in a folder of its own, its journal named so that the
// folder's order is the order they were made in.
class RunFolder : public ::testing::Test {
protected:
    testkit::TempDir tmp;
    const testkit::ScopedEnv state{"XDG_STATE_HOME", tmp / "state"};
    const testkit::ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    std::string folder = JournalFolder();

    void SetUp() override { fs::create_directories(folder); }

    // A run of `name`; `stop_after` files and then a stop, or none.
    std::string Run(const std::string& name, int stop_after = -1) {
        for (unsigned i = 1; i <= 3; ++i) runtest::WriteJpeg(tmp / (name + "/p" + std::to_string(i) + ".jpg"), i);
        TBatchOptions o = runtest::Options(tmp / name);
        o.Jobs = 1;  // the stop comes exactly after the files asked for
        o.Journal = folder + "/2026-01-0" + std::to_string(++made_) + "-" + name + ".jsonl";
        Recorder rec;
        int after = 0;
        rec.on_pump = [&] {
            if (rec.events.size() >= 2 && rec.events[rec.events.size() - 2].starts_with("after ")) ++after;
        };
        rec.stop = [&] { return stop_after >= 0 && after >= stop_after; };
        runtest::MakeRun(rec).Start(o);
        return o.Journal;
    }

private:
    int made_ = 0;
};

}  // namespace

TEST_F(RunFolder, EachRunNewestFirstWithItsStateCountsAndWhatCanBeDone) {
    Run("finished");
    Run("stopped", 1);
    const std::string undone = Run("undone");
    testkit::RecordingBox box;
    ASSERT_TRUE(fs::exists(UndoRun(undone, "test", box).Journal));
    // Stopped dead after its third photo was put in place, before its
    // record: its file line and end line never came.
    const std::string unfinished = Run("unfinished");
    std::vector<std::string> lines = Lines(unfinished);
    lines.pop_back();
    lines.pop_back();
    WriteLines(unfinished, lines);
    runtest::WriteText(folder + "/2026-01-05-garbage.jsonl", "not a journal\n");
    runtest::WriteText(folder + "/2026-01-06-empty.jsonl", "");
    runtest::WriteText(folder + "/2026-01-07-notes.txt", "not a journal either\n");

    struct Row {
        std::string name;
        TRunState state;
        std::string counts;
        bool undo, resume;
    };
    const std::vector<Row> expected = {
        {"empty", TRunState::Unreadable, "", false, false},
        {"garbage", TRunState::Unreadable, "", false, false},
        {"unfinished", TRunState::Unfinished, "2 of 3 files: 2 turned, 0 reported, 0 left", true, true},
        {"undone", TRunState::Undone, "3 files: 3 turned, 0 reported, 0 left", false, false},
        {"stopped", TRunState::Stopped, "3 files: 1 turned, 0 reported, 2 left", true, true},
        {"finished", TRunState::Finished, "3 files: 3 turned, 0 reported, 0 left", true, false},
    };
    const std::vector<TRunSummary> runs = ListRuns(folder, 100);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TRunSummary& run = runs[i];
        const Row& row = expected[i];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(run.Path.ends_with("-" + row.name + ".jsonl")) << run.Path;
        EXPECT_EQ(run.State, row.state);
        EXPECT_EQ(CountsInWords(run), row.counts);
        EXPECT_EQ(CanUndo(run), row.undo);
        EXPECT_EQ(CanResume(run), row.resume);
        if (row.state == TRunState::Unreadable) {
            EXPECT_FALSE(run.Problem.empty());
        } else {
            EXPECT_EQ(run.Problem, "");
            EXPECT_EQ(run.Options.SourceFolder, tmp / row.name);
            EXPECT_EQ(OptionsInWords(run.Options), "turned 90 clockwise, replaced, subfolders included");
            EXPECT_TRUE(run.Started.starts_with("20")) << run.Started;
        }
    }
    // The newest only; an undo found among them still marks its run.
    const std::vector<TRunSummary> newest = ListRuns(folder, 4);
    ASSERT_EQ(newest.size(), 4u);
    EXPECT_EQ(newest.back().State, TRunState::Undone);
    EXPECT_TRUE(ListRuns(tmp / "nowhere", 100).empty());
}

TEST(OptionsInWords, EachChoiceAsAUserReadsIt) {
    struct Case {
        TAngleChoice angle;
        const char* custom;
        TFileOption where;
        bool before;
        const char* words;
    } cases[] = {
        {TAngleChoice::QuarterRight, "", TFileOption::Replace, false, "turned 90 clockwise, replaced"},
        {TAngleChoice::QuarterLeft, "", TFileOption::RenameBeside, true,
         "turned 90 counter-clockwise, renamed with \"r_\" before the name"},
        {TAngleChoice::HalfTurn, "", TFileOption::RenameBeside, false,
         "turned 180, renamed with \"r_\" before the extension"},
        {TAngleChoice::Custom, "37", TFileOption::OtherFolder, false,
         "turned 37 counter-clockwise, written to \"/out\""},
        {TAngleChoice::Custom, "-37", TFileOption::Replace, false, "turned 37 clockwise, replaced"},
        {TAngleChoice::Custom, "5.5", TFileOption::Replace, false,
         "turned by \"5.5\", which is no angle, replaced"},
        {TAngleChoice::Custom, "360", TFileOption::Replace, false, "not turned, replaced"},
    };
    for (const Case& c : cases) {
        TBatchOptions o;
        o.AngleChoice = c.angle;
        o.CustomAngle = c.custom;
        o.FileOption = c.where;
        o.InsertBefore = c.before;
        o.InsertedText = "r_";
        o.OutputFolder = "/out";
        o.KeepDates = false;
        o.Turn.Compress = false;
        EXPECT_EQ(OptionsInWords(o), c.words);
    }
    TBatchOptions all;
    all.Turn.Compress = false;
    all.Turn.Lossless = all.Turn.AutoOrient = all.Backup = all.IncludeSubfolders = true;
    all.Turn.KeepMetadata = false;
    all.FilesFrom = "-";
    all.ShardIndex = 2;
    all.ShardCount = 4;
    EXPECT_EQ(OptionsInWords(all),
              "turned 90 clockwise, replaced, subfolders included, dates kept, lossless, as the camera recorded, "
              "camera data left out, originals in the Trash, files from a list, shard 2 of 4");
    all.Turn.Lossless = false;
    all.Turn.Compress = true;
    all.Turn.Quality = 75;
    EXPECT_TRUE(OptionsInWords(all).find(", quality 75,") != std::string::npos);
}
