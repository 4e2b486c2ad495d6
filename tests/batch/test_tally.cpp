// SPDX-License-Identifier: GPL-3.0-or-later
// A run's tally as both front ends read it: the counts, the files that need
// a look, and the words the progress window ends with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/tally.h"
#include "batch/words.h"

using tolvenor::RunEndText;
using tolvenor::TRunTally;

namespace {

// One file of a run and what was said about it.
struct File {
    std::string name;
    std::vector<std::string> said;  // "info ...", "warning ...", "note ..."
};

TRunTally Tallied(const std::vector<File>& files, int total, bool stopped, bool lossless = false) {
    TRunTally tally(lossless);
    tally.Begin(total);
    tally.Note("Removed \"/p/.tolvenor-1\", left by a run that was stopped.");  // outside any file
    for (const File& file : files) {
        tally.BeforeFile(file.name);
        for (const std::string& line : file.said) {
            const std::string text = line.substr(line.find(' ') + 1);
            if (line.starts_with("info ")) tally.Information(text);
            if (line.starts_with("warning ")) tally.Warning(text);
            if (line.starts_with("note ")) tally.Note(text);
        }
        tally.AfterFile();
    }
    if (stopped) tally.Stop();
    return tally;
}

TEST(RunTally, CountsTheFilesAndTheLooksTheyNeed) {
    const std::vector<File> files = {
        {"/p/a.jpg", {}},
        {"/p/b.jpg", {"info Error in reading file \"/p/b.jpg\"."}},
        {"/p/c.jpg", {"note Re-encoded \"/p/c.jpg\": a free angle.", "note Metadata left out of \"/p/c.jpg\": XMP."}},
        {"/p/d.jpg", {"warning Data of \"/p/d.jpg\" ends early; the missing part is filled in."}},
    };
    const TRunTally tally = Tallied(files, 6, false);
    EXPECT_EQ(tally.Turned(), 2);
    EXPECT_EQ(tally.Reencoded(), 1);
    EXPECT_EQ(tally.Reported(), 2);
    EXPECT_EQ(tally.Left(), 2);
    EXPECT_EQ(tally.Warnings(), 1);
    // Three files and the note about no file; c.jpg's two notes are one look.
    EXPECT_EQ(tally.NeedingALook(), 4);
    ASSERT_EQ(tally.Entries().size(), 5u);
    EXPECT_EQ(tally.Entries()[0].File, "");
    EXPECT_EQ(tally.Entries()[3].File, "/p/c.jpg");
    EXPECT_EQ(tally.Summary(false), "2 turned, 2 reported, 2 left.");
    EXPECT_EQ(Tallied(files, 6, true, true).Summary(true),
              "Interrupted: 1 turned losslessly, 1 re-encoded, 2 reported, 2 left.");
}

TEST(RunTally, TheEndSaysDoneOnlyWithNothingToLookAt) {
    struct Case {
        const char* what;
        std::vector<File> files;
        int total;
        bool stopped;
        bool completed;
        std::string end;
    };
    // Every run below also removed a stale temporary file: one look more.
    const Case cases[] = {
        {"only the note outside the files",
         {{"/p/a.jpg", {}}},
         1,
         false,
         true,
         "1 file needs a look: see the list below."},
        {"a file reported",
         {{"/p/a.jpg", {"info Error in reading file \"/p/a.jpg\"."}}},
         1,
         false,
         true,
         "2 files need a look: see the list below."},
        {"stopped",
         {{"/p/a.jpg", {}}, {"/p/b.jpg", {}}},
         5,
         true,
         false,
         "Stopped: 2 turned, 3 left untouched. 1 file needs a look: see the list below."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunEndText(Tallied(c.files, c.total, c.stopped), c.completed), c.end);
    }
    TRunTally clean;
    clean.Begin(1);
    clean.BeforeFile("/p/a.jpg");
    clean.AfterFile();
    EXPECT_EQ(RunEndText(clean, true), "Done.");
    clean.Stop();
    EXPECT_EQ(RunEndText(clean, false), "Stopped: 1 turned, 0 left untouched.");
}

TEST(NoJpegFilesMessage, NamesThePhotosBelowOnlyWithAChoiceToTakeThem) {
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p"), "No JPEG files found in \"/p\".");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 3), "No JPEG files found in \"/p\".");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 1, "-R"),
              "No JPEG files found in \"/p\". Its subfolders hold 1 JPEG file; -R would take them in.");
    EXPECT_EQ(tolvenor::NoJpegFilesMessage("/p", 0, "-R"), "No JPEG files found in \"/p\".");
}

}  // namespace
