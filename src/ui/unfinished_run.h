// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs started from the windows, all through the progress window: a new
// run, and the finishing of a run that did not finish. A new run refused
// because its photos are those of an unfinished run asks the user what to
// do with that run; "Resume" finishes it, "Undo" takes it back.
#include <string>

#include "batch/options.h"
#include "ui/platform.h"

namespace tolvenor {

struct TUnfinishedRunAnswer {
    std::string Journal;  // of the unfinished run
    TUnfinishedRunChoice Choice = TUnfinishedRunChoice::Cancel;
};

// Shows the box about the unfinished run `journal` records, with the run's
// refusal `message`.
TUnfinishedRunAnswer AskAboutUnfinishedRun(const std::string& message, const std::string& journal);

// The folder that holds the results of a run with `options`: the source
// folder when they are written there, the output folder otherwise.
std::string ResultFolder(const TBatchOptions& options);

// The run `options` ask for, through the progress window (ProgressWindow). When it
// is refused for an unfinished run, what the user chose in the box is done
// once the run has returned: "Resume" finishes that run the same way,
// "Undo" takes it back in the Runs window, which shows what it did.
void RunInProgressWindow(const TBatchOptions& options);

// Finishes the run `journal` records with the options it records, as the
// terminal tool's --resume does, through the progress window.
// EJournalError when the journal cannot be read.
void ResumeInProgressWindow(const std::string& journal);

}  // namespace tolvenor
