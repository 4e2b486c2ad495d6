#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "base/errors.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Options;
using runtest::Recorder;
using Bytes = std::vector<std::uint8_t>;

namespace {

TEST(BatchRun, TwoFilesShowTheLabelSequence) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg", 1);
    runtest::WriteJpeg(tmp.path() / "b.JPG", 2);
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg"), b = testkit::ReadBytes(tmp / "b.JPG");
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp.path().string())), TRunOutcome::Completed);

    const auto sources = rec.Sources();
    ASSERT_EQ(sources.size(), 2u);
    const std::vector<std::string> expected = {
        "begin 2", "pump",
        "show",    "before " + sources[0] + " | total 2 done 0 left 2 bar 0",
        "pump",    "after " + sources[0] + " | total 2 done 1 left 1 bar 1",
        "pump",    "before " + sources[1] + " | total 2 done 1 left 1 bar 1",
        "pump",    "after " + sources[1] + " | total 2 done 2 left 0 bar 2",
        "pump",    "end completed clean",
    };
    EXPECT_EQ(rec.FromProgress(), expected);
    // One pump for each entry the scan read: two files, "." and "..".
    EXPECT_EQ(rec.pumps, 4 + 1 + 4);
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), runtest::RotatedBytes(a, 270));
    EXPECT_EQ(testkit::ReadBytes(tmp / "b.JPG"), runtest::RotatedBytes(b, 270));
    EXPECT_FALSE(TBatchRun::Running());
}

TEST(BatchRun, AngleChoicesAndQualityReachRotate) {
    struct Case {
        int choice;
        const char* custom;
        bool compress;
        int quality;
        int angle;
    };
    const Case cases[] = {
        {0, "", false, 0, 90},   {1, "abc", false, 0, 270}, {2, "", true, 40, 180},   {-1, "", false, 0, 0},
        {3, "90", false, 0, 90}, {3, "-45", true, 75, -45}, {3, " 30", false, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + " '" + c.custom + "'");
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "a.jpg");
        const Bytes before = testkit::ReadBytes(tmp / "a.jpg");
        TBatchOptions o = Options(tmp.path().string());
        o.AngleChoice = c.choice;
        o.CustomAngle = c.custom;
        o.Compress = c.compress;
        o.Quality = c.quality;
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), runtest::RotatedBytes(before, c.angle, c.compress, c.quality));
    }
}

TEST(BatchRun, UnreadableFileIsReportedAndTheRunGoesOn) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg", 1);
    runtest::WriteText(tmp.path() / "broken.jpg", "not a picture");
    runtest::WriteJpeg(tmp.path() / "c.jpg", 3);
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg"), c = testkit::ReadBytes(tmp / "c.jpg");
    TBatchOptions o = Options(tmp.path().string(), 3);
    o.OutputFolder = tmp / "out";
    o.AutoClose = true;
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);

    const auto events = rec.FromProgress();
    const std::string broken = tmp / "broken.jpg";
    const auto info = std::find(events.begin(), events.end(), "info Error in reading file \"" + broken + "\".");
    ASSERT_NE(info, events.end());
    ASSERT_GE(info - events.begin(), 2);
    EXPECT_EQ((info - 2)->rfind("before " + broken + " | total 3 ", 0), 0u);
    EXPECT_EQ(*(info - 1), "pump");
    EXPECT_EQ((info + 1)->rfind("after " + broken, 0), 0u);
    EXPECT_EQ(events[events.size() - 3], "after " + rec.Sources().back() + " | total 3 done 3 left 0 bar 3");
    EXPECT_EQ(events.back(), "end completed");  // not clean, so no auto-close
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "out"), (std::vector<std::string>{"a.jpg", "c.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/a.jpg"), runtest::RotatedBytes(a, 270));
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/c.jpg"), runtest::RotatedBytes(c, 270));
}

TEST(BatchRun, AutoCloseOnlyWhenChosenAndClean) {
    for (const bool chosen : {false, true}) {
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "a.jpg");
        TBatchOptions o = Options(tmp.path().string());
        o.AutoClose = chosen;
        Recorder rec;
        runtest::MakeRun(rec).Start(o);
        EXPECT_TRUE(rec.end.Completed);
        EXPECT_TRUE(rec.end.Clean);
        EXPECT_EQ(rec.end.AutoClose, chosen);
    }
}

