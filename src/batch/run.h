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
#include "batch/scan.h"
#include "batch/tally.h"
#include "batch/words.h"
#include "imaging/rotate.h"
#include "batch/options.h"

namespace tolvenor {

// What a run says when its source folder is the whole file system.
inline constexpr char kRefusalMessage[] = "Please another directory! Not \"/\"!";

// Whether `source` names the root of the file system, however it is
// spelt ("//", "/tmp/..", a link to "/"): the folder is compared, not the
// text. A folder that does not exist is not refused.
bool IsRefusedSource(const std::string& source);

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
    TTallyCounts Counts;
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

// The run's root (the source text ending in "/") and its selected folders
// and files, as a run collects them before the first file is touched.
struct TCollected {
    std::string Root;
    TPathList FolderList;
    TPathList FileList;
    TScanNotes Notes;  // of the whole scan, whatever part of the tree is selected
    // The JPEG files of the subfolders when only the top level is selected.
    int NotSelectedBelow = 0;
    // Replacing the sources: the other names in FileList's place of a file
    // listed under several (hard links), by the name that stays in FileList.
    std::map<std::string, TPathList> OtherNames;
    // The names of a list of files that are no JPEG files, told as the
    // folders that cannot be read are.
    std::vector<std::string> ListNotes;
};

// A list of files (TBatchOptions::FilesFrom) that cannot be read, or that
// names a file outside the source folder; the text says which.
class EFileListError : public std::runtime_error {
public:
    explicit EFileListError(const std::string& text) : std::runtime_error(text), text_(text) {}
    // The whole text: what() ends at a NUL byte, which a name in a list of
    // lines may hold.
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The shard, 1..count, of the file at `relative` (its path below the source
// folder): the first 8 bytes of the SHA-256 of its bytes, read big-endian,
// modulo `count`, plus 1. The same on every machine.
int ShardOf(const std::string& relative, int count);

// Scans the source folder and selects its JPEG files (all of the tree or
// only the top level, as the options say). A name that is a symbolic link
// stays in the list, to be left and reported at its turn. When the sources
// are replaced, a file with several names in the list (hard links) is
// turned once: under its first name, the others noted in OtherNames.
// With a list of files the scan is not made: the list's names are taken
// (relative to the source folder or absolute inside it; a name outside it
// throws EFileListError), each once, their folders as a scan would have
// listed them; a name that is no .jpg or .jpeg is told in ListNotes. Of a
// shard, only the files ShardOf puts in it are kept (the files that are one
// file by the least of their names). Writes nothing.
TCollected CollectJpegFiles(const TBatchOptions& options, const TPumpFunction& pump = {});

// Why the collected run must not start, or empty: an other-folder output
// that is the source folder or lies inside the part of the tree the run
// reads, or a result that would be written over another source of the run.
// Folders and files are compared as the system finds them (links, "." and
// ".." resolved; an output not made yet by its deepest existing folder).
std::string RefusalOf(const TBatchOptions& options, const TCollected& collected);

// "Cannot read folder "<folder>". <reason>" for each folder of the part of
// the tree the run reads that could not be read, in the order of the scan,
// then the names of a list of files that are no JPEG files (ListNotes).
std::vector<std::string> UnreadableFolderMessages(const TBatchOptions& options, const TCollected& collected);

// A run as it is to be made, worked out before anything is written: the
// files collected, each one's output named, or why the run must not be made.
struct TPlan {
    // Why the run is refused, told as information, or empty.
    std::string Refusal;
    // The journal of the unfinished run that refuses this one (Refusal then
    // says so), or empty.
    std::string UnfinishedJournal;
    // The source text was empty: nothing to collect, nothing to tell.
    bool NoSource = false;
    // The tree was read: Collected, Outputs and Unreadable are filled in
    // (Refusal then comes from RefusalOf).
    bool Listed = false;
    TCollected Collected;
    TPathList Outputs;                    // of each file of Collected.FileList, in its place (MakeOutputPath)
    std::vector<std::string> Unreadable;  // UnreadableFolderMessages
    // The journal of the run this one finishes (TBatchOptions::Resume).
    std::optional<TJournalRecord> Resumed;
};

// Works out the run `options` ask for, writing nothing. Refused before the
// tree is read: the source "/" (IsRefusedSource); rename beside the sources
// with no text to insert or with one that holds a "/" or a null character.
// After it: a run that would turn photos of an unfinished run, other than
// the one it resumes (OverlappingRun: HalfDoneMessage and UnfinishedJournal
// for a run stopped dead, LiveRunMessage for one still going); then what
// RefusalOf finds. A run that finishes another reads its
// journal (EJournalError when it cannot) and does not take the outputs the
// other wrote beside their sources for sources of its own. The other folder chosen with its text
// empty throws EInOutError "Unable to create directory", before the tree is
// read. `pump` is called for every directory entry listed; what it throws
// leaves Plan.
TPlan Plan(const TBatchOptions& options, const TPumpFunction& pump = {});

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
    // (from a Pump) does nothing.
    TRunOutcome Start(const TBatchOptions& options);

    // Whether a run of this process is under way.
    static bool Running();

private:
    TRunOutcome CarryOut(const TBatchOptions& options, const TPlan& plan, TPhotoLocks& locks);

    IBatchObserver& observer_;
    TFormatSettings format_;
};

}  // namespace tolvenor
