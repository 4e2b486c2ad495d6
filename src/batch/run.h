// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One batch run: every JPEG file below a source folder turned, written where
// the file option says, with the progress shown by a front end.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/information_box.h"
#include "batch/dates.h"
#include "batch/journal.h"
#include "batch/plan.h"
#include "batch/scan.h"
#include "batch/tally.h"
#include "batch/words.h"
#include "imaging/rotate.h"
#include "batch/options.h"

namespace tolvenor {

// What the progress window shows around one file: the current source path,
// the total, the files done and left, the bar's position in 0..Total and
// the counts of the run's tally.
struct TFileProgress {
    std::string Current;
    int Total = 0;
    int Done = 0;
    int Left = 0;
    int Bar = 0;
    // The run's counts as they stand (its tally's).
    TTallyCounts Counts{};
};

// How a run that reached the progress window ended.
struct TRunEnd {
    bool Completed = false;  // every file handled; the current-image label then reads kDoneText
    bool Clean = false;      // completed with nothing told: no message about a file or the run
    bool AutoClose = false;  // clean and auto-close chosen: leave as "Close" would
    // The journal of a run that wrote at least one output, so that the front
    // end can offer to take the run back (UndoRun); empty when nothing was
    // written or the journal went to standard output.
    std::string Journal;
    // What the run came to, counted by the run: what the front end shows
    // (not begun for a run stopped while its files were collected).
    TRunTally Tally;
};

// The front end of a run: a progress window, a terminal, a test's recorder.
// All calls come on the thread that called Start, in this order:
//   Pump() for every directory entry listed while collecting;
//   BeginProgress(total), Pump(), ShowProgress();
//   ShowNote for each temporary file of a stopped run that was removed
//   from a folder the run writes to;
//   ShowInformation for each folder of the tree that could not be read;
//   per file BeforeFile, Pump(), [Waiting()...], [ShowInformation],
//   AfterFile, Pump();
//   RunFinished, also when a file fails (the error then leaves Start).
// ShowInformation also carries the texts a run reports without reaching
// the progress window (a refusal; the folders that could not be read and
// then no JPEG file found). ShowWarning may come where ShowInformation does,
// for a file that was written all the same. StopRequested is asked with
// every Pump of the scan, once the files are collected and before each
// file; once it says yes, the run starts no further file: the files already
// being turned on worker threads are finished and written, each with its
// BeforeFile and AfterFile, and then comes RunFinished.
class IBatchObserver : public IInformationBox {
public:
    // Lets the front end handle what is pending (repaint, other buttons).
    virtual void Pump() = 0;
    // Called every few hundredths of a second while the run waits for a
    // photo still being turned on a worker thread: as many times as that
    // takes, so none or a few. A Pump unless the front end says otherwise.
    virtual void Waiting() { Pump(); }
    // The bar set to 0 of 0..total and "Close" disabled.
    virtual void BeginProgress(int total) = 0;
    // The progress in place of the main view.
    virtual void ShowProgress() = 0;
    // Before a file: every value is new. After it: Done, Left and Bar move.
    virtual void BeforeFile(const TFileProgress& progress) = 0;
    virtual void AfterFile(const TFileProgress& progress) = 0;
    // "Close" enabled.
    virtual void RunFinished(const TRunEnd& end) = 0;
    // Whether the run should take no further file (a terminal's Ctrl-C, the
    // progress window's "Stop").
    virtual bool StopRequested() { return false; }
    // A run refused because some of its photos belong to a run that did not
    // finish (TPlan::UnfinishedJournal): `message` says so, `journal` is
    // that run's journal, for a front end that offers to finish it or take
    // it back. Called instead of ShowInformation.
    virtual void ShowUnfinishedRun(const std::string& message, [[maybe_unused]] const std::string& journal) {
        ShowInformation(message);
    }
};

enum class TRunOutcome {
    Ignored,                // another run was under way
    Refused,                // the source was "/", or the results would land on sources (told why)
    NoSource,               // the source text was empty
    NoFiles,                // no JPEG file was found, and every folder could be read
    Completed,              // every file turned
    CompletedWithMessages,  // every file handled; some files or folders reported, or warned of
    Interrupted,            // the observer asked to stop; the files before, and those in work, are done
};

class TPhotoLocks;

class TBatchRun {
public:
    explicit TBatchRun(IBatchObserver& observer, TFormatSettings format = TFormatSettings::FromLocale());

    // Runs with a copy of `options`: carries out their Plan, whose refusal
    // is told before anything is written or made. The output folder is made
    // only when there is a file to write. A
    // failure that ends the run leaves as the exception that caused it:
    // before the progress window (what Plan throws) or at a file (a custom angle
    // that is no whole number, a date whose year no text can carry, an
    // output that cannot be written); files before it stay done and no later
    // file is touched. A Start while any run of this process is under way
    // (from a Pump) does nothing. A run of a plan (PlanRunOptions) turns
    // the photos its entries name, each its own way, and no other; a name
    // that lies outside the source folder, through a link, throws
    // EFileListError before anything is written.
    TRunOutcome Start(const TBatchOptions& options);

    // Whether a run of this process is under way.
    static bool Running();

private:
    TRunOutcome CarryOut(const TBatchOptions& options, const TPlan& plan, TPhotoLocks& locks);

    IBatchObserver& observer_;
    TFormatSettings format_;
};

}  // namespace tolvenor