TEST(BatchRun, FailingFileEndsTheRunAndLaterFilesAreUntouched) {
    testkit::TempDir tmp;
    for (unsigned i = 1; i <= 3; ++i) runtest::WriteJpeg(tmp.path() / ("src/f" + std::to_string(i) + ".jpg"), i);
    const auto originals = [&] {
        std::vector<Bytes> out;
        for (int i = 1; i <= 3; ++i) out.push_back(testkit::ReadBytes(tmp / ("src/f" + std::to_string(i) + ".jpg")));
        return out;
    }();
    TBatchOptions o = Options(tmp / "src", 3);
    o.OutputFolder = tmp / "out";
    Recorder rec;
    // Before the second file the output folder turns into a plain file, so
    // that file cannot be written.
    rec.on_before = [&](const TFileProgress& p) {
        if (p.Done != 1) return;
        fs::rename(tmp.path() / "out", tmp.path() / "out-first");
        runtest::WriteText(tmp.path() / "out", "in the way");
    };
    TBatchRun run = runtest::MakeRun(rec);
    try {
        run.Start(o);
        FAIL() << "the run went through";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind(
                "Cannot create file \"" + (tmp / "out/") + fs::path(rec.Sources()[1]).filename().string() + "\". ", 0),
            0u)
            << e.what();
    }
    const auto sources = rec.Sources();
    ASSERT_EQ(sources.size(), 2u);
    const auto events = rec.FromProgress();
    EXPECT_EQ(events[events.size() - 3], "before " + sources[1] + " | total 3 done 1 left 2 bar 1");
    EXPECT_EQ(events.back(), "end");
    EXPECT_FALSE(TBatchRun::Running());
    // The first file is done, nothing else was written, the sources are as
    // they were.
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "out-first"),
              (std::vector<std::string>{fs::path(sources[0]).filename().string()}));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(testkit::ReadBytes(tmp / ("src/f" + std::to_string(i) + ".jpg")), originals[i - 1]);
    EXPECT_EQ(testkit::ReadBytes(tmp / "out"), Bytes({'i', 'n', ' ', 't', 'h', 'e', ' ', 'w', 'a', 'y'}));
}

TEST(BatchRun, CustomAngleThatIsNoNumberStopsAtTheFirstFile) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    runtest::WriteJpeg(tmp.path() / "b.jpg", 2);
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg"), b = testkit::ReadBytes(tmp / "b.jpg");
    TBatchOptions o = Options(tmp.path().string());
    o.AngleChoice = 3;
    o.CustomAngle = "abc";
    Recorder rec;
    try {
        runtest::MakeRun(rec).Start(o);
        FAIL() << "the run went through";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(rec.Sources().size(), 1u);
    EXPECT_EQ(rec.events.back(), "end");
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), a);
    EXPECT_EQ(testkit::ReadBytes(tmp / "b.jpg"), b);
}

TEST(BatchRun, EndsBeforeTheProgressWindow) {
    testkit::TempDir tmp;
    runtest::WriteText(tmp.path() / "src/notes.txt", "x");
    runtest::WriteJpeg(tmp.path() / "pics/a.jpg");
    struct Case {
        const char* name;
        std::string source, output;
        TRunOutcome outcome;
        std::vector<std::string> events;  // pumps left out
        bool output_made;
    };
    const std::string missing = tmp / "made/new";
    const Case cases[] = {
        {"root refused", "/", missing, TRunOutcome::Refused, {"info Please another directory! Not \"/\"!"}, false},
        {"empty source", "", missing, TRunOutcome::NoSource, {}, true},
        {"no JPEG file",
         tmp / "src",
         missing,
         TRunOutcome::NoFiles,
         {"info No JPEG files found in \"" + (tmp / "src") + "\"."},
         true},
        {"missing source",
         tmp / "nowhere",
         tmp / "pics",
         TRunOutcome::NoFiles,
         {"info No JPEG files found in \"" + (tmp / "nowhere") + "\"."},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp.path() / "made");
        TBatchOptions o = Options(c.source, 3);
        o.OutputFolder = c.output;
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), c.outcome);
        std::vector<std::string> events;
        std::copy_if(rec.events.begin(), rec.events.end(), std::back_inserter(events),
                     [](const std::string& e) { return e != "pump"; });
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(fs::is_directory(missing), c.output_made);
        if (c.outcome == TRunOutcome::Refused) {
            EXPECT_EQ(rec.pumps, 0);
        }
    }
    EXPECT_EQ(runtest::FilesBelow(tmp.path()), (std::vector<std::string>{"pics/a.jpg", "src/notes.txt"}));
}

