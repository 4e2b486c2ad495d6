// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suggested turns of a run's photos, worked out on worker threads and
// handed out in the order of the scan. Nothing is written.
#include <cstddef>
#include <functional>
#include <string>

#include "batch/options.h"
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
// follows where the photo's orientation records disagree. A plan file's
// line once the abstentions are dropped and "turn" is read as "rotate".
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

}  // namespace tolvenor
