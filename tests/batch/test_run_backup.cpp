// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that keep every file they replace in the desktop's Trash: the file
// itself moves there, with an info file a file manager restores it from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/photo_write.h"
#include "base/trash.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "imaging/rotate.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Options;
using Bytes = std::vector<std::uint8_t>;

namespace {

using runtest::Recorder;

// What the run reported, sorted (the files come in the folder's order).
std::vector<std::string> Reported(const Recorder& rec) {
    std::vector<std::string> out;
    for (const auto& e : rec.events)
        if (e.rfind("info ", 0) == 0) out.push_back(e.substr(5));
    std::sort(out.begin(), out.end());
    return out;
}

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

std::string ReadText(const fs::path& path) {
    const Bytes bytes = testkit::ReadBytes(path.string());
    return {bytes.begin(), bytes.end()};
}

// A run's photos and the home trash beside them, on one filesystem.
struct BackupTree {
    testkit::TempDir tmp;
    testkit::ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    fs::path trash = tmp.path() / "data/Trash";
};

// The source replaced, or a file an output in the other folder lands on
// (beside the sources, such a file would be a source of the run itself). The replaced file goes to the Trash as it was
// (the same inode: moved, not copied); a new output replaces nothing and keeps nothing.
TEST(RunBackup, EveryReplacedFileIsKeptInTheTrash) {
    struct Case {
        const char* name;
        TFileOption option;
        const char* output;  // below the tree's folder
    };
    const Case cases[] = {
        {"replace", TFileOption::Replace, "src/a b%.jpg"},
        {"other folder", TFileOption::OtherFolder, "out/a b%.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupTree t;
        runtest::WriteJpeg(t.tmp / "src/a b%.jpg", 1);
        if (c.option != TFileOption::Replace) {
            runtest::WriteJpeg(t.tmp / "src/new.jpg", 2);
            runtest::WriteText(t.tmp / c.output, "an older file");
        }
        fs::create_directories(t.tmp / "out");
        const Bytes replaced = testkit::ReadBytes(t.tmp / c.output);
        const ino_t inode = InodeOf(t.tmp / c.output);
        const Bytes source = testkit::ReadBytes(t.tmp / "src/a b%.jpg");

        TBatchOptions options = Options(t.tmp / "src", c.option);
        options.OutputFolder = t.tmp / "out";
        options.Backup = true;
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::Completed);
        EXPECT_EQ(testkit::ReadBytes(t.tmp / c.output), runtest::RotatedBytes(source, 270));

        EXPECT_EQ(runtest::FilesBelow(t.trash),
                  (std::vector<std::string>{"files/a b%.jpg", "info/a b%.jpg.trashinfo"}));
        EXPECT_EQ(testkit::ReadBytes((t.trash / "files/a b%.jpg").string()), replaced);
        EXPECT_EQ(InodeOf(t.trash / "files/a b%.jpg"), inode);
        const std::string info = ReadText(t.trash / "info/a b%.jpg.trashinfo");
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + PercentEncodedPath(t.tmp / c.output) + "\nDeletionDate=", 0), 0u)
            << info;
    }
}

// The checks of a source's names are made before it gets its name in the
// Trash: a photo with a name outside the run is still left, one whose names
// are all in the run is turned under all of them, its old self kept once.
TEST(RunBackup, APhotosNamesAreCheckedAsTheyWereBeforeItIsKept) {
    BackupTree t;
    runtest::WriteJpeg(t.tmp / "src/p.jpg", 1);
    fs::create_directories(t.tmp / "src/sub");
    fs::create_hard_link(t.tmp / "src/p.jpg", t.tmp / "src/sub/q.jpg");
    runtest::WriteJpeg(t.tmp / "src/r.jpg", 2);
    fs::create_hard_link(t.tmp / "src/r.jpg", t.tmp / "elsewhere.jpg");
    const Bytes p = testkit::ReadBytes(t.tmp / "src/p.jpg");
    const Bytes r = testkit::ReadBytes(t.tmp / "src/r.jpg");

    TBatchOptions options = Options(t.tmp / "src");
    options.Backup = true;
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::CompletedWithMessages);
    EXPECT_EQ(Reported(rec), std::vector<std::string>{"Left \"" + (t.tmp / "src/r.jpg") +
                                                      "\": it has 2 names; turning it would part them."});
    EXPECT_EQ(testkit::ReadBytes(t.tmp / "src/r.jpg"), r);
    EXPECT_EQ(fs::hard_link_count(t.tmp / "src/r.jpg"), 2u);

    EXPECT_TRUE(fs::equivalent(t.tmp / "src/p.jpg", t.tmp / "src/sub/q.jpg"));
    EXPECT_EQ(testkit::ReadBytes(t.tmp / "src/p.jpg"), runtest::RotatedBytes(p, 270));
    const std::vector<std::string> kept = runtest::FilesBelow(t.trash / "files");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testkit::ReadBytes((t.trash / "files" / kept[0]).string()), p);
    EXPECT_EQ(fs::hard_link_count(t.trash / "files" / kept[0]), 1u);
}

