// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using enum TFileOption;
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
        TAngleChoice choice;
        const char* custom;
        bool compress;
        int quality;
        int angle;
    };
    const Case cases[] = {
        {TAngleChoice::QuarterLeft, "", false, 0, 90}, {TAngleChoice::QuarterRight, "abc", false, 0, 270},
        {TAngleChoice::HalfTurn, "", true, 40, 180},   {TAngleChoice::None, "", false, 0, 0},
        {TAngleChoice::Custom, "90", false, 0, 90},    {TAngleChoice::Custom, "-45", true, 75, -45},
        {TAngleChoice::Custom, " 30", false, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.choice)) + " '" + c.custom + "'");
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "a.jpg");
        const Bytes before = testkit::ReadBytes(tmp / "a.jpg");
        TBatchOptions o = Options(tmp.path().string());
        o.AngleChoice = c.choice;
        o.CustomAngle = c.custom;
        o.Turn.Compress = c.compress;
        o.Turn.Quality = c.quality;
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), runtest::RotatedBytes(before, c.angle, c.compress, c.quality));
    }
}

TEST(BatchRun, UnreadableFileIsReportedAndTheRunGoesOn) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "src/a.jpg", 1);
    runtest::WriteText(tmp.path() / "src/broken.jpg", "not a picture");
    runtest::WriteJpeg(tmp.path() / "src/c.jpg", 3);
    const Bytes a = testkit::ReadBytes(tmp / "src/a.jpg"), c = testkit::ReadBytes(tmp / "src/c.jpg");
    TBatchOptions o = Options(tmp / "src", OtherFolder);
    o.OutputFolder = tmp / "out";
    o.AutoClose = true;
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);

    const auto events = rec.FromProgress();
    const std::string broken = tmp / "src/broken.jpg";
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
    TBatchOptions o = Options(tmp / "src", OtherFolder);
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
    o.AngleChoice = TAngleChoice::Custom;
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
    fs::create_directory_symlink("/", tmp.path() / "root-link");
    const Case cases[] = {
        {"root refused", "/", missing, TRunOutcome::Refused, {"info Please another directory! Not \"/\"!"}, false},
        {"root spelt otherwise",
         "/tmp/..",
         missing,
         TRunOutcome::Refused,
         {"info Please another directory! Not \"/\"!"},
         false},
        {"root through a link",
         tmp / "root-link",
         missing,
         TRunOutcome::Refused,
         {"info Please another directory! Not \"/\"!"},
         false},
        // With nothing to write, no output folder is made.
        {"empty source", "", missing, TRunOutcome::NoSource, {}, false},
        {"no JPEG file",
         tmp / "src",
         missing,
         TRunOutcome::NoFiles,
         {"info No JPEG files found in \"" + (tmp / "src") + "\"."},
         false},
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
        TBatchOptions o = Options(c.source, OtherFolder);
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
        TFileOption option;
        bool text_empty;
        const char* result;  // below tmp; nullptr when the run fails
    };
    const Case cases[] = {
        {Replace, true, "src/a.jpg"},
        {RenameBeside, true, "src/rotated_a.jpg"},
        {OtherFolder, true, nullptr},
        {Replace, false, "src/a.jpg"},
        {RenameBeside, false, "src/rotated_a.jpg"},
        {OtherFolder, false, "Out/New/a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("option " + std::to_string(static_cast<int>(c.option)) +
                     (c.text_empty ? ", empty text" : ", text of a new folder"));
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
        EXPECT_EQ(fs::exists(tmp.path() / "Out"), c.option == OtherFolder && !c.text_empty);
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
        TBatchOptions o = Options(tmp / "P" + (slash ? "/" : ""), OtherFolder);
        o.OutputFolder = tmp / "E/Out" + (slash ? "/" : "");
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        EXPECT_EQ(runtest::FilesBelow(tmp.path() / "E/Out"), (std::vector<std::string>{"a/b/1.jpg", "top.JPEG"}));
        EXPECT_FALSE(fs::exists(tmp.path() / "E/Out/c"));
        EXPECT_FALSE(fs::exists(tmp.path() / "E/Out/empty"));
    }
}

