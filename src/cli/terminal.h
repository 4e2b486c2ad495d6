// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run shown in a terminal: messages as lines on standard error and, when
// that is a terminal, a one-line progress bar redrawn in place.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "batch/run.h"
#include "batch/tally.h"

namespace tolvenor::cli {

enum ExitCode { kAllDone = 0, kSomeReported = 1, kFailed = 2, kUsage = 64, kSignalBase = 128 };

// What the last line says when a stop came before the files were all known.
inline constexpr char kInterruptedWhileCollecting[] = "Interrupted while collecting the files.";

// `text` with every byte that could steer a terminal written as an escape:
// \a \b \t \n \v \f \r, a backslash as \\, other control bytes (C0, DEL and
// the C1 characters U+0080..U+009F) and bytes that are no valid UTF-8 as
// \ooo octal. Valid UTF-8 otherwise stays as it is. A file name printed this
// way is one line, and cannot move the cursor or change colours.
std::string Escaped(std::string_view text);

// "[#####---------------] 3/12  25%  <current>" in at most `width` columns;
// a long current path loses its beginning to "...".
std::string ProgressLine(const TFileProgress& progress, int width);

// The refusal of a run that would turn photos of an unfinished run, with
// the two commands that settle that run:
//   <message> Finish it with tolvenor-cli --resume "<journal>" or take it back
//   with tolvenor-cli --undo "<journal>".
std::string UnfinishedRunText(const std::string& message, const std::string& journal);

class TTerminalObserver : public IBatchObserver {
public:
    // `progress`: draw the progress line; `width`: the terminal's columns;
    // `stop`: a flag (set by a signal handler) that ends the run before the
    // next file when it is not 0. The run counts; this only prints.
    TTerminalObserver(std::FILE* out, bool progress, int width, const volatile std::sig_atomic_t* stop = nullptr);

    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowNote(const std::string& text) override;
    void ShowUnfinishedRun(const std::string& message, const std::string& journal) override;
    void Pump() override {}
    void BeginProgress(int total) override;
    void ShowProgress() override {}
    void BeforeFile(const TFileProgress& progress) override;
    void AfterFile(const TFileProgress& progress) override;
    void RunFinished(const TRunEnd& end) override;
    bool StopRequested() override;

    // The error that ended a run, on a line of its own; one that does not
    // name a file gets the name of the file the run was at.
    void ShowError(const std::string& message);

    // The run's last line, once it reached its files or was stopped: its
    // tally's (TRunTally::Summary), as the run ended.
    void ShowSummary(bool interrupted);

private:
    void Draw(const TFileProgress& progress);
    void ClearLine();
    void Line(const std::string& text);

    std::FILE* out_;
    bool progress_;
    int width_;
    const volatile std::sig_atomic_t* stop_;
    bool drawn_ = false;
    bool stopped_ = false;
    TFileProgress last_;
    // The run's tally as it ended.
    TRunTally tally_;
};

// The exit status of a run: `outcome` is empty when an error ended it,
// `signal` is the signal that asked the run to stop (0 for none).
int RunExitStatus(std::optional<TRunOutcome> outcome, int signal);

}  // namespace tolvenor::cli