// No Trash to be had: the file is not replaced, the run says why and goes
// on to the next.
TEST(RunBackup, AFileThatCannotBeKeptIsNotReplacedAndTheRunGoesOn) {
    BackupTree t;
    runtest::WriteText(t.trash / "files", "not a folder");
    runtest::WriteJpeg(t.tmp / "src/a.jpg", 1);
    runtest::WriteJpeg(t.tmp / "src/b.jpg", 2);  // its output is new in the other folder: nothing to keep
    runtest::WriteText(t.tmp / "out/a.jpg", "an older file");
    const Bytes a = testkit::ReadBytes(t.tmp / "src/a.jpg");
    const Bytes b = testkit::ReadBytes(t.tmp / "src/b.jpg");
    const auto left = [](const std::string& path) {
        return "Left \"" + path + "\": it cannot be kept in the Trash, so it is not replaced. Not a directory";
    };

    for (const TFileOption option : {TFileOption::Replace, TFileOption::OtherFolder}) {
        TBatchOptions options = Options(t.tmp / "src", option);
        options.OutputFolder = t.tmp / "out";
        options.Backup = true;
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(options), TRunOutcome::CompletedWithMessages);
        const std::vector<std::string> infos = Reported(rec);
        if (option == TFileOption::Replace) {
            EXPECT_EQ(infos, (std::vector<std::string>{left(t.tmp / "src/a.jpg"), left(t.tmp / "src/b.jpg")}));
        } else {
            EXPECT_EQ(infos, std::vector<std::string>{left(t.tmp / "out/a.jpg")});
            EXPECT_EQ(ReadText(t.tmp / "out/a.jpg"), "an older file");
            EXPECT_EQ(testkit::ReadBytes(t.tmp / "out/b.jpg"), runtest::RotatedBytes(b, 270));
        }
        EXPECT_EQ(testkit::ReadBytes(t.tmp / "src/a.jpg"), a);
        EXPECT_EQ(testkit::ReadBytes(t.tmp / "src/b.jpg"), b);
    }
    EXPECT_EQ(runtest::FilesBelow(t.trash), std::vector<std::string>{"files"});
}

// What the write hands on: where the replaced file is kept.
TEST(RunBackup, TheWriteTellsWhereTheReplacedFileIsKept) {
    BackupTree t;
    runtest::WriteText(t.tmp / "photo.jpg", "old");
    const Bytes bytes{1, 2, 3};
    TPhotoWrite how;
    how.Backup = true;
    const TPhotoWritten written = WritePhotoFile(t.tmp / "photo.jpg", bytes.data(), bytes.size(), how);
    EXPECT_EQ(written.Left, TLeftReason::None);
    EXPECT_EQ(written.Trashed, (t.trash / "files/photo.jpg").string());
    EXPECT_EQ(ReadText(written.Trashed), "old");
    EXPECT_EQ(testkit::ReadBytes(t.tmp / "photo.jpg"), bytes);
    // A new file replaces nothing.
    const TPhotoWritten fresh = WritePhotoFile(t.tmp / "new.jpg", bytes.data(), bytes.size(), how);
    EXPECT_EQ(fresh.Trashed, "");
}

}  // namespace