// An output folder that is the source folder or lies in the part of the
// tree the run reads is refused before anything is written or made; with
// "Include subfolders" clear only the source folder itself is read.
TEST(BatchRun, OtherFolderInsideWhatTheRunReadsIsRefused) {
    struct Case {
        const char* name;
        bool subfolders;
        std::string output;  // below the temporary folder
        bool refused;
    };
    const Case cases[] = {
        {"the source folder", true, "P", true},
        {"the source folder, subfolders clear", false, "P/", true},
        {"a subfolder that holds photos", true, "P/day2", true},
        {"a folder not made yet", true, "P/new/deeper", true},
        {"spelt through a link and ..", true, "L/day2/../new", true},
        {"inside a folder reached through a link", true, "E/out", true},
        {"a subfolder, subfolders clear", false, "P/day2", false},
        {"beside the source folder", true, "P-out", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "P/DSC_0001.jpg", 1);
        runtest::WriteJpeg(tmp.path() / "P/day2/DSC_0001.jpg", 2);
        runtest::WriteJpeg(tmp.path() / "E/x.jpg", 3);
        fs::create_directory_symlink(tmp.path() / "E", tmp.path() / "P/ext");
        fs::create_directory_symlink(tmp.path() / "P", tmp.path() / "L");
        const auto before = runtest::FilesBelow(tmp.path());
        const Bytes top = testkit::ReadBytes(tmp / "P/DSC_0001.jpg");
        const Bytes day2 = testkit::ReadBytes(tmp / "P/day2/DSC_0001.jpg");
        const bool existed = fs::exists(tmp.path() / c.output);
        TBatchOptions o = Options(tmp / "P", OtherFolder);
        o.IncludeSubfolders = c.subfolders;
        o.OutputFolder = tmp / c.output;
        Recorder rec;
        const TRunOutcome outcome = runtest::MakeRun(rec).Start(o);
        if (!c.refused) {
            EXPECT_EQ(outcome, TRunOutcome::Completed);
            EXPECT_EQ(testkit::ReadBytes(tmp / (c.output + "/DSC_0001.jpg")), runtest::RotatedBytes(top, 270));
            continue;
        }
        EXPECT_EQ(outcome, TRunOutcome::Refused);
        std::vector<std::string> events;
        std::copy_if(rec.events.begin(), rec.events.end(), std::back_inserter(events),
                     [](const std::string& e) { return e != "pump"; });
        EXPECT_EQ(events, std::vector<std::string>{"info The output folder \"" + (tmp / c.output) +
                                                   "\" lies inside the source folder \"" + (tmp / "P") +
                                                   "\"; choose a folder outside it."});
        EXPECT_EQ(runtest::FilesBelow(tmp.path()), before);
        EXPECT_EQ(testkit::ReadBytes(tmp / "P/DSC_0001.jpg"), top);
        EXPECT_EQ(testkit::ReadBytes(tmp / "P/day2/DSC_0001.jpg"), day2);
        EXPECT_EQ(fs::exists(tmp.path() / c.output), existed);
    }
}

// A result is never written over another source of the same run: the run
// is refused before anything is written, naming both files.
TEST(BatchRun, AResultThatWouldLandOnAnotherSourceIsRefused) {
    struct Case {
        const char* name;
        TFileOption file_option;
        std::string text;
        bool before;
        std::string source, other;  // below P: the source whose result would land on the other
    };
    const Case cases[] = {
        {"text before the name", RenameBeside, "a", true, "x.jpg", "ax.jpg"},
        {"text before the extension", RenameBeside, "_r", false, "x.jpg", "x_r.jpg"},
        // The link names the result before it is made: once made, the run
        // would turn it again.
        {"a link to where a result goes", OtherFolder, "", true, "x.jpg", "link.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "P" / c.source, 1);
        if (c.file_option == RenameBeside) runtest::WriteJpeg(tmp.path() / "P" / c.other, 2);
        fs::create_directories(tmp.path() / "Out");
        if (c.file_option == OtherFolder) fs::create_symlink(tmp.path() / "Out" / c.source, tmp.path() / "P" / c.other);
        const auto before = runtest::FilesBelow(tmp.path());
        const Bytes source = testkit::ReadBytes(tmp / "P/" + c.source);
        TBatchOptions o = Options(tmp / "P", c.file_option);
        o.InsertedText = c.text;
        o.InsertBefore = c.before;
        o.OutputFolder = tmp / "Out";
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Refused);
        std::vector<std::string> events;
        std::copy_if(rec.events.begin(), rec.events.end(), std::back_inserter(events),
                     [](const std::string& e) { return e != "pump"; });
        EXPECT_EQ(events, std::vector<std::string>{"info The result of \"" + (tmp / "P/" + c.source) +
                                                   "\" would be written over \"" + (tmp / "P/" + c.other) +
                                                   "\", which this run also turns; choose another text or output "
                                                   "folder."});
        EXPECT_EQ(runtest::FilesBelow(tmp.path()), before);
        EXPECT_EQ(testkit::ReadBytes(tmp / "P/" + c.source), source);
    }
}