// The output folder text belongs to the other-folder option alone: empty,
// it stops only that option; filled, only that option makes the folder.
TEST(BatchRun, OutputFolderTextCountsOnlyForTheOtherFolder) {
    struct Case {
        int option;
        bool text_empty;
        const char* result;  // below tmp; nullptr when the run fails
    };
    const Case cases[] = {
        {1, true, "src/a.jpg"},  {2, true, "src/rotated_a.jpg"},  {3, true, nullptr},
        {1, false, "src/a.jpg"}, {2, false, "src/rotated_a.jpg"}, {3, false, "Out/New/a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) + (c.text_empty ? ", empty text" : ", text of a new folder"));
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "src/a.jpg");
        const Bytes a = testkit::ReadBytes(tmp / "src/a.jpg");
        TBatchOptions o = Options(tmp / "src", c.option);
        o.OutputFolder = c.text_empty ? "" : tmp / "Out/New";
        Recorder rec;
        if (c.result) {
            EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
            EXPECT_EQ(testkit::ReadBytes(tmp / c.result), runtest::RotatedBytes(a, 270));
        } else {
            try {
                runtest::MakeRun(rec).Start(o);
                ADD_FAILURE() << "went through";
            } catch (const EInOutError& e) {
                EXPECT_STREQ(e.what(), "Unable to create directory");
            }
            EXPECT_TRUE(rec.events.empty());
            EXPECT_EQ(runtest::FilesBelow(tmp.path()), std::vector<std::string>{"src/a.jpg"});
            EXPECT_EQ(testkit::ReadBytes(tmp / "src/a.jpg"), a);
        }
        EXPECT_FALSE(TBatchRun::Running());
        EXPECT_EQ(fs::exists(tmp.path() / "Out"), c.option == 3 && !c.text_empty);
    }
}

TEST(BatchRun, OtherFolderMirrorsTheTree) {
    // Source typed with and without a trailing "/", output likewise: the
    // same files land in the same places.
    for (const bool slash : {false, true}) {
        SCOPED_TRACE(slash ? "with trailing slashes" : "without");
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "P/a/b/1.jpg");
        runtest::WriteJpeg(tmp.path() / "P/top.JPEG", 2);
        runtest::WriteText(tmp.path() / "P/c/readme.txt", "x");
        fs::create_directories(tmp.path() / "P/empty");
        TBatchOptions o = Options(tmp / "P" + (slash ? "/" : ""), 3);
        o.OutputFolder = tmp / "E/Out" + (slash ? "/" : "");
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        EXPECT_EQ(runtest::FilesBelow(tmp.path() / "E/Out"), (std::vector<std::string>{"a/b/1.jpg", "top.JPEG"}));
        EXPECT_FALSE(fs::exists(tmp.path() / "E/Out/c"));
        EXPECT_FALSE(fs::exists(tmp.path() / "E/Out/empty"));
    }
}

TEST(BatchRun, OutputFolderInsideTheSourceFolder) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg", 1);
    runtest::WriteJpeg(tmp.path() / "P/out/old.jpg", 2);
    const Bytes old = testkit::ReadBytes(tmp / "P/out/old.jpg");
    TBatchOptions o = Options(tmp / "P", 3);
    o.OutputFolder = tmp / "P/out";
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
    EXPECT_EQ(rec.Sources().size(), 2u);  // what the run writes is not picked up by it
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "P"),
              (std::vector<std::string>{"a.jpg", "out/a.jpg", "out/old.jpg", "out/out/old.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "P/out/old.jpg"), old);
    EXPECT_EQ(testkit::ReadBytes(tmp / "P/out/out/old.jpg"), runtest::RotatedBytes(old, 270));
}

TEST(BatchRun, OtherFolderThatCannotBeMadeFailsAtTheFirstFile) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg");
    runtest::WriteText(tmp.path() / "file", "x");
    TBatchOptions o = Options(tmp / "P", 3);
    o.OutputFolder = tmp / "file/out";
    Recorder rec;
    try {
        runtest::MakeRun(rec).Start(o);
        FAIL() << "the run went through";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + (tmp / "file/out/a.jpg") + "\". ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(rec.events.back(), "end");
}

TEST(BatchRun, IncludeSubfoldersClearTakesOnlyTheTopLevel) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg", 1);
    runtest::WriteJpeg(tmp.path() / "P/sub/b.jpg", 2);
    const Bytes b = testkit::ReadBytes(tmp / "P/sub/b.jpg");
    TBatchOptions o = Options(tmp / "P", 3);
    o.IncludeSubfolders = false;
    o.OutputFolder = tmp / "Out";
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "Out"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_FALSE(fs::exists(tmp.path() / "Out/sub"));
    EXPECT_EQ(testkit::ReadBytes(tmp / "P/sub/b.jpg"), b);
}

