// SPDX-License-Identifier: GPL-3.0-or-later
// Runs stopped dead at each step of putting a photo in place, then
// finished with a resume or taken back with an undo: the result is one
// clean run's, and the undo gives back every byte and every link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "batch/journal.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "batch/words.h"
#include "imaging/jpeg_codec.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Recorder;
using Bytes = std::vector<std::uint8_t>;
using TTree = std::map<std::string, Bytes>;  // by path below the case's folder

namespace {

struct Quiet : IInformationBox {
    std::vector<std::string> said;
    void ShowInformation(const std::string& text) override { said.push_back(text); }
};

// Photos of whole coding blocks (lossless quarter turns), one with a second
// name in the run, and, for a run into another folder, older outputs there
// for two of them.
void MakeTree(const fs::path& at, bool with_older_outputs) {
    runtest::WriteJpeg(at / "src/a.jpg", 1, 48, 32);
    runtest::WriteJpeg(at / "src/b.jpg", 2, 32, 48);
    runtest::WriteJpeg(at / "src/sub/c.jpg", 3, 64, 32);
    fs::create_hard_link(at / "src/sub/c.jpg", at / "src/sub/c-link.jpg");
    fs::create_directories(at / "out");
    if (with_older_outputs) {
        runtest::WriteText(at / "out/a.jpg", "an older output of a");
        runtest::WriteText(at / "out/sub/c.jpg", "an older output of c");
    }
}

TTree TreeOf(const fs::path& at) {
    TTree tree;
    for (const std::string& name : runtest::FilesBelow(at)) tree[name] = testkit::ReadBytes(at / name);
    return tree;
}

// Whether the tree holds the originals again: byte for byte, or, where
// they were turned back on their coefficients (no backup was kept), with
// their pixels.
bool Restored(const TTree& now, const TTree& originals, bool turned_back) {
    if (!turned_back) return now == originals;
    if (now.size() != originals.size()) return false;
    for (const auto& [name, bytes] : originals) {
        const auto it = now.find(name);
        if (it == now.end()) return false;
        const Bytes& back = it->second;
        if (DecodeJpeg(back.data(), back.size()).picture != DecodeJpeg(bytes.data(), bytes.size()).picture)
            return false;
    }
    return true;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

struct TMode {
    const char* name;
    TFileOption option;
    bool backup;
    bool lossless;
};

// One case's folder: its tree, its Trash and its journal.
struct TCase {
    testkit::TempDir tmp;
    testkit::ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    std::string journal = tmp / "run.jsonl";

    TCase(const TMode& mode) : mode_(mode) { MakeTree(tmp / "tree", mode.option == TFileOption::OtherFolder); }

    TBatchOptions Run() const {
        TBatchOptions o = runtest::Options(tmp / "tree/src", mode_.option);
        o.OutputFolder = tmp / "tree/out";
        o.Backup = mode_.backup;
        o.Turn.Lossless = mode_.lossless;
        o.Jobs = 2;
        o.Journal = journal;
        return o;
    }

    // The run in a child stopped dead at `stage` (its second time there,
    // or the time `stop_at` says); whether it was.
    bool Killed(const char* stage, int stop_at = 2) const { return runtest::RunStoppedDead(Run(), stage, stop_at); }

    TRunOutcome Resume() const {
        TBatchOptions o = ReadJournal(journal).Options;
        o.Resume = journal;
        o.Jobs = 2;
        Recorder rec;
        return runtest::MakeRun(rec).Start(o);
    }

    TUndoCounts Undo(Quiet& box) const { return UndoRun(journal, "test", box); }

    std::size_t InTrash(const char* part) const {
        const fs::path folder = tmp.path() / "data/Trash" / part;
        return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
    }

private:
    TMode mode_;
};

const TMode kModes[] = {
    {"--replace --backup", TFileOption::Replace, true, false},
    {"-o --backup", TFileOption::OtherFolder, true, false},
    {"--lossless --replace", TFileOption::Replace, false, true},
};
// Where a write is stopped: its Trash entry begun (the info file made, the
// link not), the file replaced kept but the new one not renamed over it,
// the new one in place but its record not written.
const char* const kStages[] = {"trash-link", "rename", "file-line"};

TEST(RunKilled, AResumeFinishesAsOneCleanRunAndAnUndoGivesEverythingBack) {
    for (const TMode& mode : kModes) {
        TTree clean, originals;
        std::size_t kept = 0;
        {
            TCase c(mode);
            originals = TreeOf(c.tmp / "tree");
            Recorder rec;
            ASSERT_EQ(runtest::MakeRun(rec).Start(c.Run()), TRunOutcome::Completed) << mode.name;
            clean = TreeOf(c.tmp / "tree");
            kept = c.InTrash("files");
        }
        for (const char* stage : kStages) {
            // Without a backup no Trash entry is begun.
            if (!mode.backup && std::string(stage) == "trash-link") continue;
            SCOPED_TRACE(std::string(mode.name) + ", stopped before " + stage);
            const bool links = mode.option == TFileOption::Replace;
            // Resumed and then taken back together with its resume, or
            // taken back as the kill left it.
            for (const bool resumed : {true, false}) {
                SCOPED_TRACE(resumed ? "resumed" : "not resumed");
                TCase c(mode);
                ASSERT_TRUE(c.Killed(stage));
                if (resumed) {
                    EXPECT_EQ(c.Resume(), TRunOutcome::Completed);
                    EXPECT_TRUE(TreeOf(c.tmp / "tree") == clean);
                    if (links) {
                        EXPECT_TRUE(SameFile(c.tmp / "tree/src/sub/c.jpg", c.tmp / "tree/src/sub/c-link.jpg"));
                    }
                    // Each file replaced kept once, and no info file alone.
                    EXPECT_EQ(c.InTrash("files"), kept);
                    EXPECT_EQ(c.InTrash("info"), kept);
                }
                Quiet box;
                const TUndoCounts undone = c.Undo(box);
                EXPECT_EQ(undone.Left, 0) << testing::PrintToString(box.said);
                EXPECT_TRUE(Restored(TreeOf(c.tmp / "tree"), originals, !mode.backup));
                if (links) {
                    EXPECT_TRUE(SameFile(c.tmp / "tree/src/sub/c.jpg", c.tmp / "tree/src/sub/c-link.jpg"));
                }
                EXPECT_EQ(c.InTrash("files") + c.InTrash("info"), 0u);
            }
        }
    }
}

// A whole run over a photo with two names, taken back: both lead to the
// original again.
TEST(RunKilled, AnUndoRelinksEveryNameOfAPhoto) {
    for (const TMode& mode : kModes) {
        if (mode.option != TFileOption::Replace) continue;
        SCOPED_TRACE(mode.name);
        TCase c(mode);
        const TTree originals = TreeOf(c.tmp / "tree");
        Recorder rec;
        ASSERT_EQ(runtest::MakeRun(rec).Start(c.Run()), TRunOutcome::Completed);
        ASSERT_TRUE(SameFile(c.tmp / "tree/src/sub/c.jpg", c.tmp / "tree/src/sub/c-link.jpg"));
        Quiet box;
        const TUndoCounts undone = c.Undo(box);
        EXPECT_EQ(undone.Restored, 3);
        EXPECT_EQ(undone.Left, 0);
        EXPECT_TRUE(Restored(TreeOf(c.tmp / "tree"), originals, !mode.backup));
        EXPECT_TRUE(SameFile(c.tmp / "tree/src/sub/c.jpg", c.tmp / "tree/src/sub/c-link.jpg"));
    }
}

// Outputs edited after the kill, one told in full and one whose record
// the run did not live to write: the resume leaves both and names them.
TEST(RunKilled, AResumeLeavesAnOutputEditedSinceTheKill) {
    TCase c({"-o", TFileOption::OtherFolder, false, false});
    ASSERT_TRUE(c.Killed("file-line"));
    std::vector<std::string> written;
    std::ifstream in(c.journal);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"type\":\"writing\"") != std::string::npos) {
            const std::size_t at = line.find("\"output\":\"") + 10;
            written.push_back(line.substr(at, line.find('"', at) - at));
        }
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& output : written) runtest::WriteText(output, "edited by hand");

    TBatchOptions o = ReadJournal(c.journal).Options;
    o.Resume = c.journal;
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
    for (const std::string& output : written) {
        EXPECT_EQ(testkit::ReadBytes(output), Bytes({'e', 'd', 'i', 't', 'e', 'd', ' ', 'b', 'y', ' ', 'h', 'a', 'n', 'd'}));
        EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "info " + ChangedSinceRunMessage(output, c.journal)),
                  1);
    }
    // The others are turned as the run would have turned them.
    EXPECT_EQ(runtest::FilesBelow(c.tmp / "tree/out").size(), 4u);
}