// Renaming beside the sources with no text to insert would write every
// result over its source; a text with a "/" writes into another folder
// ("../" above the tree, over what is there), one with a null character
// to a name the system cuts short.
TEST(BatchRun, RenameWithoutAUsableTextIsRefused) {
    const std::string no_text = "Please enter the text to insert into the names of the modified images.";
    const std::string separator = "The text to insert into the names may not contain \"/\".";
    struct Case {
        std::string text;
        TFileOption file_option;
        bool before;
        std::string refusal;  // empty: the run completes
    };
    const Case cases[] = {
        {"", RenameBeside, true, no_text},
        {"", RenameBeside, false, no_text},
        {"../", RenameBeside, true, separator},
        {"/../../", RenameBeside, false, separator},
        {"sub/", RenameBeside, true, separator},
        {std::string("x\0", 2), RenameBeside, false,
         "The text to insert into the names may not contain a null character."},
        {"", Replace, true, ""},  // the text is not used there
        {"../", Replace, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' " + std::to_string(static_cast<int>(c.file_option)) +
                     (c.before ? " before" : " after"));
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp.path() / "P/a.jpg");
        runtest::WriteJpeg(tmp.path() / "P/sub/b.jpg", 2);
        // Where "../" before the name would have put the result of P/a.jpg.
        runtest::WriteJpeg(tmp.path() / "a.jpg", 3);
        const auto files = runtest::FilesBelow(tmp.path());
        const Bytes a = testkit::ReadBytes(tmp / "P/a.jpg"), outside = testkit::ReadBytes(tmp / "a.jpg");
        TBatchOptions o = Options(tmp / "P", c.file_option);
        o.InsertedText = c.text;
        o.InsertBefore = c.before;
        o.OutputFolder = tmp / "made";
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), c.refusal.empty() ? TRunOutcome::Completed : TRunOutcome::Refused);
        EXPECT_EQ(runtest::FilesBelow(tmp.path()), files);
        EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), outside);
        if (c.refusal.empty()) {
            EXPECT_EQ(testkit::ReadBytes(tmp / "P/a.jpg"), runtest::RotatedBytes(a, 270));
            continue;
        }
        EXPECT_EQ(rec.events, std::vector<std::string>{"info " + c.refusal});
        EXPECT_EQ(testkit::ReadBytes(tmp / "P/a.jpg"), a);
        EXPECT_FALSE(fs::exists(tmp.path() / "made"));
    }
}

TEST(RefusedSource, IsTheRootHoweverSpelt) {
    testkit::TempDir tmp;
    fs::create_directory_symlink("/", tmp.path() / "root-link");
    std::string up;  // from the working folder up past the root, where ".." stays
    for (int i = 0; i < 64; ++i) up += "../";
    const std::pair<std::string, bool> cases[] = {
        {"/", true},
        {"//", true},
        {"/.", true},
        {"/..", true},
        {"/tmp/..", true},
        {"///./", true},
        {up, true},
        {tmp / "root-link", true},
        {tmp / "root-link/tmp", false},
        {"/tmp", false},
        {tmp.path().string(), false},
        {"", false},
        {"/nowhere/..", false},
    };
    for (const auto& [source, refused] : cases) EXPECT_EQ(IsRefusedSource(source), refused) << source;
}

TEST(BatchRun, OtherFolderThatCannotBeMadeFailsAtTheFirstFile) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg");
    runtest::WriteText(tmp.path() / "file", "x");
    TBatchOptions o = Options(tmp / "P", OtherFolder);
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
    TBatchOptions o = Options(tmp / "P", OtherFolder);
    o.IncludeSubfolders = false;
    o.OutputFolder = tmp / "Out";
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "Out"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_FALSE(fs::exists(tmp.path() / "Out/sub"));
    EXPECT_EQ(testkit::ReadBytes(tmp / "P/sub/b.jpg"), b);
}

