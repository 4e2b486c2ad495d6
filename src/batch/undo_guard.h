// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an undo may touch. A journal is a file like any other, and one kept
// on shared storage may have been written by anyone: an undo takes back only
// what the run it records could have written (inside its folders, under the
// names its options give) and puts back only what the Trash holds as having
// come from there.
#include <optional>
#include <string>
#include <vector>

#include "base/information_box.h"
#include "batch/options.h"
#include "batch/undo.h"

namespace tolvenor {

class TUndoGuard {
public:
    // The run of the journal at `path`, by its first line. EUndoError, naming
    // the line, when that is no run line or a line holds a value no run
    // writes (journal.h: ReadRunLine, CheckFileLine).
    explicit TUndoGuard(const std::string& path);

    // Why the undo leaves `output` as it is, the rest of "Left "<output>": ...":
    //   the journal gives a path with a NUL byte, which no file's name holds
    //   its path goes up a folder (".."), which no path of the run does
    //   it lies outside "<source folder>"[ and "<output folder>"], the run's folder[s]
    //   the run could not have made a file of that name
    //   the run wrote over its sources, so it made no file to remove
    //   the file it replaced is said to be "<backup>", which is not in the Trash
    //   the Trash does not say that "<backup>" came from there
    // or nothing when it may be taken back.
    std::optional<std::string> Refusal(const TJournalledOutput& output) const;

    // Why the undo leaves `sidecar`, said to be a sidecar the run wrote for
    // `output` (which Refusal lets it take back), its file replaced kept as
    // `backup` (or empty): the same reasons, and "the run could not have
    // made a file of that name" for one that is no sidecar of the output's
    // name beside it.
    std::optional<std::string> SidecarRefusal(const TJournalledOutput& output, const std::string& sidecar,
                                              const std::string& backup) const;

    // Removes what an undo (or a run) stopped dead left of this run, each
    // told as a note on `box`:
    //   Removed "<path>", left by an undo or a run that was stopped.
    //       (a temporary file beside an output, whose writer is gone)
    //   Removed "<path>", left in the Trash without its file.
    //       (the info file of an original the undo put back over the output
    //       it replaced; the output holds the original's bytes)
    // Outputs the guard refuses are passed over.
    void RemoveLeftovers(const std::vector<TJournalledOutput>& outputs, IInformationBox& box) const;

    // The folders the run writes in, as a scan of its source folder finds
    // them now (the whole tree below it for a run of a list of files):
    // where a run stopped dead may have left a temporary file before it
    // told of any photo. None for a source the run would refuse.
    std::vector<std::string> RunFolders() const;

private:
    std::optional<std::string> BackupRefusal(const std::string& backup, const std::string& output) const;

    TBatchOptions options_;
    // The run's folders as written, "." pieces dropped, and as they lie.
    std::string source_, output_;
    std::string source_place_, output_place_;
};

}  // namespace tolvenor
