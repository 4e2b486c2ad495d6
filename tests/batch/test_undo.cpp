// SPDX-License-Identifier: GPL-3.0-or-later
// What an undo reads in a run's journal, and an output whose record the
// run did not live to write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "testkit/journal_fixture.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The last record of a source counts; an intent counts where its output
// has the content it announced (the run was stopped after the rename); a
// line cut short is passed over.
TEST(ReadRunJournal, EachSourcesLastRecordAndTheIntentsCarriedOut) {
    testkit::TempDir tmp;
    const std::string odd = tmp / "odd\xff.jpg";  // no UTF-8: in hex
    for (const std::string name : {"a", "b", "c", "d", "e", "f", "g"}) runtest::WriteText(tmp / (name + ".jpg"), name);
    testkit::WriteBytes(odd, {1});
    const auto file = [&tmp](const std::string& name, const std::string& outcome,
                             bool record = true) -> testkit::JournalFile {
        const std::string path = tmp / (name + ".jpg");
        return testkit::JournalFile{.source = path,
                                    .output = path,
                                    .source_sha256 = std::string(64, '0'),
                                    .outcome = outcome,
                                    .angle = -90,
                                    .orientation = 6,
                                    .turn = "lossless",
                                    .backup = tmp / ("trash/" + name),
                                    .replaced = true,
                                    .record = record};
    };
    testkit::JournalRun run{.source = tmp.path().string(), .angle = -90, .auto_orient = true};
    run.files = {file("a", "turned"), file("b", "reported"), file("c", "turned"),        file("d", "left"),
                 file("c", "left"),   file("d", "turned"),   file("e", "turned", false), file("f", "turned", false)};
    run.files.push_back({.source = odd, .output = odd, .angle = 180});
    run.files.push_back(file("g", "reported"));
    run.files.back().written_anyway = true;
    testkit::WriteJournal(tmp / "run.jsonl", run);
    runtest::WriteText(tmp / "f.jpg", "written again after the intent: the rename was not made");
    std::ofstream(tmp / "run.jsonl", std::ios::app) << R"({"type":"file","source":"/cut)";

    const TJournalledRun read = ReadRunJournal(tmp / "run.jsonl");
    EXPECT_TRUE(read.AutoOrient);
    EXPECT_FALSE(read.Backup);
    std::vector<std::string> sources;
    for (const TJournalledOutput& o : read.Outputs) sources.push_back(o.Source);
    EXPECT_EQ(sources, (std::vector<std::string>{tmp / "a.jpg", tmp / "d.jpg", tmp / "e.jpg", odd, tmp / "g.jpg"}));
    ASSERT_EQ(read.Outputs.size(), 5u);
    const TJournalledOutput& a = read.Outputs[0];
    EXPECT_EQ(a.Output, tmp / "a.jpg");
    EXPECT_EQ(a.SourceSha256, std::string(64, '0'));
    EXPECT_EQ(a.OutputSha256, testkit::Sha256Of(tmp / "a.jpg"));
    EXPECT_EQ(a.Backup, tmp / "trash/a");
    EXPECT_TRUE(a.Replaced && a.Lossless && !a.FromIntent);
    EXPECT_EQ(a.Angle, -90);
    EXPECT_EQ(a.Orientation, 6);
    const TJournalledOutput& e = read.Outputs[2];
    EXPECT_TRUE(e.FromIntent);
    EXPECT_EQ(e.Backup, "");
    EXPECT_EQ(read.Outputs[3].Angle, 180);
}

