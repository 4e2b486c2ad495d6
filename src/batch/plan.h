// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan of a batch run, worked out before anything is written: the
// JPEG files collected, what refuses the run, each photo's output and turn.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/journal.h"
#include "batch/options.h"
#include "batch/scan.h"
#include "imaging/rotate.h"

namespace tolvenor {

// What a run says when its source folder is the whole file system.
inline constexpr char kRefusalMessage[] = "Please another directory! Not \"/\"!";
// Whether `source` names the root of the file system, however it is
// spelt ("//", "/tmp/..", a link to "/"): the folder is compared, not the
// text. A folder that does not exist is not refused.
bool IsRefusedSource(const std::string& source);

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
    // Of a list of files or a plan: each file's place in it.
    std::map<std::string, std::size_t> NamedAt;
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
// With a list of files, or a plan, the scan is not made: the names are
// taken (relative to the source folder or absolute inside it; a name
// outside it throws EFileListError), each once, their folders as a scan
// would have listed them; a name that is no .jpg or .jpeg is told in
// ListNotes. Of a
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

// What the run is to do with one photo: the turn asked of it, the
// options' move, angle and style for every photo alike, or its plan line's
// move with the options' style (TBatchOptions::Plan).
struct TPlannedPhoto {
    TTurnRequest Turn;
};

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
    std::vector<TPlannedPhoto> Photos;    // of each file of Collected.FileList, in its place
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

// The options of a run that turns the photos `entries` name, each as its
// entry says, and no other, with the placement, quality, lossless, dates
// and Trash choices of `options`: its angle, move before the turn and list
// of files give way to the plan. TBatchRun::Start runs it as any run, the
// windows' and the terminal tool's alike, so one plan gives the same bytes
// from both.
TBatchOptions PlanRunOptions(TBatchOptions options, std::vector<TPlanEntry> entries);

// The folders a run writes in: the sources' own, or their copies in the
// output folder.
TPathList FoldersWrittenTo(const TBatchOptions& options, const TCollected& collected);

// Makes the output folder when the results go into it and it is missing:
// only the other-folder option writes there. EInOutError "Unable to create
// directory" for an empty text (ForceDirectories).
void MakeOutputFolder(const TBatchOptions& options);

}  // namespace tolvenor
