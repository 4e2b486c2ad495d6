// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suggested turns of a run's photos, worked out on worker threads and
// handed out in the order of the scan. Nothing is written.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan_file.h"
#include "suggest/suggest.h"

namespace tolvenor {

// One photo's suggestion, or why there is none for it.
struct TSuggestedPhoto {
    std::string Path;      // as the scan listed it
    std::string Relative;  // below the source folder, as a plan line names it
    TSuggestion Suggestion;
    // The photo could not be read or decoded: the message a run would give.
    std::string Error;
};

// The suggestion for the photo at `path`, named below `root` (which ends in
// a "/") as a plan line names it; a photo that cannot be read or decoded
// gets the message a run would give it in Error. Safe on any thread.
TSuggestedPhoto SuggestPhoto(const std::string& path, const std::string& root);

// "{"path": "a/b.jpg", "turn": 90, "confidence": 0.97, "cue": "faces"}",
// or with "turn": null and "abstain" (or "error") saying why; "tags"
// follows where the photo's orientation records disagree ("EXIF
// orientation 6, XMP orientation 1; the picture agrees with XMP
// orientation 1"). A line with a turn is a line of a plan file as it
// stands (plan_file.h).
std::string SuggestionLine(const TSuggestedPhoto& photo);

// Collects the photos `options` select (the folder, -R, a list of files, a
// shard) and calls `each` for every one in their order, with up to
// options.Jobs photos in work at once (one for each processor when 0).
// `keep_going` is asked before each photo is started; once it says no, no
// further photo is started. Returns the folders that could not be read, as
// a run tells them. EFileListError as CollectJpegFiles.
std::vector<std::string> SuggestPhotos(const TBatchOptions& options,
                                       const std::function<void(const TSuggestedPhoto&)>& each,
                                       const std::function<bool()>& keep_going = {});

// A run by content: the photos whose turn is sure, as plan entries, and
// those it leaves.
struct TContentPlan {
    // Each photo suggested a turn other than 0 at least as sure as asked,
    // in the order of the scan.
    std::vector<TPlanEntry> Entries;
    int Upright = 0;  // suggested 0 as surely: nothing to turn
    int Unsure = 0;   // abstained, or suggested a turn less sure than asked
    // The photos that could not be read, in their order, then the folders,
    // as a run tells them.
    std::vector<std::string> Unread;
};

// The suggestions of the photos `options` select (SuggestPhotos), made a
// plan for PlanRunOptions: a photo is turned only where its suggestion
// decided a turn of at least `least_confidence` (0..1).
TContentPlan PlanByContent(const TBatchOptions& options, double least_confidence,
                           const std::function<bool()>& keep_going = {});

}  // namespace tolvenor
