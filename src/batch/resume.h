// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a resumed run makes of each file of the run it finishes, by that
// run's journal (batch/journal.h).
#include <string>

#include "batch/journal.h"

namespace tolvenor {

// What a resumed run finds at a file's output.
struct TResumeCheck {
    enum { Turn, DoneBefore, Changed } State = Turn;
    std::string Found;  // the SHA-256 of what lies at the output now
    // A Trash entry the stopped run made for the file it was replacing
    // there (TPhotoWrite::OwnTrash), for a file turned again.
    std::string OwnTrash;
};

// For the output `output` of a file: turned again, found put in place by
// the stopped run, or changed since (with `replace`, a source whose bytes
// are neither the journal's source nor its output; otherwise an output the
// run went as far as writing whose bytes are neither its output nor what
// it replaced).
TResumeCheck CheckResumed(const TJournalRecord& record, const std::string& output, bool replace);

// The file line of an output the stopped run put in place without living
// to tell it: what its last "writing" line told, so that it can be taken
// back as any other.
void CarryOver(const TJournalRecord::TOutput& before, bool replace, TJournalFile& line);

}  // namespace tolvenor
