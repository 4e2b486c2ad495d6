// SPDX-License-Identifier: GPL-3.0-or-later
// Runs over photos with sidecar files stopped dead between a photo and its
// sidecar (and inside the sidecar's own write), then finished with a resume
// or taken back with an undo: the result is one clean run's, and the undo
// gives back every byte and empties the Trash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "batch/journal.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Recorder;
using TTree = std::map<std::string, std::vector<std::uint8_t>>;

namespace {

struct Quiet : IInformationBox {
    std::vector<std::string> said;
    void ShowInformation(const std::string& text) override { said.push_back(text); }
};

// A sidecar whose orientation and dimensions the turn makes true.
const std::string kSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" tiff:Orientation=\"3\" exif:PixelXDimension=\"48\" "
    "exif:PixelYDimension=\"32\"/></rdf:RDF></x:xmpmeta>";

TTree TreeOf(const fs::path& at) {
    TTree tree;
    for (const std::string& name : runtest::FilesBelow(at)) tree[name] = testkit::ReadBytes(at / name);
    return tree;
}

struct TMode {
    const char* name;
    TFileOption option;
    bool backup;
};

struct TCase {
    testkit::TempDir tmp;
    testkit::ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    std::string journal = tmp / "run.jsonl";
    TMode mode;

    explicit TCase(const TMode& m) : mode(m) {
        runtest::WriteJpeg(tmp / "tree/src/a.jpg", 1, 48, 32);
        runtest::WriteText(tmp / "tree/src/a.jpg.xmp", kSidecar);
        runtest::WriteJpeg(tmp / "tree/src/b.jpg", 2, 48, 32);
        runtest::WriteText(tmp / "tree/src/b.xmp", kSidecar);
        fs::create_directories(tmp / "tree/out");
        // Older sidecars where the new ones go, kept in the Trash.
        if (m.option == TFileOption::OtherFolder && m.backup) {
            runtest::WriteText(tmp / "tree/out/a.jpg.xmp", "an older sidecar of a");
            runtest::WriteText(tmp / "tree/out/b.xmp", "an older sidecar of b");
        }
    }

    TBatchOptions Run() const {
        TBatchOptions o = runtest::Options(tmp / "tree/src", mode.option);
        o.OutputFolder = tmp / "tree/out";
        o.Backup = mode.backup;
        o.Jobs = 2;
        o.Journal = journal;
        return o;
    }

    bool Killed(const char* stage, int stop_at) const { return runtest::RunStoppedDead(Run(), stage, stop_at); }

    TRunOutcome Resume() const {
        TBatchOptions o = ReadJournal(journal).Options;
        o.Resume = journal;
        Recorder rec;
        return runtest::MakeRun(rec).Start(o);
    }

    std::size_t InTrash() const {
        std::size_t n = 0;
        for (const char* part : {"files", "info"})
            if (const fs::path f = tmp.path() / "data/Trash" / part; fs::exists(f)) n += runtest::FilesBelow(f).size();
        return n;
    }
};

const TMode kModes[] = {
    {"--replace --backup", TFileOption::Replace, true},
    {"-o --backup", TFileOption::OtherFolder, true},
    {"-o", TFileOption::OtherFolder, false},
};

// Where a run is stopped: the first photo in place and its sidecar not yet
// begun; the second likewise; the second Trash entry begun (the first
// sidecar's, or with -o the second's) and the first sidecar kept in the
// Trash but not yet renamed; the second photo in place but not told.
struct TStop {
    const char* stage;
    int at;
    bool needs_backup;
} const kStops[] = {
    {"sidecar", 1, false}, {"sidecar", 2, false}, {"trash-link", 2, true}, {"rename", 2, true}, {"file-line", 2, false},
};

TEST(RunKilledWithSidecars, AResumeFinishesAsOneCleanRunAndAnUndoGivesEverythingBack) {
    for (const TMode& mode : kModes) {
        TTree clean, originals;
        std::size_t kept = 0;
        {
            TCase c(mode);
            originals = TreeOf(c.tmp / "tree");
            Recorder rec;
            ASSERT_EQ(runtest::MakeRun(rec).Start(c.Run()), TRunOutcome::Completed) << mode.name;
            clean = TreeOf(c.tmp / "tree");
            ASSERT_NE(clean, originals);
            kept = c.InTrash();
        }
        for (const TStop& stop : kStops) {
            if (stop.needs_backup && !mode.backup) continue;
            for (const bool resumed : {true, false}) {
                SCOPED_TRACE(std::string(mode.name) + ", stopped at " + stop.stage + " " + std::to_string(stop.at) +
                             (resumed ? ", resumed" : ", taken back"));
                TCase c(mode);
                ASSERT_TRUE(c.Killed(stop.stage, stop.at));
                if (resumed) {
                    EXPECT_EQ(c.Resume(), TRunOutcome::Completed);
                    EXPECT_TRUE(TreeOf(c.tmp / "tree") == clean);
                    EXPECT_EQ(c.InTrash(), kept);
                }
                Quiet box;
                const TUndoCounts undone = UndoRun(c.journal, "test", box);
                EXPECT_EQ(undone.Left, 0) << testing::PrintToString(box.said);
                EXPECT_TRUE(TreeOf(c.tmp / "tree") == originals);
                EXPECT_EQ(c.InTrash(), 0u);
            }
        }
    }
}

}  // namespace