// The plan names each file's output, as the dry run prints it, and makes
// nothing: not even the other folder it names.
TEST(BatchPlan, NamesEveryOutputAndWritesNothing) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg", 1);
    runtest::WriteJpeg(tmp.path() / "P/sub/b.JPEG", 2);
    const std::string p = tmp / "P";
    struct Case {
        const char* name;
        TFileOption option;
        bool before;
        std::vector<std::string> outputs;  // of a.jpg and sub/b.JPEG
    };
    const Case cases[] = {
        {"replace", Replace, false, {p + "/a.jpg", p + "/sub/b.JPEG"}},
        {"before the name", RenameBeside, true, {p + "/x_a.jpg", p + "/sub/x_b.JPEG"}},
        {"before the extension", RenameBeside, false, {p + "/ax_.jpg", p + "/sub/bx_.JPEG"}},
        {"other folder", OtherFolder, false, {(tmp / "Out/a.jpg"), (tmp / "Out/sub/b.JPEG")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchOptions o = Options(p, c.option);
        o.InsertedText = "x_";
        o.InsertBefore = c.before;
        o.OutputFolder = tmp / "Out";
        const TPlan plan = Plan(o);
        EXPECT_EQ(plan.Refusal, "");
        ASSERT_TRUE(plan.Listed);
        std::map<std::string, std::string> named;
        for (std::size_t i = 0; i < plan.Outputs.size(); ++i) named[plan.Collected.FileList[i]] = plan.Outputs[i];
        EXPECT_EQ(named, (std::map<std::string, std::string>{{p + "/a.jpg", c.outputs[0]},
                                                             {p + "/sub/b.JPEG", c.outputs[1]}}));
        EXPECT_EQ(runtest::FilesBelow(tmp.path()), (std::vector<std::string>{"P/a.jpg", "P/sub/b.JPEG"}));
    }
}

// The second run would write a.jpg's result over the first run's result,
// which it also turns: its plan says so, and the run tells that and writes
// nothing.
TEST(BatchRun, SecondRenameRunOverTheFirstRunsResultsIsRefused) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    const TBatchOptions o = Options(tmp.path().string(), RenameBeside);
    Recorder first, second;
    EXPECT_EQ(runtest::MakeRun(first).Start(o), TRunOutcome::Completed);
    const std::string refusal = "The result of \"" + (tmp / "a.jpg") + "\" would be written over \"" +
                                (tmp / "rotated_a.jpg") +
                                "\", which this run also turns; choose another text or output folder.";
    EXPECT_EQ(Plan(o).Refusal, refusal);
    EXPECT_EQ(runtest::MakeRun(second).Start(o), TRunOutcome::Refused);
    EXPECT_NE(std::find(second.events.begin(), second.events.end(), "info " + refusal), second.events.end());
    EXPECT_EQ(runtest::FilesBelow(tmp.path()), (std::vector<std::string>{"a.jpg", "rotated_a.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), a);
    EXPECT_EQ(testkit::ReadBytes(tmp / "rotated_a.jpg"), runtest::RotatedBytes(a, 270));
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

TEST(BatchRun, ALinkToAPhotoIsLeftAndAPhotoWithTwoNamesIsTurnedOnceWhateverTheFileOption) {
    // The link is named and left, whichever the file system lists first.
    // Replacing, both names of a hard-linked photo are in the run, so it is
    // turned once and both names lead to the result; beside the sources or
    // elsewhere each name gets a result of its own.
    struct Case {
        TFileOption file_option;
        std::vector<std::string> results;  // below the results' folder
    };
    const Case cases[] = {
        {Replace, {"a.jpg", "twin.jpg"}},
        {RenameBeside, {"rotated_a.jpg", "rotated_twin.jpg"}},
        {OtherFolder, {"a.jpg", "twin.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.file_option));
        testkit::TempDir tmp;
        const fs::path src = tmp.path() / "src";
        runtest::WriteJpeg(src / "a.jpg", 1);
        fs::create_symlink(src / "a.jpg", src / "link.jpg");
        fs::create_directory(src / "sub");
        fs::create_directory_symlink(src, src / "sub" / "back");
        fs::create_hard_link(src / "a.jpg", src / "twin.jpg");
        const Bytes a = testkit::ReadBytes(src / "a.jpg");
        TBatchOptions o = Options(src.string(), c.file_option);
        o.OutputFolder = tmp / "out";
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
        auto sources = rec.Sources();
        std::sort(sources.begin(), sources.end());
        if (c.file_option == Replace) {
            ASSERT_EQ(sources.size(), 2u);
            EXPECT_EQ(std::count(sources.begin(), sources.end(), src / "link.jpg"), 1);
            EXPECT_TRUE(fs::equivalent(src / "a.jpg", src / "twin.jpg"));
        } else {
            EXPECT_EQ(sources, (std::vector<std::string>{src / "a.jpg", src / "link.jpg", src / "twin.jpg"}));
        }
        const auto infos = std::count_if(rec.events.begin(), rec.events.end(),
                                         [](const std::string& e) { return e.rfind("info ", 0) == 0; });
        EXPECT_EQ(infos, 1);
        EXPECT_NE(std::find(rec.events.begin(), rec.events.end(),
                            "info Left \"" + (src / "link.jpg").string() +
                                "\": it is a symbolic link; the file it names is not turned."),
                  rec.events.end());
        const fs::path results = c.file_option == OtherFolder ? tmp.path() / "out" : src;
        for (const auto& r : c.results) EXPECT_EQ(testkit::ReadBytes(results / r), runtest::RotatedBytes(a, 270)) << r;
        EXPECT_TRUE(fs::is_symlink(src / "link.jpg"));
        if (c.file_option != Replace) {
            EXPECT_EQ(testkit::ReadBytes(src / "a.jpg"), a);
        }
    }
}

// The folders of the part of the tree the run reads that cannot be read are
// reported once each, with the progress shown, and the run ends with
// messages; the photos that can be read are turned.
TEST(BatchRun, FolderThatCannotBeReadIsReported) {
    struct Case {
        const char* name;
        bool subfolders;
        const char* removed_at_first_pump;  // below P
        const char* locked;                 // below P: a folder of mode 000
        bool with_photo;                    // P/a.jpg
        std::vector<std::string> infos;     // "%P" the source folder
        TRunOutcome outcome;
    };
    const Case cases[] = {
        {"removed between listing and reading",
         true,
         "gone",
         nullptr,
         true,
         {"Cannot read folder \"%P/gone\". No such file or directory"},
         TRunOutcome::CompletedWithMessages},
        {"no permission",
         true,
         nullptr,
         "locked",
         true,
         {"Cannot read folder \"%P/locked\". Permission denied"},
         TRunOutcome::CompletedWithMessages},
        {"not read with subfolders clear", false, "gone", nullptr, true, {}, TRunOutcome::Completed},
        {"and no photo found",
         true,
         "gone",
         nullptr,
         false,
         {"Cannot read folder \"%P/gone\". No such file or directory", "No JPEG files found in \"%P\"."},
         TRunOutcome::CompletedWithMessages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        const std::string p = tmp / "P";
        fs::create_directories(p + "/gone");
        if (c.with_photo) runtest::WriteJpeg(p + "/a.jpg");
        if (c.locked) runtest::WriteJpeg(p + "/" + c.locked + "/x.jpg");
        testkit::GiveToNobody(tmp.path());
        if (c.locked) fs::permissions(p + "/" + c.locked, fs::perms::none);
        // As nobody, who owns the tree: root would read a folder of mode 000.
        testkit::AsNobody([&] {
            TBatchOptions o = Options(p, OtherFolder);
            o.IncludeSubfolders = c.subfolders;
            o.OutputFolder = tmp / "out";
            Recorder rec;
            bool removed = false;
            rec.on_pump = [&] {
                if (c.removed_at_first_pump && !removed)
                    removed = fs::remove_all(p + "/" + c.removed_at_first_pump) > 0;
            };
            EXPECT_EQ(runtest::MakeRun(rec).Start(o), c.outcome);
            std::vector<std::string> infos, expected;
            for (const auto& e : rec.events)
                if (e.rfind("info ", 0) == 0) infos.push_back(e.substr(5));
            for (std::string e : c.infos) expected.push_back(e.replace(e.find("%P"), 2, p));
            EXPECT_EQ(infos, expected);
            if (!c.with_photo) return;
            EXPECT_EQ(runtest::FilesBelow(tmp.path() / "out"), std::vector<std::string>{"a.jpg"});
            if (!c.infos.empty()) {
                // Shown with the progress, before the first file.
                const auto events = rec.FromProgress();
                ASSERT_GE(events.size(), 4u);
                EXPECT_EQ(events[3], "info " + expected[0]);
                EXPECT_EQ(events.back(), "end completed");
            }
        });
    }
}

// A photo whose full path is longer than the system's limit is found; it
// cannot be read by that path, so it is reported by name, also when dates
// are kept, and the run goes on.
TEST(BatchRun, APhotoBelowThePathLimitIsReportedByName) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "P/a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "P/a.jpg");
    runtest::DeepTree deep(tmp / "P");
    ASSERT_TRUE(deep.made());
    TBatchOptions o = Options(tmp / "P", Replace);
    o.KeepDates = true;
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "info Error in reading file \"" + deep.photo + "\"."),
              rec.events.end());
    EXPECT_EQ(rec.events.back(), "end completed");
    EXPECT_EQ(testkit::ReadBytes(tmp / "P/a.jpg"), runtest::RotatedBytes(a, 270));
}

TEST(BatchRun, NoFileOptionWritesNothing) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "a.jpg");
    const Bytes a = testkit::ReadBytes(tmp / "a.jpg");
    Recorder rec;
    EXPECT_THROW(runtest::MakeRun(rec).Start(Options(tmp.path().string(), None)), EFCreateError);
    EXPECT_EQ(runtest::FilesBelow(tmp.path()), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "a.jpg"), a);
}

TEST(BatchRun, PhotoThatCannotBeTurnedWholeIsToldOfAndTheLaterOnesAreStillTurned) {
    struct Case {
        const char* what;
        Bytes (*spoil)(Bytes photo);
        const char* told;  // what the run says of it, %s standing for its path
        bool written;
        TRunOutcome outcome;
    };
    const Case cases[] = {
        {"pixels libjpeg cannot decode",
         [](Bytes b) {
             // A second frame header where the scan data begins.
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(testkit::ScanDataOffset(b)), {0xFF, 0xC0});
             return b;
         },
         "info Error in reading file \"%s\".", false, TRunOutcome::CompletedWithMessages},
        {"data that ends early",
         [](Bytes b) {
             // Half the scan data kept.
             const std::size_t scan = testkit::ScanDataOffset(b);
             b.resize(scan + (b.size() - scan) / 2);
             return b;
         },
         "warning Data of \"%s\" ends early; the missing part is filled in.", true,
         TRunOutcome::CompletedWithMessages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir tmp;
        std::map<std::string, Bytes> before;
        for (unsigned i = 1; i <= 3; ++i) {
            const std::string path = tmp / ("f" + std::to_string(i) + ".jpg");
            runtest::WriteJpeg(path, i);
            before[path] = testkit::ReadBytes(path);
        }
        const std::string spoilt = tmp / "f2.jpg";
        before[spoilt] = c.spoil(before[spoilt]);
        testkit::WriteBytes(spoilt, before[spoilt]);
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp.path().string())), c.outcome);
        // Written or not, the photo told of is reported, in the run's own count.
        EXPECT_EQ(rec.end.Tally.Summary(false), "2 turned, 1 reported, 0 left.");
        EXPECT_FALSE(rec.end.Clean);

        const auto sources = rec.Sources();
        ASSERT_EQ(sources.size(), 3u);
        std::string told = c.told;
        told.replace(told.find("%s"), 2, spoilt);
        const auto events = rec.FromProgress();
        const auto at = std::find(events.begin(), events.end(), told);
        ASSERT_NE(at, events.end());
        EXPECT_EQ((at + 1)->rfind("after " + spoilt, 0), 0u);
        for (const std::string& source : sources) {
            const bool turned = source != spoilt || c.written;
            EXPECT_EQ(testkit::ReadBytes(source), turned ? runtest::RotatedBytes(before[source], 270) : before[source])
                << source;
        }
    }
}

