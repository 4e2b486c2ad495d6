// SPDX-License-Identifier: GPL-3.0-or-later
// Journals that say more than their run could have done: the undo touches
// nothing of it, names each such output and counts it as left; and what an
// undo stopped dead left behind is cleared by the next.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/trash.h"
#include "batch/journal.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "testkit/journal_fixture.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every folder, file and link below `folder` but the journals, with the
// hash of its bytes or where it points.
std::map<std::string, std::string> Everything(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "journals") it.disable_recursion_pending();
        if (it->is_symlink()) {
            found[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            const Bytes bytes = testkit::ReadBytes(it->path().string());
            found[it->path().string()] = Sha256Hex(bytes.data(), bytes.size());
        } else if (it->is_directory()) {
            found[it->path().string() + "/"] = "";
        }
    }
    return found;
}

void WriteInfo(const std::string& info, const std::string& path) {
    fs::create_directories(fs::path(info).parent_path());
    std::ofstream(info) << TrashInfoText(path, 1797445805);
}

struct Forged {
    const char* name;
    std::string file_option;  // of the run line
    std::string insert_text;
    bool backup;
    testkit::JournalFile file;
    std::string why;  // after "Left "<output>": "
};

// Each journal names one output the undo could take back if it believed
// it: a file of the same hash is there to be removed or written over.
TEST(UndoGuard, AForgedJournalTouchesNothingAndNamesWhatItLeaves) {
    testkit::TempDir tmp;
    const testkit::ScopedEnv data("XDG_DATA_HOME", tmp / "data");
    const std::string src = tmp / "src", bait = tmp / "bait", trash = tmp / "data/Trash";
    const auto make_tree = [&] {
        runtest::WriteText(src + "/a.jpg", "the run's output");
        runtest::WriteText(src + "/keep.jpg", "a photo the run did not make");
        runtest::WriteText(src + "/notes.txt", "no photo");
        runtest::WriteText(bait + "/victim.jpg", "outside the run");
        runtest::WriteText(bait + "/evil.jpg", "to be put in the place of an output");
        WriteInfo(tmp / "info/evil.jpg.trashinfo", src + "/a.jpg");
        fs::create_directory_symlink(bait, src + "/out");
        // In the Trash, from somewhere else.
        runtest::WriteText(trash + "/files/other.jpg", "kept from elsewhere");
        WriteInfo(trash + "/info/other.jpg.trashinfo", bait + "/other.jpg");
        // Laid out as a Trash, but beside it.
        runtest::WriteText(tmp / "data/bait/files/x.jpg", "beside the Trash");
        WriteInfo(tmp / "data/bait/info/x.jpg.trashinfo", src + "/a.jpg");
    };
    const auto sha = [](const std::string& text) { return testkit::Sha256Of(text); };
    const auto removal = [&](const std::string& source, const std::string& output) {
        return testkit::JournalFile{.source = source, .output = output};
    };
    const auto restore = [&](const std::string& backup) {
        return testkit::JournalFile{
            .source = src + "/a.jpg", .output = src + "/a.jpg", .backup = backup, .replaced = true};
    };
    const std::string nul_name = src + "/keep.jpg" + std::string(1, '\0') + "x.jpg";
    const std::string outside = "it lies outside \"" + src + "\", the run's folder";
    const std::vector<Forged> cases = {
        {"an output outside the run's folders", "replace", "", false, removal(bait + "/victim.jpg", bait + "/victim.jpg"),
         outside},
        {"an output through \"..\"", "suffix", "_r", false, removal(src + "/a.jpg", src + "/../bait/victim.jpg"),
         "its path goes up a folder (\"..\"), which no path of the run does"},
        {"an output through a folder link that leads out", "replace", "", false,
         removal(src + "/out/victim.jpg", src + "/out/victim.jpg"), outside},
        {"a NUL in the output's path", "replace", "", false, removal(nul_name, nul_name),
         "the journal gives a path with a NUL byte, which no file's name holds"},
        {"a name that is no photo's", "replace", "", false, removal(src + "/notes.txt", src + "/notes.txt"),
         "the run could not have made a file of that name"},
        {"a name the suffix does not give", "suffix", "_r", false, removal(src + "/a.jpg", src + "/keep.jpg"),
         "the run could not have made a file of that name"},
        {"a source over itself said to be new", "replace", "", false, removal(src + "/keep.jpg", src + "/keep.jpg"),
         "the run wrote over its sources, so it made no file to remove"},
        {"a backup outside the Trash", "replace", "", true, restore(bait + "/evil.jpg"),
         "the file it replaced is said to be \"" + bait + "/evil.jpg\", which is not in the Trash"},
        {"a Trash entry whose info file names another file", "replace", "", true, restore(trash + "/files/other.jpg"),
         "the Trash does not say that \"" + trash + "/files/other.jpg\" came from there"},
        {"another name of the photo outside the run", "replace", "", true,
         [&] {
             testkit::JournalFile f = restore(trash + "/files/a.jpg");
             f.other_names = {bait + "/victim.jpg"};
             return f;
         }(),
         "it is said to have another name, \"" + bait + "/victim.jpg\", which no source of the run has"},
        {"a Trash entry named through \"..\"", "replace", "", true, restore(trash + "/files/../../bait/files/x.jpg"),
         "the file it replaced is said to be \"" + trash +
             "/files/../../bait/files/x.jpg\", which is not in the Trash"},
    };
    for (const Forged& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp.path());
        fs::create_directories(tmp / "journals");
        make_tree();
        testkit::JournalRun run{.source = src, .file_option = c.file_option, .backup = c.backup};
        run.insert_text = c.insert_text;
        run.files.push_back(c.file);
        testkit::JournalFile& f = run.files.back();
        // The hash of the file the undo would act on (a cut name's, for
        // the NUL), and of the "backup" as its source.
        const std::string acted_on = f.output.substr(0, f.output.find('\0'));
        f.output_sha256 = fs::exists(acted_on) ? sha(acted_on) : std::string(64, '0');
        if (!f.backup.empty() && fs::exists(f.backup)) f.source_sha256 = sha(f.backup);
        testkit::WriteJournal(tmp / "journals/run.jsonl", run);
        const std::map<std::string, std::string> before = Everything(tmp.path());

        testkit::RecordingBox box;
        const TUndoCounts counts = UndoRun(tmp / "journals/run.jsonl", "test", box);
        EXPECT_EQ(box.said, std::vector<std::string>{"info Left \"" + f.output + "\": " + c.why + "."});
        EXPECT_EQ(counts.Left, 1);
        EXPECT_EQ(counts.Restored + counts.Removed, 0);
        EXPECT_EQ(Everything(tmp.path()), before);
        const auto lines = testkit::JournalLines(counts.Journal);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1]["outcome"], "left");
        EXPECT_EQ(lines[1]["reason"], c.why);
    }
}

