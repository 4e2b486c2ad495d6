// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The work a run does on each of its files: on a worker thread the resume
// check, the turn and the hash of the result; then, in the order of the
// files, the write (with the backup and the other names), the dates and
// the journal's record of the file.
#include <time.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "batch/dates.h"
#include "batch/journal.h"
#include "batch/plan.h"
#include "batch/resume.h"
#include "batch/sidecar_run.h"
#include "batch/words.h"
#include "imaging/rotate.h"

namespace tolvenor {

class TPhotoLocks;

// One file of a run as the run works on it, from before its photo is taken
// to its journal record.
struct TFileWork {
    std::size_t Index = 0;
    std::string Source, Output;
    // Its dates before the output was written (which may be the source
    // itself), when the dates are kept and it has any.
    std::optional<TFileDate> Date;
    // Its journal record as it stands; none once a run before told it in
    // full.
    std::optional<TJournalFile> Line;
    bool Written = false;  // its output was written by a run and is to get its date
    bool Wrote = false;    // this run put an output in place
};

// What the work on each file of one run shares: its options and plan, its
// journal, the locks of its photos, where it tells what happened, and what
// the workers found of each file.
class TFileRun {
public:
    TFileRun(const TBatchOptions& options, const TPlan& plan, TJournal& journal, TPhotoLocks& locks, TTell tell);

    // On the worker of file `i`: what a resumed run finds at its output,
    // then, unless it is to be left as found, its source's times and the
    // photo turned as the plan asks, with the result's hash.
    void Turn(std::size_t i, TTurnedPhoto& photo, IMemoryGate& gate);

    // The work on file `n` begun: its record names it.
    TFileWork Begin(std::size_t n) const;

    // The turned photo of `work` put where it goes, or what a resumed run
    // found there taken for it; what happened told, the record completed.
    void CarryOutFile(const TTurnedPhoto& photo, TFileWork& work);

    // The output given its source's dates when this run wrote it, then the
    // file's line written to the journal with its outcome and messages.
    void Finish(TFileWork& work, TFileOutcome outcome, std::vector<std::string> messages);

    // The file's line written to the journal, once, with its outcome and
    // messages (Left for a file the run ends at); nothing when there is no
    // record to write.
    void Record(TFileWork& work, TFileOutcome outcome, std::vector<std::string> messages);

private:
    // The folder the scan listed for `path`, which it is read from and
    // written to.
    std::optional<TNodeId> FolderOf(const std::string& path) const;
    // The record of the output written: what it replaced, told before it
    // is put in place so that an undo gives back that file and no other.
    TJournalFile WritingRecord(const TFileWork& work, const TTurnedPhoto& photo, const TPhotoWrite& how) const;
    void Write(const TTurnedPhoto& photo, TFileWork& work);

    const TBatchOptions& options_;
    const TPlan& plan_;
    TJournal& journal_;
    TPhotoLocks& locks_;
    const TTell tell_;
    const bool replace_;
    // The photos' sidecar files, made true with them.
    TSidecarRun sidecars_;
    // Each written by the worker of its file, read once the file is taken.
    std::vector<TResumeCheck> checks_;
    std::vector<std::string> output_sha256_;
    // Each source's access and modification time just before its worker
    // reads it, which the read itself may move.
    std::vector<std::optional<std::pair<timespec, timespec>>> times_;
};

}  // namespace tolvenor