TEST(BatchRun, AStopEndsTheRunBeforeTheNextFile) {
    // The tree lists 8 entries ("." and ".." twice, the subfolder, three
    // files), each followed by a question; then one once the files are
    // collected, then one before each file.
    struct Case {
        int yes_at;  // the question answered yes
        TFileOption file_option;
        std::size_t turned;
    };
    using enum TFileOption;
    const Case cases[] = {{1, Replace, 0},  {1, OtherFolder, 0}, {9, OtherFolder, 0},
                          {10, Replace, 0}, {11, Replace, 1},    {12, OtherFolder, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "yes at " << c.yes_at << ", file option "
                                        << static_cast<int>(c.file_option));
        testkit::TempDir tmp;
        std::map<std::string, Bytes> before;
        for (unsigned i = 1; i <= 3; ++i) {
            const std::string name = "sub/f" + std::to_string(i) + ".jpg";
            runtest::WriteJpeg(tmp.path() / "src" / name, i);
            before[name] = testkit::ReadBytes(tmp / ("src/" + name));
        }
        TBatchOptions o = Options(tmp / "src", c.file_option);
        o.OutputFolder = tmp / "out";
        o.Jobs = 1;  // no file in work ahead of the one taken: the stop is exact
        Recorder rec;
        int asked = 0;
        rec.stop = [&] { return ++asked >= c.yes_at; };
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Interrupted);

        EXPECT_EQ(asked, c.yes_at);
        EXPECT_EQ(rec.events.back(), "end");
        EXPECT_EQ(rec.pumps, std::min(c.yes_at, 8) + 2 * static_cast<int>(c.turned) + (c.yes_at >= 10 ? 1 : 0));
        EXPECT_EQ(rec.FromProgress().empty(), c.yes_at < 10);
        const auto sources = rec.Sources();
        ASSERT_EQ(sources.size(), c.turned);
        // Exactly the files the run went through were written, nothing else.
        std::vector<std::string> written;
        for (const auto& [name, bytes] : before) {
            if (c.file_option == TFileOption::Replace && testkit::ReadBytes(tmp / ("src/" + name)) != bytes)
                written.push_back(name);
            if (c.file_option == TFileOption::OtherFolder && fs::exists(tmp.path() / "out" / name))
                written.push_back(name);
        }
        std::vector<std::string> went_through;
        for (const auto& s : sources) went_through.push_back(fs::relative(s, tmp.path() / "src").string());
        std::sort(went_through.begin(), went_through.end());
        EXPECT_EQ(written, went_through);
        if (c.file_option == TFileOption::OtherFolder) {
            EXPECT_EQ(fs::exists(tmp.path() / "out/sub"), c.yes_at >= 10);
        }
        EXPECT_FALSE(TBatchRun::Running());
    }
}