// An output -o wrote into a copy of the tree is the run's, and is taken
// back; the same name the run's options could not give is not.
TEST(UndoGuard, AnOutputFolderRunIsTakenBackWhereItsOptionsPutTheFiles) {
    testkit::TempDir tmp;
    const testkit::ScopedEnv data("XDG_DATA_HOME", tmp / "data");
    runtest::WriteText(tmp / "src/sub/a.jpg", "source");
    runtest::WriteText(tmp / "out/sub/a.jpg", "written by the run");
    runtest::WriteText(tmp / "out/a.jpg", "the user's");
    const Bytes users = testkit::ReadBytes(tmp / "out/a.jpg");
    testkit::JournalRun run{.source = tmp / "src", .file_option = "folder"};
    run.output_folder = tmp / "out";
    run.files = {{.source = tmp / "src/sub/a.jpg", .output = tmp / "out/sub/a.jpg"},
                 {.source = tmp / "src/b.jpg", .output = tmp / "out/a.jpg"}};
    testkit::WriteJournal(tmp / "run.jsonl", run);

    testkit::RecordingBox box;
    const TUndoCounts counts = UndoRun(tmp / "run.jsonl", "test", box);
    EXPECT_EQ(box.said, (std::vector<std::string>{
                            "info Left \"" + (tmp / "out/a.jpg") + "\": the run could not have made a file of that name.",
                            "note Removed \"" + (tmp / "out/sub/a.jpg") + "\", which the run made."}));
    EXPECT_FALSE(fs::exists(tmp / "out/sub/a.jpg"));
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/a.jpg"), users);
    EXPECT_TRUE(fs::exists(tmp / "src/sub/a.jpg"));
}