// A run with backups stopped between a photo's rename and its record: the
// original is found in the Trash by its info file, and put back.
TEST(UndoRun, AnOriginalTheRecordMissesIsFoundInTheTrash) {
    testkit::TempDir tmp;
    const testkit::ScopedEnv data("XDG_DATA_HOME", tmp / "data");
    const std::string photo = tmp / "src/caf\xe9.jpg";
    runtest::WriteJpeg(photo, 1);
    const Bytes original = testkit::ReadBytes(photo);
    const std::string sha = testkit::Sha256Of(photo);
    TBatchOptions options = runtest::Options(tmp / "src");
    options.Backup = true;
    runtest::Recorder rec;
    ASSERT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::Completed);
    testkit::JournalRun run{.source = tmp / "src", .angle = -90, .backup = true};
    run.files.push_back({.source = photo, .output = photo, .source_sha256 = sha, .record = false});
    testkit::WriteJournal(tmp / "run.jsonl", run);

    testkit::RecordingBox box;
    const TUndoCounts counts = UndoRun(tmp / "run.jsonl", "test", box);
    EXPECT_EQ(box.said, std::vector<std::string>{"note Restored \"" + photo + "\" from the Trash."});
    EXPECT_EQ(testkit::ReadBytes(photo), original);
    EXPECT_TRUE(fs::is_empty(tmp / "data/Trash/files"));
    EXPECT_TRUE(fs::is_empty(tmp / "data/Trash/info"));
    EXPECT_EQ(counts.Restored, 1);
    const auto lines = testkit::JournalLines(counts.Journal);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["output"], testkit::JournalPath(photo));
    EXPECT_TRUE(lines[1]["output"].is_object());
    EXPECT_EQ(lines[1]["how"], "trash");
}

// Names whose bytes only look like UTF-8: an overlong form of "/" and a
// surrogate half. The run's journal gives them in hex, and so does the
// undo's: they are no text a JSON string may hold.
TEST(UndoRun, NamesThatAreNoUtf8AreGivenByTheirBytes) {
    for (const std::string name : {"over\xc0\xaflong", "half\xed\xa0\x80"}) {
        SCOPED_TRACE(testing::PrintToString(name));
        testkit::TempDir tmp;
        const std::string photo = tmp / ("src/" + name + ".jpg");
        runtest::WriteJpeg(photo, 1);
        TBatchOptions options = runtest::Options(tmp / "src", TFileOption::OtherFolder);
        options.OutputFolder = tmp / "out";
        options.Journal = tmp / "run.jsonl";
        runtest::Recorder rec;
        ASSERT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::Completed);
        const std::string output = tmp / ("out/" + name + ".jpg");
        ASSERT_TRUE(fs::exists(output));

        testkit::RecordingBox box;
        const TUndoCounts counts = UndoRun(tmp / "run.jsonl", "test", box);
        EXPECT_EQ(counts.Removed, 1);
        EXPECT_FALSE(fs::exists(output));
        const auto lines = testkit::JournalLines(counts.Journal);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[1]["output"].is_object());
        EXPECT_EQ(lines[1]["output"], testkit::JournalPath(output));
        EXPECT_EQ(lines[1]["source"], testkit::JournalPath(photo));
    }
}

// A journal that gives such a name as a string holds no JSON: the undo
// passes its line over and leaves the file it names.
TEST(UndoRun, AJournalWithAPathThatIsNoUtf8IsRefused) {
    for (const std::string name : {"over\xc0\xaflong", "half\xed\xa0\x80"}) {
        SCOPED_TRACE(testing::PrintToString(name));
        testkit::TempDir tmp;
        const std::string photo = tmp / ("src/" + name + ".jpg");
        runtest::WriteJpeg(photo, 1);
        const Bytes before = testkit::ReadBytes(photo);
        testkit::JournalRun run{.source = tmp / "src", .file_option = "replace", .angle = -90};
        testkit::WriteJournal(tmp / "run.jsonl", run);
        std::ofstream(tmp / "run.jsonl", std::ios::app)
            << R"({"type":"file","source":")" << photo << R"(","output":")" << photo
            << R"(","outcome":"turned","output_sha256":")" << testkit::Sha256Of(photo) << R"(","replaced":true})"
            << "\n";

        testkit::RecordingBox box;
        const TUndoCounts counts = UndoRun(tmp / "run.jsonl", "test", box);
        EXPECT_EQ(counts.Restored + counts.Removed + counts.Left, 0);
        EXPECT_EQ(testkit::ReadBytes(photo), before);
    }
}

}  // namespace
