// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/unfinished_run.h"

#include "batch/journal.h"
#include "batch/run.h"
#include "ui/progress_window.h"
#include "ui/runs_window.h"
#include "ui/windows.h"

namespace tolvenor {

namespace {

// The options of the run `journal` records, to finish it.
TBatchOptions ResumeOptions(const std::string& journal) {
    TBatchOptions options = ReadJournal(journal).Options;
    options.Resume = journal;
    return options;
}

}  // namespace

TUnfinishedRunAnswer AskAboutUnfinishedRun(const std::string& message, const std::string& journal) {
    const QString text = PathText(message) +
                         "\n\n\"Resume\" finishes that run with the options it was started with; \"Undo\" takes back "
                         "what it wrote; \"Cancel\" leaves everything as it is.";
    return {journal, Platform().boxes->AskAboutUnfinishedRun(text)};
}

std::string ResultFolder(const TBatchOptions& options) {
    const bool in_source =
        options.FileOption == TFileOption::Replace || options.FileOption == TFileOption::RenameBeside;
    return in_source ? options.SourceFolder : options.OutputFolder;
}

void RunInProgressWindow(const TBatchOptions& options) {
    if (!ProgressWindow) return;
    TBatchOptions next = options;
    for (;;) {
        ProgressWindow->SetResultFolder(ResultFolder(next));
        TBatchRun run(*ProgressWindow);
        run.Start(next);
        const auto answer = ProgressWindow->TakeUnfinishedRunAnswer();
        if (!answer || answer->Choice == TUnfinishedRunChoice::Cancel) return;
        if (answer->Choice == TUnfinishedRunChoice::Undo) {
            if (RunsWindow) RunsWindow->UndoFromBox(answer->Journal);
            return;
        }
        // The run finished may be refused in turn, for another unfinished run.
        next = ResumeOptions(answer->Journal);
    }
}

void ResumeInProgressWindow(const std::string& journal) { RunInProgressWindow(ResumeOptions(journal)); }

}  // namespace tolvenor