// A backup the Trash no longer holds as the run put it there is not given
// back, whatever its name.
TEST(RunKilled, AnUndoLeavesABackupChangedInTheTrash) {
    TCase c({"-o --backup", TFileOption::OtherFolder, true, false});
    Recorder rec;
    ASSERT_EQ(runtest::MakeRun(rec).Start(c.Run()), TRunOutcome::Completed);
    const fs::path entry = c.tmp.path() / "data/Trash/files/a.jpg";
    ASSERT_TRUE(fs::exists(entry));
    fs::remove(entry);
    runtest::WriteText(entry, "the user's own older deletion");
    const Bytes output = testkit::ReadBytes(c.tmp / "tree/out/a.jpg");
    Quiet box;
    const TUndoCounts undone = c.Undo(box);
    EXPECT_EQ(undone.Left, 1);
    EXPECT_EQ(testkit::ReadBytes(c.tmp / "tree/out/a.jpg"), output);
    EXPECT_EQ(std::count(box.said.begin(), box.said.end(),
                         UndoText(TUndoStep::TrashChanged, c.tmp / "tree/out/a.jpg")),
              1);
}

// The temporary files below `folder`, by name.
std::vector<std::string> TemporariesBelow(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tolvenor-")) found.push_back(entry.path().filename());
    return found;
}