// A journal's numbers are whole numbers a run writes; any other is refused
// with its line, before anything is touched.
TEST(UndoGuard, ANumberNoRunWritesEndsTheUndoWithItsLine) {
    struct Case {
        const char* key;
        nlohmann::json value;
        bool in_file_line;
        std::string said;  // after "line N: "
    };
    const Case cases[] = {
        {"angle_choice", 9223372036854775808ULL, false, "angle_choice 9223372036854775808 is out of range -1..3"},
        {"quality", 255, false, "quality 255 is out of range 0..100"},
        {"shard", "1/99999999999", false, "shard \"1/99999999999\" is no K/N"},
        {"angle", -2147483648LL, false, "angle -2147483648 is out of range -2147483647..2147483647"},
        {"orientation", 9, true, "orientation 9 is out of range 1..8"},
        {"angle", 1.5, true, "angle is no whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        testkit::TempDir tmp;
        runtest::WriteText(tmp / "src/a.jpg", "the run's output");
        testkit::JournalRun run{.source = tmp / "src", .file_option = "suffix"};
        run.insert_text = "_r";
        run.files.push_back({.source = tmp / "src/b.jpg", .output = tmp / "src/b_r.jpg"});
        runtest::WriteText(tmp / "src/b_r.jpg", "made by the run");
        testkit::WriteJournal(tmp / "run.jsonl", run);
        std::vector<nlohmann::json> lines = testkit::JournalLines(tmp / "run.jsonl");
        if (c.in_file_line)
            lines[2][c.key] = c.value;
        else
            lines[0]["options"][c.key] = c.value;
        {
            std::ofstream out(tmp / "run.jsonl", std::ios::trunc);
            for (const auto& line : lines) out << line.dump() << "\n";
        }
        testkit::RecordingBox box;
        try {
            UndoRun(tmp / "run.jsonl", "test", box);
            ADD_FAILURE() << "undone";
        } catch (const EUndoError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot read journal \"" + (tmp / "run.jsonl") + "\": line " +
                                                 (c.in_file_line ? "3" : "1") + ": " + c.said);
        }
        EXPECT_TRUE(fs::exists(tmp / "src/b_r.jpg"));
        EXPECT_TRUE(box.said.empty());
        // A resume reads the run line alike.
        if (c.in_file_line) continue;
        try {
            ReadJournal(tmp / "run.jsonl");
            ADD_FAILURE() << "read";
        } catch (const EJournalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read the journal \"" + (tmp / "run.jsonl") + "\": line 1: " + c.said);
        }
    }
}

// An undo stopped dead after it put an original back, before it took the
// info file out of the Trash, and one stopped while it turned a photo back:
// the next clears what they left of this run, and nothing else.
TEST(UndoGuard, TheNextUndoClearsWhatAStoppedOneLeft) {
    testkit::TempDir tmp;
    const testkit::ScopedEnv data("XDG_DATA_HOME", tmp / "data");
    const std::string trash = tmp / "data/Trash";
    for (const char* name : {"a", "b", "c"}) runtest::WriteJpeg(tmp / ("src/" + std::string(name) + ".jpg"));
    TBatchOptions options = runtest::Options(tmp / "src");
    options.Backup = true;
    options.Journal = tmp / "run.jsonl";
    runtest::Recorder rec;
    ASSERT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::Completed);
    // a.jpg was put back, its info file stayed.
    ASSERT_TRUE(fs::exists(trash + "/info/a.jpg.trashinfo"));
    fs::rename(trash + "/files/a.jpg", tmp / "src/a.jpg");
    // Not the undo's: c.jpg's original taken out of the Trash for good,
    // another file's info file without its entry, and a complete entry
    // for a.jpg the user trashed.
    fs::remove(trash + "/files/c.jpg");
    WriteInfo(trash + "/info/elsewhere.jpg.trashinfo", tmp / "elsewhere.jpg");
    runtest::WriteText(trash + "/files/a.2.jpg", "an older a.jpg");
    WriteInfo(trash + "/info/a.2.jpg.trashinfo", tmp / "src/a.jpg");
    // A temporary file of a process that is gone, and of one that lives.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = tmp / ("src/.tolvenor-" + std::to_string(dead) + "-Ab3xYz");
    const std::string live = tmp / ("src/.tolvenor-" + std::to_string(::getpid()) + "-Ab3xYz");
    runtest::WriteText(stale, "half a photo");
    runtest::WriteText(live, "half a photo");

    testkit::RecordingBox box;
    const TUndoCounts counts = UndoRun(tmp / "run.jsonl", "test", box);
    EXPECT_EQ(box.notes[0], "Removed \"" + stale + "\", left by an undo or a run that was stopped.");
    EXPECT_EQ(box.notes[1], "Removed \"" + trash + "/info/a.jpg.trashinfo\", left in the Trash without its file.");
    EXPECT_EQ(counts.Restored, 1);  // b.jpg
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_FALSE(fs::exists(trash + "/info/a.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(trash + "/info/c.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(trash + "/info/elsewhere.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(trash + "/info/a.2.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(trash + "/files/a.2.jpg"));
}

}  // namespace
