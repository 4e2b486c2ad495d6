// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a run would turn photos that an unfinished run holds: turned once
// by that run, a photo would be turned a second time.
#include <optional>
#include <string>

#include "batch/journal.h"
#include "batch/run.h"

namespace tolvenor {

// An unfinished run some of whose photos the run would turn, and the first
// such photo.
struct TOverlap {
    TUnfinishedRun Run;
    std::string Photo;
};

// The newest unfinished run in the default journal folder (UnfinishedRuns)
// that holds a photo of `collected`, however either names its folder, or
// none. The run that `options` resume is not one. Each run's own choices
// decide which of its photos it holds (its source, with or without the
// subfolders, its list of files, its shard): its photos are collected anew
// and compared with this run's file by file. A run whose list of files is
// gone or was read from standard input counts as holding every photo of its
// tree. `pump` is called as a scan calls it.
std::optional<TOverlap> OverlappingRun(const TBatchOptions& options, const TCollected& collected,
                                       const TPumpFunction& pump = {});

}  // namespace tolvenor