TEST(BatchRun, SecondRenameRunPicksUpTheFirstRunsResults) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    const TBatchOptions o = Options(tmp.path().string(), 2);
    Recorder first, second;
    runtest::MakeRun(first).Start(o);
    runtest::MakeRun(second).Start(o);
    EXPECT_EQ(runtest::FilesBelow(tmp.path()),
              (std::vector<std::string>{"a.jpg", "rotated_a.jpg", "rotated_rotated_a.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), a);
    EXPECT_EQ(testkit::ReadBytes(tmp / "rotated_rotated_a.jpg"),
              runtest::RotatedBytes(runtest::RotatedBytes(a, 270), 270));
}

TEST(BatchRun, StartDuringARunIsIgnored) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    const TBatchOptions o = Options(tmp.path().string());
    Recorder rec, nested_rec;
    TBatchRun run = runtest::MakeRun(rec), other = runtest::MakeRun(nested_rec);
    std::vector<TRunOutcome> nested;
    rec.on_pump = [&] {
        nested.push_back(run.Start(o));
        nested.push_back(other.Start(o));
    };
    EXPECT_EQ(run.Start(o), TRunOutcome::Completed);
    EXPECT_EQ(nested.size(), 2u * rec.pumps);
    EXPECT_TRUE(std::all_of(nested.begin(), nested.end(), [](TRunOutcome r) { return r == TRunOutcome::Ignored; }));
    EXPECT_TRUE(nested_rec.events.empty());
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), runtest::RotatedBytes(a, 270));  // turned once
    EXPECT_EQ(runtest::MakeRun(nested_rec).Start(o), TRunOutcome::Completed);     // and later runs work
}

TEST(BatchRun, APhotoReachedThroughALinkIsTurnedOnceOverTheSources) {
    testkit::TempDir tmp;
    // The link is listed first or last, as the file system has it; either
    // way the photo is turned once, and a hard-linked twin once as well.
    runtest::WriteJpeg(tmp.path() / "a.jpg", 1);
    fs::create_symlink(tmp.path() / "a.jpg", tmp.path() / "link.jpg");
    fs::create_directory(tmp.path() / "sub");
    fs::create_directory_symlink(tmp.path(), tmp.path() / "sub" / "back");
    fs::create_hard_link(tmp.path() / "a.jpg", tmp.path() / "twin.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp.path().string())), TRunOutcome::Completed);
    EXPECT_EQ(rec.Sources().size(), 2u);
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), runtest::RotatedBytes(a, 270));
    EXPECT_EQ(testkit::ReadBytes(tmp / "twin.jpg"), runtest::RotatedBytes(a, 270));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "link.jpg"));

    // Results elsewhere are made for every name.
    testkit::TempDir out;
    TBatchOptions o = Options(tmp.path().string(), 3);
    o.OutputFolder = out.path().string();
    Recorder rec3;
    EXPECT_EQ(runtest::MakeRun(rec3).Start(o), TRunOutcome::Completed);
    EXPECT_EQ(rec3.Sources().size(), 3u);
}

TEST(BatchRun, NoFileOptionWritesNothing) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    Recorder rec;
    EXPECT_THROW(runtest::MakeRun(rec).Start(Options(tmp.path().string(), 0)), EFCreateError);
    EXPECT_EQ(runtest::FilesBelow(tmp.path()), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), a);
}

}  // namespace