// With photos turned ahead on worker threads, a stop throws none of them
// away: each file the workers had started is written in full and told as
// any other, no later one is started, and the rest stay as they were.
TEST(BatchRun, AStopFinishesThePhotosInWork) {
    constexpr int kPhotos = 12;
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(testing::Message() << jobs << " jobs");
        testkit::TempDir tmp;
        std::vector<Bytes> before;
        for (int i = 0; i < kPhotos; ++i) {
            runtest::WriteJpeg(tmp / ("src/p" + std::to_string(i) + ".jpg"), static_cast<unsigned>(i + 1));
            before.push_back(testkit::ReadBytes(tmp / ("src/p" + std::to_string(i) + ".jpg")));
        }
        TBatchOptions o = Options(tmp / "src");
        o.Jobs = jobs;
        Recorder rec;
        int after = 0;
        rec.on_pump = [&] {
            if (rec.events.size() >= 2 && rec.events[rec.events.size() - 2].rfind("after ", 0) == 0) ++after;
        };
        rec.stop = [&] { return after >= 2; };
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Interrupted);

        const std::vector<std::string> sources = rec.Sources();
        ASSERT_GE(sources.size(), 2u);
        // A worker starts no more files than there are jobs beyond the one taken.
        EXPECT_LE(sources.size(), 2u + static_cast<unsigned>(jobs));
        if (jobs == 1) {
            EXPECT_EQ(sources.size(), 2u);
        }
        int turned = 0;
        for (int i = 0; i < kPhotos; ++i) {
            const std::string path = tmp / ("src/p" + std::to_string(i) + ".jpg");
            const bool went_through = std::find(sources.begin(), sources.end(), path) != sources.end();
            EXPECT_EQ(testkit::ReadBytes(path), went_through ? runtest::RotatedBytes(before[i], 270) : before[i])
                << path;
            turned += went_through;
        }
        EXPECT_EQ(turned, static_cast<int>(sources.size()));
        EXPECT_EQ(rec.events.back(), "end");
    }
}

}  // namespace

