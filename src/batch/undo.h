// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Taking a run back by its journal: every output still as the run wrote it
// is replaced by the file it replaced (from the Trash, or turned back) or,
// when it replaced nothing, removed. What cannot be taken back is named.
#include <stdexcept>
#include <string>
#include <vector>

#include "base/information_box.h"
#include "batch/journal.h"

namespace tolvenor {

// A journal that cannot be had or read; the text says which and why.
class EUndoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The newest run journal in `folder` by name (an undo's journal is passed
// over); EUndoError when there is none.
std::string LastRunJournal(const std::string& folder);

// One output of a run as its journal tells it.
struct TJournalledOutput {
    std::string Source, Output;
    std::string SourceSha256, OutputSha256;
    std::string Backup;     // the replaced file's entry in the Trash, or empty
    bool Replaced = false;  // the output took the place of an existing file
    std::string ReplacedSha256;          // of the file replaced, when told
    std::vector<std::string> OtherNames;  // the source's other names, made to name the output
    bool Lossless = false;  // turned on its coefficients
    // Its turn recorded in its orientation tags, its picture left; with an
    // EXIF block the run added to hold it.
    bool Tagged = false, TagAddedExif = false;
    int Angle = 0;          // counter-clockwise, as the run turned it
    int Orientation = 1;    // the source's EXIF orientation
    // The move that stood it upright before the turn, as jpegtran names it
    // (MoveName); "none" where the orientation was kept.
    std::string Move = "none";
    // The move of the photo as seen before the turn (MoveName), and whether
    // it was stood upright as its camera recorded it first.
    std::string FirstMove = "none";
    bool AsCamera = false;
    // Known from an intent line alone (the run was stopped between the
    // rename and its record) of a journal whose intent lines do not tell
    // how it was turned and what it replaced.
    bool FromIntent = false;
    // The sidecar files the run made true beside it, by their paths.
    TJournalledSidecars Sidecars;
};

// An output a run was about to put in place when it was stopped, with the
// Trash entry it made (or began) for the file there, if any: the file's own
// further name, or an info file alone.
struct TUnplacedBackup {
    std::string Output, Backup;
};

// What a run journal says was written, in the order it was written: for
// each source its last record that was turned, and an intent whose output
// was found with the hash it announced.
struct TJournalledRun {
    bool AutoOrient = false;
    bool KeepMetadata = true;
    bool Backup = false;
    std::vector<TJournalledOutput> Outputs;
    std::vector<TUnplacedBackup> Unplaced;
};

// Reads the journal at `path`. Lines that cannot be read (the end of a run
// killed mid-line) are passed over; EUndoError for a file that cannot be
// read or holds no run.
TJournalledRun ReadRunJournal(const std::string& path);

// What an undo came to.
struct TUndoCounts {
    int Restored = 0;
    int Removed = 0;
    int Left = 0;
    std::string Journal;  // the undo's own journal
};

// Takes back the run of the journal at `path`, last output first, telling
// each file on `box`: what was restored or removed as a note, what was left
// as information (texts in batch/words.h). Writes the undo's own journal
// beside the run's; `version` goes into it.
TUndoCounts UndoRun(const std::string& path, const std::string& version, IInformationBox& box);

// "Undone: <n> restored, <n> removed, <n> left."
std::string UndoCountsText(const TUndoCounts& counts);

}  // namespace tolvenor