// A run stopped dead with its first photo written beside its place and
// nothing yet in its journal: an undo, or a resume, removes what it left,
// and leaves the temporary file of a writer still alive.
TEST(RunKilled, TheTemporaryFileOfARunStoppedBeforeItToldOfAnyPhotoIsRemoved) {
    const TMode modes[] = {{"-o", TFileOption::OtherFolder, false, false},
                           {"--replace --backup", TFileOption::Replace, true, false}};
    for (const TMode& mode : modes) {
        for (const bool resumed : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (resumed ? ", resumed" : ", taken back"));
            TCase c(mode);
            const fs::path first = c.tmp / (mode.option == TFileOption::Replace ? "tree/src" : "tree/out");
            ASSERT_TRUE(c.Killed("temporary", 1));
            ASSERT_EQ(TemporariesBelow(c.tmp / "tree").size(), 1u);
            const std::string dead = TemporariesBelow(c.tmp / "tree").front();
            ASSERT_TRUE(fs::exists(first / dead));
            std::ifstream in(c.journal);
            for (std::string line; std::getline(in, line);) ASSERT_TRUE(line.starts_with(R"({"type":"run")")) << line;
            // Named as this process names its own: its writer is alive.
            const std::string live = ".tolvenor-" + std::to_string(::getpid()) + "-Ab12Cd";
            runtest::WriteText(first / live, "still being written");
            if (resumed) {
                c.Resume();
            } else {
                Quiet box;
                c.Undo(box);
            }
            EXPECT_EQ(TemporariesBelow(c.tmp / "tree"), std::vector<std::string>{live});
        }
    }
}

TEST(RunKilled, AJournalLeftEmptyTellsThatNothingWasWritten) {
    testkit::TempDir tmp;
    std::ofstream(tmp / "run.jsonl").flush();
    try {
        ReadJournal(tmp / "run.jsonl");
        ADD_FAILURE() << "an empty journal was read";
    } catch (const EJournalError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read the journal \"" + (tmp / "run.jsonl") +
                                             "\": it is empty: its run was stopped before it began, and nothing "
                                             "was written");
    }
}

}  // namespace