namespace {

// All that can be seen of a run: the calls it made (the pauses while it
// waits for a worker aside), how it ended, and every file of the tree
// afterwards with its bytes and modification time. Paths are given below
// the tree's root, so that runs in different folders compare.
struct SeenRun {
    std::vector<std::string> events;
    std::string ended;
    std::map<std::string, std::pair<Bytes, long long>> files;
    int threads_left = 0;  // threads of the process beyond those before the run

    bool operator==(const SeenRun&) const = default;
};

std::string Relative(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<tree>");
    return text;
}

// A tree of photos of several sizes in three folders, with a photo that
// cannot be decoded, one whose data ends early, an empty one, a name that
// leads nowhere, and a second hard link to a photo; every date fixed.
void MakeMixedTree(const fs::path& src) {
    for (unsigned i = 1; i <= 9; ++i) {
        const char* folder = i % 3 == 0 ? "" : i % 3 == 1 ? "sub/" : "sub/deeper/";
        // Sizes apart, so that the workers finish out of order.
        runtest::WriteJpeg(src / (std::string(folder) + "p" + std::to_string(i) + ".jpg"), i, 40 + 60 * (i % 4),
                           24 + 40 * (i % 3));
    }
    runtest::WriteText(src / "sub/broken.jpg", "not a picture");
    Bytes cut = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48, 20));
    cut.resize(testkit::ScanDataOffset(cut) + 40);
    testkit::WriteBytes(src / "sub/cut.jpg", cut);
    runtest::WriteText(src / "empty.jpg", "");
    fs::create_symlink(src / "gone.jpg", src / "sub/nowhere.jpg");
    fs::create_hard_link(src / "p3.jpg", src / "sub/deeper/also_p3.jpg");
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file()) {
            const auto day = static_cast<time_t>(1500000000 + 86400 * e.path().filename().string().size());
            const timespec times[2] = {{day, 0}, {day, 0}};
            utimensat(AT_FDCWD, e.path().c_str(), times, 0);
        }
}

