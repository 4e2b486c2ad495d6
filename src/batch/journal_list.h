// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The runs a journal folder records, each told by its journal's summary
// lines (the run line, where it was resumed, its end), for a front end that
// lists them and offers to finish or take back one of them. A journal is
// read a line at a time and only what the summary needs is kept of it, so a
// folder of large journals is listed in the time their reading takes.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/options.h"

namespace tolvenor {

enum class TRunState {
    Finished,    // its last start has an end line, and it was not stopped
    Stopped,     // ended on a stop or an error: the end line says interrupted
    Unfinished,  // stopped dead: its last start has no end line
    Undone,      // an undo in the same folder took it back
    Unreadable,  // no run journal this program reads (Problem says why)
};

struct TRunSummary {
    std::string Path;
    TRunState State = TRunState::Unreadable;
    std::string Problem;  // why it cannot be read
    std::string Started;  // the run line's UTC time, as the journal holds it
    TBatchOptions Options;
    int Files = 0;  // the files the run set out to turn
    // The last end line's counts; without one, the files told so far.
    int Turned = 0, Reported = 0, Left = 0;
    bool Wrote = false;  // an output was put in place (a "writing" line)
};

// The run journals (*.jsonl) of a folder, newest first by name, one at a
// time, so that a front end can show each as it comes. A journal that holds
// no run this program reads is told as unreadable. An undo's journal is not
// told: it marks the run it names as undone. A folder that is not there
// tells nothing.
class TRunLister {
public:
    // Lists the folder's names; no journal is read yet.
    explicit TRunLister(const std::string& folder);
    // The next run, reading its journal; nothing once every one was told.
    std::optional<TRunSummary> Next();

private:
    std::string folder_;
    std::vector<std::string> names_;
    std::size_t at_ = 0;
    std::set<std::string> undone_;  // resolved paths of the journals an undo names
};

// The first `most` runs a TRunLister tells.
std::vector<TRunSummary> ListRuns(const std::string& folder, std::size_t most);

// "finished", "stopped", "unfinished", "undone", "cannot be read".
std::string RunStateText(TRunState state);

// The run's choices as a user reads them, e.g. "turned 90 clockwise,
// replaced, dates kept, lossless".
std::string OptionsInWords(const TBatchOptions& options);

// "8 files: 8 turned, 0 reported, 0 left", "3 of 8 files: ..." while
// unfinished or stopped.
std::string CountsInWords(const TRunSummary& run);

// Whether an undo (UndoRun) has something to take back: an output was put
// in place and no undo took it back yet.
bool CanUndo(const TRunSummary& run);
// Whether the run can be finished (TBatchOptions::Resume): stopped or
// stopped dead, and not undone.
bool CanResume(const TRunSummary& run);

}  // namespace tolvenor
