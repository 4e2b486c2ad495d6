// SPDX-License-Identifier: GPL-3.0-or-later
// A run's tally as the run feeds it, from what each photo's turn and write
// came to: the counts, the files that need a look, the groups of a long
// list, and the words the progress window ends with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "batch/tally.h"
#include "batch/words.h"

using tolvenor::RunEndText;
using tolvenor::TReason;
using tolvenor::TRunTally;

namespace {

// One file of a run and what was told of it.
struct File {
    std::string name;
    std::vector<std::pair<TReason, std::string>> told;
};

TRunTally Tallied(const std::vector<File>& files, int total, bool stopped, bool lossless = false) {
    TRunTally tally(lossless);
    tally.Begin(total);
    tally.Tell(TReason::TemporaryRemoved, "Removed \"/p/.tolvenor-1\", left by a run that was stopped.");
    for (const File& file : files) {
        tally.BeforeFile(file.name);
        for (const auto& [reason, text] : file.told) tally.Tell(reason, text);
        tally.AfterFile();
    }
    if (stopped) tally.Stop();
    return tally;
}

const std::vector<File> kFiles = {
    {"/p/a.jpg", {}},
    {"/p/b.jpg", {{TReason::NotJpeg, "Error in reading file \"/p/b.jpg\"."}}},
    {"/p/c.jpg",
     {{TReason::Reencoded, "Re-encoded \"/p/c.jpg\": a free angle."},
      {TReason::MetadataLeftOut, "Metadata left out of \"/p/c.jpg\": XMP."}}},
    {"/p/d.jpg", {{TReason::EndedEarly, "Data of \"/p/d.jpg\" ends early; the missing part is filled in."}}},
};

TEST(RunTally, EachFileCountsByWhatItsMessagesAreAbout) {
    const TRunTally tally = Tallied(kFiles, 6, false);
    const tolvenor::TTallyCounts counts = tally.Counts();
    EXPECT_EQ(counts.Turned, 2);  // a, and c with its notes
    EXPECT_EQ(counts.WithNote, 1);
    EXPECT_EQ(counts.Reencoded, 1);
    EXPECT_EQ(counts.Reported, 2);  // b not written, d written with a warning
    EXPECT_EQ(counts.Left, 2);
    EXPECT_TRUE(tally.AnyReported());
    EXPECT_EQ(tally.AboutTheRun(), 1);
    ASSERT_EQ(tally.Entries().size(), 5u);
    EXPECT_EQ(tally.Entries()[0].File, "");
    EXPECT_EQ(tally.Entries()[3].File, "/p/c.jpg");
    EXPECT_EQ(tally.Entries()[4].Kind, tolvenor::TTallyEntry::TKind::Warning);
    EXPECT_EQ(tally.Summary(false), "2 turned, 2 reported, 2 left.");
    EXPECT_EQ(Tallied(kFiles, 6, true, true).Summary(true),
              "Interrupted: 1 turned losslessly, 1 re-encoded, 2 reported, 2 left.");
    // Notes alone, of files or of the run, report nothing.
    EXPECT_FALSE(Tallied({kFiles[0], kFiles[2]}, 2, false).AnyReported());
}

// The re-encoded photos are those told of as re-encoded, whatever a note's
// text says; a file's texts are kept for its journal line.
TEST(RunTally, ReencodedPhotosAreKnownByTheirReasonNotTheirWords) {
    TRunTally tally(true);
    tally.Begin(2);
    tally.BeforeFile("/p/Re-encoded \"a.jpg");
    tally.Tell(TReason::MetadataLeftOut, "Re-encoded \"a.jpg: the EXIF block, which cannot be read.");
    EXPECT_EQ(tally.TextsOfFile(),
              std::vector<std::string>{"Re-encoded \"a.jpg: the EXIF block, which cannot be read."});
    tally.AfterFile();
    tally.BeforeFile("/p/b.jpg");
    tally.Tell(TReason::Reencoded, "Turned the usual way.");
    tally.AfterFile();
    EXPECT_EQ(tally.Reencoded(), 1);
    EXPECT_EQ(tally.WithNote(), 2);
    EXPECT_EQ(tally.Summary(false), "1 turned losslessly, 1 re-encoded, 0 reported, 0 left.");
}

// The end line counts what the counts show: the files reported and those
// turned with a note, then the messages about the run.
TEST(RunTally, TheEndSaysDoneOnlyWithNothingToLookAtAndAgreesWithTheCounts) {
    struct Case {
        const char* what;
        std::vector<File> files;
        int total;
        bool stopped;
        bool completed;
        std::string end;
    };
    // Every run below also removed a stale temporary file: a message about the run.
    const Case cases[] = {
        {"only the note outside the files",
         {kFiles[0]},
         1,
         false,
         true,
         "1 message needs a look: see the list below."},
        {"a file reported", {kFiles[1]}, 1, false, true, "1 file and 1 other message need a look: see the list below."},
        {"reported, with a note and warned of",
         kFiles,
         4,
         false,
         true,
         "3 files and 1 other message need a look: see the list below."},
        {"stopped",
         {kFiles[0], kFiles[0]},
         5,
         true,
         false,
         "Stopped: 2 turned, 3 left untouched. 1 message needs a look: see the list below."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunEndText(Tallied(c.files, c.total, c.stopped), c.completed), c.end);
    }
    TRunTally clean;
    clean.Begin(2);
    clean.BeforeFile("/p/a.jpg");
    clean.AfterFile();
    clean.BeforeFile("/p/c.jpg");
    clean.Tell(TReason::Reencoded, "Re-encoded \"/p/c.jpg\": a free angle.");
    clean.AfterFile();
    EXPECT_EQ(RunEndText(clean, true), "1 file needs a look: see the list below.");
    TRunTally done;
    done.Begin(1);
    done.BeforeFile("/p/a.jpg");
    done.AfterFile();
    EXPECT_EQ(RunEndText(done, true), "Done.");
    done.Stop();
    EXPECT_EQ(RunEndText(done, false), "Stopped: 1 turned, 0 left untouched.");
}

// A long list is grouped by reason, each group headed by the number of its
// files (a file told of twice for one reason counts once), every message
// still listed below it.
TEST(RunTally, ALongListGroupsItsFilesByReason) {
    std::vector<tolvenor::TTallyEntry> entries;
    TRunTally tally;
    tally.Begin(503);
    tally.Tell(TReason::FolderUnreadable, "Cannot read folder \"/p/x\". Permission denied");
    for (int i = 0; i < 500; ++i) {
        const std::string name = "/p/" + std::to_string(i) + ".jpg";
        tally.BeforeFile(name);
        tally.Tell(TReason::NotJpeg, "Error in reading file \"" + name + "\".");
        tally.AfterFile();
    }
    tally.BeforeFile("/p/m.jpg");
    tally.Tell(TReason::MetadataLeftOut, "Metadata left out of \"/p/m.jpg\": the EXIF block.");
    tally.Tell(TReason::MetadataLeftOut, "Metadata left out of \"/p/m.jpg\": the XMP packet.");
    tally.AfterFile();
    const std::vector<tolvenor::TTallyGroup> groups = tolvenor::GroupedEntries(tally.Entries());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].Heading, "500 files are not JPEG pictures");
    ASSERT_EQ(groups[0].Texts.size(), 500u);
    EXPECT_EQ(groups[0].Texts[499], "Error in reading file \"/p/499.jpg\".");
    EXPECT_EQ(groups[1].Heading, "1 file lost metadata that cannot be read");
    EXPECT_EQ(groups[1].Texts.size(), 2u);
    EXPECT_EQ(groups[2].Heading, "1 folder cannot be read");
    EXPECT_EQ(tolvenor::GroupHeading(TReason::NotJpeg, 1), "1 file is not a JPEG picture");
}

TEST(NoJpegFilesMessage, NamesThePhotosBelowOnlyWithAChoiceToTakeThem) {
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p"), "No JPEG files found in \"/p\".");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 3), "No JPEG files found in \"/p\".");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 1, "-R"),
              "No JPEG files found in \"/p\". Its subfolders hold 1 JPEG file; -R would take them in.");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 0, "-R"), "No JPEG files found in \"/p\".");
}

}  // namespace