SeenRun RunWithJobs(const testkit::TempDir& tmp, TBatchOptions o, int jobs, bool with_dates) {
    o.Jobs = jobs;
    Recorder rec;
    SeenRun seen;
    const int threads_before = testkit::ThreadCount();
    try {
        seen.ended = "outcome " + std::to_string(static_cast<int>(runtest::MakeRun(rec).Start(o)));
    } catch (const std::exception& e) {
        seen.ended = std::string("thrown ") + e.what();
    }
    seen.threads_left = testkit::ThreadCountSettlesAt(threads_before) ? 0 : testkit::ThreadCount() - threads_before;
    for (const auto& e : rec.events) seen.events.push_back(Relative(e, tmp.path().string()));
    seen.ended = Relative(seen.ended, tmp.path().string());
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        if (e.is_regular_file()) {
            struct stat st;
            stat(e.path().c_str(), &st);
            seen.files[fs::relative(e.path(), tmp.path()).string()] = {testkit::ReadBytes(e.path()),
                                                                       with_dates ? st.st_mtime : 0};
        }
    return seen;
}

// Turning several photos at once changes nothing that can be seen: the same
// calls in the same order, the same bytes and dates written, and a run that
// ends on an error ends at the same file with the same files written.
TEST(BatchRun, EveryNumberOfJobsGivesTheSameRun) {
    struct Case {
        const char* what;
        TFileOption option;
        bool keep_dates;
        bool (*spoil)(const fs::path& tmp);  // what ends the run, if anything; false where the system cannot
    };
    const Case cases[] = {
        {"over the sources", Replace, true, nullptr},
        {"beside the sources", RenameBeside, true, nullptr},
        {"into another folder", OtherFolder, false, nullptr},
        {"a result that cannot be created", RenameBeside, false,
         [](const fs::path& tmp) { return fs::create_directory(tmp / "src/sub/rotated_p4.jpg"); }},
        {"a date the capture refuses", Replace, true,
         [](const fs::path& tmp) {
             // Far beyond any year a date text can carry; file systems that
             // keep so late a date are rare (tmpfs does).
             const std::string photo = tmp / "src/sub/p7.jpg";
             const timespec times[2] = {{0, UTIME_OMIT}, {400000000000, 0}};
             struct stat st;
             return utimensat(AT_FDCWD, photo.c_str(), times, 0) == 0 && stat(photo.c_str(), &st) == 0 &&
                    st.st_mtime == times[1].tv_sec;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SeenRun> one_at_a_time;
        for (const int jobs : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << jobs << " jobs");
            testkit::TempDir tmp(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path());
            MakeMixedTree(tmp.path() / "src");
            if (c.spoil && !c.spoil(tmp.path())) {
                std::printf("[  SKIPPED ] %s: this file system cannot show it\n", c.what);
                break;
            }
            TBatchOptions o = Options(tmp / "src", c.option);
            o.KeepDates = c.keep_dates;
            o.OutputFolder = tmp / "out";
            const SeenRun seen = RunWithJobs(tmp, o, jobs, c.keep_dates);
            if (!one_at_a_time) {
                one_at_a_time = seen;
                // The cases do what they say.
                const auto& e = seen.events;
                if (!c.spoil) {
                    EXPECT_NE(
                        std::find(e.begin(), e.end(), "info Error in reading file \"<tree>/src/sub/broken.jpg\"."),
                        e.end());
                }
                EXPECT_EQ(seen.ended.rfind(c.spoil ? "thrown " : "outcome ", 0), 0u) << seen.ended;
                // Both names of the hard-linked photo are in the run: turned
                // once, still one file.
                if (c.option == Replace && !c.spoil) {
                    EXPECT_TRUE(fs::equivalent(tmp / "src/p3.jpg", tmp / "src/sub/deeper/also_p3.jpg"));
                }
                continue;
            }
            EXPECT_EQ(seen.threads_left, 0);
            EXPECT_EQ(seen.ended, one_at_a_time->ended);
            EXPECT_EQ(seen.events, one_at_a_time->events);
            EXPECT_TRUE(seen.files == one_at_a_time->files);
        }
    }
}

}  // namespace
