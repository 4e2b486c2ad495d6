// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "batch/words.h"
#include "cli/terminal.h"

using namespace tolvenor;
using namespace tolvenor::cli;

namespace {

TEST(Escaped, ControlBytesAndBrokenUtf8BecomeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/photos/2024/img_0001.jpg", "/photos/2024/img_0001.jpg"},
        {"two\nlines.jpg", "two\\nlines.jpg"},
        {"\a\b\t\v\f\r", "\\a\\b\\t\\v\\f\\r"},
        {"\033[31mred\033[0m", "\\033[31mred\\033[0m"},
        {std::string("\x00\x01\x1f\x7f", 4), "\\000\\001\\037\\177"},
        {"back\\slash", "back\\\\slash"},
        // Valid UTF-8 of two, three and four bytes, and U+00A0, stays.
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x99\x82 \xc2\xa0",
         "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x99\x82 \xc2\xa0"},
        // C1 controls in UTF-8: 8-bit CSI and NEL.
        {"\xc2\x9b"
         "2J\xc2\x85",
         "\\302\\2332J\\302\\205"},
        {"\xff\xfe", "\\377\\376"},
        {"stray\x80", "stray\\200"},
        {"cut \xc3", "cut \\303"},
        {"cut \xe2\x82x", "cut \\342\\202x"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\300\\257 \\340\\200\\257"},
        {"surrogate \xed\xa0\x80", "surrogate \\355\\240\\200"},
        {"beyond \xf4\x90\x80\x80", "beyond \\364\\220\\200\\200"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Escaped(text), expected);
}

// A terminal observer writing into memory.
class Screen {
public:
    Screen(bool progress = false, const volatile std::sig_atomic_t* stop = nullptr)
        : file_(open_memstream(&buffer_, &size_)), observer(file_, progress, 80, stop) {}
    ~Screen() {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::string Text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;

public:
    TTerminalObserver observer;
};

// A run as it talks to its front end: its tally counts, the observer is
// told, files named "/p/1.jpg" on.
struct TalkingRun {
    TTerminalObserver& o;
    TRunTally tally;
    TalkingRun(TTerminalObserver& observer, int total, bool lossless = false) : o(observer), tally(lossless) {
        tally.Begin(total);
        o.BeginProgress(total);
    }
    void Tell(TReason reason, const std::string& text) { TellingBox(o)(tally.Tell(reason, text).Reason, text); }
    void Before(int n, const std::string& name = {}) {
        const std::string file = name.empty() ? "/p/" + std::to_string(n + 1) + ".jpg" : name;
        tally.BeforeFile(file);
        o.BeforeFile({file, tally.Total(), n, tally.Total() - n, n});
    }
    void File(int n, const std::function<void()>& during = {}) {
        Before(n);
        if (during) during();
        tally.AfterFile();
        o.AfterFile({tally.Current(), tally.Total(), n + 1, tally.Total() - n - 1, n + 1});
    }
    void Finished(bool completed) {
        TRunEnd end;
        end.Completed = completed;
        end.Tally = tally;
        o.RunFinished(end);
    }
};

TEST(TerminalObserver, EveryMessageIsALineAndTheLastOneCounts) {
    for (const bool progress : {false, true}) {
        SCOPED_TRACE(progress ? "progress line" : "no progress line");
        Screen screen(progress);
        TTerminalObserver& o = screen.observer;
        TalkingRun run(o, 4);
        run.File(0);
        run.File(1, [&] { run.Tell(TReason::NotJpeg, "Error in reading file \"/p/2.jpg\"."); });
        run.File(2, [&] {
            run.Tell(TReason::EndedEarly, "Data of \"/p/3.jpg\" ends early; the missing part is filled in.");
            run.Tell(TReason::EndedEarly, "a second warning for the same file");
        });
        run.File(3);
        run.Finished(true);
        o.ShowSummary(false);
        const std::string text = screen.Text();
        for (const char* line :
             {"Error in reading file \"/p/2.jpg\".\n",
              "Data of \"/p/3.jpg\" ends early; the missing part is filled in.\n", "\n2 turned, 2 reported, 0 left.\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        EXPECT_TRUE(text.ends_with("\n2 turned, 2 reported, 0 left.\n")) << text;
        if (!progress) {
            EXPECT_EQ(text,
                      "Error in reading file \"/p/2.jpg\".\n"
                      "Data of \"/p/3.jpg\" ends early; the missing part is filled in.\n"
                      "a second warning for the same file\n"
                      "2 turned, 2 reported, 0 left.\n");
        }
    }
}

// A note tells how a written file went: a line of its own, never a message.
// The run's tally counts a re-encoded file apart from the lossless turns in
// a lossless run and with them otherwise; any other note leaves it turned.
TEST(TerminalObserver, NotesAreCountedAsReencodedInALosslessRun) {
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless run" : "usual run");
        Screen screen;
        TalkingRun run(screen.observer, 5, lossless);
        run.File(0);
        run.File(1, [&] {
            run.Tell(TReason::Reencoded, "Re-encoded \"/p/2.jpg\": a turn by 37 degrees is no quarter or half turn.");
        });
        run.File(2, [&] {
            run.Tell(TReason::Reencoded, "Re-encoded \"/p/3.jpg\": why.");
            run.Tell(TReason::EndedEarly, "Data of \"/p/3.jpg\" ends early; the missing part is filled in.");
        });
        run.File(3, [&] { run.Tell(TReason::Reencoded, "Re-encoded \"/p\n4.jpg\": why."); });
        run.File(4, [&] {
            run.Tell(TReason::MetadataLeftOut, "Metadata left out of \"/p/5.jpg\": the EXIF block, which cannot be read.");
        });
        run.Finished(true);
        screen.observer.ShowSummary(false);
        EXPECT_EQ(screen.Text(),
                  std::string("Re-encoded \"/p/2.jpg\": a turn by 37 degrees is no quarter or half turn.\n"
                              "Re-encoded \"/p/3.jpg\": why.\n"
                              "Data of \"/p/3.jpg\" ends early; the missing part is filled in.\n"
                              "Re-encoded \"/p\\n4.jpg\": why.\n"
                              "Metadata left out of \"/p/5.jpg\": the EXIF block, which cannot be read.\n") +
                      (lossless ? "2 turned losslessly, 2 re-encoded, 1 reported, 0 left.\n"
                                : "4 turned, 1 reported, 0 left.\n"));
    }
    EXPECT_EQ(SummaryLine(3, 0, 2, true, 4), "Interrupted: 3 turned losslessly, 4 re-encoded, 0 reported, 2 left.");
}

TEST(TerminalObserver, AnErrorNamesTheFileTheRunWasAt) {
    struct Case {
        const char* name;
        std::string error;
        int files_done;  // before the failing one, of 5
        std::string expected;
    };
    const Case cases[] = {
        {"libjpeg code", "JPEG error #53", 2,
         "Error at file \"/p/3.jpg\": JPEG error #53.\n2 turned, 0 reported, 3 left.\n"},
        {"date", "'x' is not a valid date and time", 0,
         "Error at file \"/p/1.jpg\": 'x' is not a valid date and time.\n0 turned, 0 reported, 5 left.\n"},
        {"already named", "Cannot create file \"/out/4.jpg\". Permission denied", 3,
         "Cannot create file \"/out/4.jpg\". Permission denied.\n3 turned, 0 reported, 2 left.\n"},
        {"name to escape", "Cannot create file \"/out/a\nb.jpg\". Permission denied", 1,
         "Cannot create file \"/out/a\\nb.jpg\". Permission denied.\n1 turned, 0 reported, 4 left.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        TTerminalObserver& o = screen.observer;
        TalkingRun run(o, 5);
        for (int n = 0; n < c.files_done; ++n) run.File(n);
        run.Before(c.files_done);
        run.Finished(false);
        o.ShowError(c.error);
        o.ShowSummary(false);
        EXPECT_EQ(screen.Text(), c.expected);
    }
    // Before any file (the output folder): as it is, and no counts.
    Screen screen;
    screen.observer.ShowError("Unable to create directory");
    screen.observer.ShowSummary(false);
    EXPECT_EQ(screen.Text(), "Unable to create directory.\n");
}

TEST(TerminalObserver, NamesAreEscapedInEveryLine) {
    Screen screen(true);
    TTerminalObserver& o = screen.observer;
    const std::string name = "/p/\033[2J\033[31mred\n.jpg";
    const std::string shown = "/p/\\033[2J\\033[31mred\\n.jpg";
    TalkingRun run(o, 1);
    run.Before(0, name);
    run.Tell(TReason::NotJpeg, "Error in reading file \"" + name + "\".");
    run.Tell(TReason::EndedEarly, "Data of \"" + name + "\" ends early; the missing part is filled in.");
    run.Finished(false);
    o.ShowError("JPEG error #1");
    const std::string text = screen.Text();
    EXPECT_EQ(text.find("\033[2J"), std::string::npos);
    EXPECT_EQ(text.find("\033[31m"), std::string::npos);
    for (const std::string& line : {"0/1 0%  " + shown, "Error in reading file \"" + shown + "\".\n",
                                    "Data of \"" + shown + "\" ends early; the missing part is filled in.\n",
                                    "\nError at file \"" + shown + "\": JPEG error #1.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST(TerminalObserver, AStopIsAskedFromTheFlagAndSaidInTheLastLine) {
    volatile std::sig_atomic_t flag = 0;
    {
        Screen screen(false, &flag);
        TTerminalObserver& o = screen.observer;
        TalkingRun run(o, 3);
        EXPECT_FALSE(o.StopRequested());
        run.File(0);
        flag = SIGTERM;
        EXPECT_TRUE(o.StopRequested());
        run.tally.Stop();
        run.Finished(false);
        o.ShowSummary(true);
        EXPECT_EQ(screen.Text(), "Interrupted: 1 turned, 0 reported, 2 left.\n");
    }
    {
        // Stopped while the files were still being listed: no count to give.
        Screen screen(false, &flag);
        EXPECT_TRUE(screen.observer.StopRequested());
        screen.observer.RunFinished({});
        screen.observer.ShowSummary(true);
        EXPECT_EQ(screen.Text(), std::string(kInterruptedWhileCollecting) + "\n");
    }
    {
        // A run that found nothing to turn ends on its own message.
        Screen screen;
        screen.observer.ShowInformation("No JPEG files found in \"/p\".");
        EXPECT_FALSE(screen.observer.StopRequested());
        screen.observer.ShowSummary(false);
        EXPECT_EQ(screen.Text(), "No JPEG files found in \"/p\".\n");
    }
}

// A warning makes the run's outcome CompletedWithMessages (the run's own
// tests): the status follows the outcome alone.
TEST(RunExitStatus, FromOutcomeAndSignal) {
    struct Case {
        std::optional<TRunOutcome> outcome;
        int signal;
        int status;
    };
    const Case cases[] = {
        {TRunOutcome::Completed, 0, 0},
        {TRunOutcome::NoFiles, 0, 0},
        {TRunOutcome::CompletedWithMessages, 0, 1},
        {std::nullopt, 0, 2},
        {TRunOutcome::Refused, 0, 2},
        {TRunOutcome::Interrupted, SIGINT, 130},
        {TRunOutcome::Interrupted, SIGTERM, 143},
        {TRunOutcome::Interrupted, SIGHUP, 129},
        // A signal after the last file still ends the run as interrupted.
        {TRunOutcome::Completed, SIGINT, 130},
        {std::nullopt, SIGTERM, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.outcome ? static_cast<int>(*c.outcome) : -1) << " " << c.signal);
        EXPECT_EQ(RunExitStatus(c.outcome, c.signal), c.status);
    }
}

}  // namespace
