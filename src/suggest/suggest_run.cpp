// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggest/suggest_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "batch/plan.h"
#include "batch/workers.h"

namespace tolvenor {

namespace {

// A JSON string; a name that is no UTF-8 keeps its other bytes, each
// stray byte as U+FFFD.
std::string Quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Runs on the worker threads of SuggestPhotos, where an escaping exception would end the whole
// program, so a failed read becomes text in Error.
TSuggestedPhoto SuggestPhoto(const std::string& path, const std::string& root) {
    TSuggestedPhoto photo;
    photo.Path = path;
    // With root "/photos/", the path "/photos/a/b.jpg" becomes "a/b.jpg"; a path that does not
    // start with the root is kept whole.
    photo.Relative = path.starts_with(root) ? path.substr(root.size()) : path;
    try {
        photo.Suggestion = SuggestTurn(path);
    } catch (const EOutOfMemory& e) {
        photo.Error = e.what();
    } catch (const std::bad_alloc&) {
        photo.Error = EOutOfMemory(path, 0, 0).what();
    } catch (const std::exception&) {
        // The words a run gives a photo it cannot read.
        photo.Error = "Error in reading file \"" + path + "\".";
    }
    return photo;
}

std::string SuggestionLine(const TSuggestedPhoto& photo) {
    std::string line = "{\"path\": " + Quoted(photo.Relative);
    const TSuggestion& s = photo.Suggestion;
    // A failed photo has no turn either, so the error is tested first; otherwise the line would
    // report an abstention with an empty reason.
    if (!photo.Error.empty()) {
        line += ", \"turn\": null, \"error\": " + Quoted(photo.Error);
    } else if (s.Turn) {
        char confidence[16];
        // Rounded for the line only: 0.968 shows as 0.97, while PlanByContent compares the full
        // value.
        std::snprintf(confidence, sizeof confidence, "%.2f", s.Confidence);
        line += ", \"turn\": " + std::to_string(*s.Turn) + ", \"confidence\": " + confidence +
                ", \"cue\": " + Quoted(s.Cue);
    } else {
        line += ", \"turn\": null, \"abstain\": " + Quoted(s.Abstain);
    }
    if (!s.Tags.empty())
        line += ", \"tags\": " +
                Quoted(s.Tags + (s.TagsAgree.empty() ? "" : "; the picture agrees with " + s.TagsAgree));
    return line + "}";
}

std::vector<std::string> SuggestPhotos(const TBatchOptions& given,
                                       const std::function<void(const TSuggestedPhoto&)>& each,
                                       const std::function<bool()>& keep_going) {
    // Every name of a photo is its own line: nothing is replaced, so no
    // name stands for another.
    TBatchOptions options = given;
    options.FileOption = TFileOption::RenameBeside;
    const TCollected collected = CollectJpegFiles(options);
    const TPathList& files = collected.FileList;
    // With Jobs 0, eight processors and three photos this gives 3. The upper bound is held at 1 or
    // more because std::clamp needs its bounds in order even for an empty list.
    const std::size_t jobs =
        std::clamp<std::size_t>(options.Jobs > 0 ? options.Jobs : ProcessorCount(), 1, std::max<std::size_t>(files.size(), 1));

    // Each worker takes the next photo; the results wait in their places
    // until every one before them was handed out.
    std::vector<std::optional<TSuggestedPhoto>> done(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    // Index of the next photo to start, and how many were handed out; both are guarded by the
    // mutex, as are `stopped` and the slots of `done`.
    std::size_t next = 0, handed = 0;
    bool stopped = false;
    const auto work = [&] {
        std::unique_lock lock(mutex);
        while (true) {
            // At most `jobs` photos ahead of the one handed out next.
            ready.wait(lock, [&] { return stopped || next >= files.size() || next < handed + jobs; });
            if (stopped || next >= files.size()) return;
            // Claimed under the lock, so no two workers get the same photo; the lock is then
            // released so that the others can work during the decode.
            const std::size_t k = next++;
            lock.unlock();
            TSuggestedPhoto photo = SuggestPhoto(files[k], collected.Root);
            lock.lock();
            done[k] = std::move(photo);
            // Workers and the calling thread wait on the same condition variable, so waking just
            // one could miss the thread that needs this result.
            ready.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < jobs && k < files.size(); ++k) workers.emplace_back(work);
    std::unique_lock lock(mutex);
    // An empty keep_going counts as yes. After a no, photos already in work are still finished,
    // but their results are not handed out.
    while (handed < files.size() && !(keep_going && !keep_going())) {
        ready.wait(lock, [&] { return done[handed].has_value(); });
        const TSuggestedPhoto photo = std::move(*done[handed]);
        done[handed].reset();
        lock.unlock();
        // Called on the caller's own thread and without the lock, so the workers go on meanwhile
        // and the callback needs no locking against them.
        each(photo);
        lock.lock();
        // Moves the workers' window on by one: with 4 jobs and 10 handed out, photos 10 to 13 may
        // be in work, and 14 waits for this step.
        ++handed;
        ready.notify_all();
    }
    stopped = true;
    lock.unlock();
    ready.notify_all();
    // Joins the threads, which use this function's locals by reference, before those go away.
    workers.clear();
    return UnreadableFolderMessages(options, collected);
}

TContentPlan PlanByContent(const TBatchOptions& options, double least_confidence,
                           const std::function<bool()>& keep_going) {
    TContentPlan plan;
    const auto each = [&](const TSuggestedPhoto& photo) {
        const TSuggestion& s = photo.Suggestion;
        if (!photo.Error.empty()) {
            plan.Unread.push_back(photo.Error);
        } else if (!s.Turn || s.Confidence < least_confidence) {
            // A confidence equal to the least one is enough. This test comes before the one for 0,
            // so a doubtful 0 counts as unsure, not as upright.
            ++plan.Unsure;
        } else if (*s.Turn == 0) {
            ++plan.Upright;
        } else {
            TPlanEntry entry;
            entry.Path = photo.Relative;
            // The suggestion counts clockwise and is negated for the move: a suggested 90 is
            // passed as -90.
            entry.Move = TPixelMove::Turn(-*s.Turn);
            plan.Entries.push_back(std::move(entry));
        }
    };
    // SuggestPhotos returns before the loop body first runs, so the folder messages follow those
    // of the photos.
    for (std::string& message : SuggestPhotos(options, each, keep_going)) plan.Unread.push_back(std::move(message));
    return plan;
}

}  // namespace tolvenor
