// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sidecar files of a run's photos (imaging/sidecar.h) made true with
// them: found once per folder when the run is planned, read and made true
// on the photo's worker by exactly what its embedded XMP was made true by
// (TTurnedPhoto::XmpTruth, so whatever a turn tells the photo's packet, its
// sidecars follow), and put in place on the run's thread after the photo,
// as photos are: through the folder, keeping the file's identity, into the
// Trash with a backup, told in the journal first.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "batch/journal.h"
#include "batch/plan.h"
#include "batch/words.h"
#include "imaging/rotate.h"

namespace tolvenor {

// A sidecar beside a photo of the run and the sidecar its output gets.
struct TSidecarPlan {
    std::string Source;
    // Source itself when the photo is replaced; otherwise beside the
    // output, named after it in the source's style ("out.jpg.xmp",
    // "out.xmp"), its ".xmp" in the source's letter case.
    std::string Output;
    // Another photo of its folder whose sidecar it is as well ("a.xmp"
    // beside "a.jpg" and "a.jpeg"): it is left, as neither's alone.
    std::string SharedWith;
};

// The sidecars of each file of the plan, in its order; none for any file
// when the metadata is stripped (the sidecars then stay as they are). Each
// folder of the plan is listed once; sidecars of photos not in the plan are
// not named.
std::vector<std::vector<TSidecarPlan>> PlanSidecars(const TPlan& plan, const TBatchOptions& options);

// The name of the sidecar of an output named `output_name`, for the
// sidecar `sidecar_name` of the photo `photo_name`.
std::string SidecarNameFor(const std::string& photo_name, const std::string& sidecar_name,
                           const std::string& output_name);

// What a dry run tells of a sidecar: "<source> -> <output> (sidecar)", or
// "<source> (sidecar left as it was: <why>)".
std::string SidecarDryRunLine(const TSidecarPlan& plan);

// One sidecar as a run works on it.
struct TSidecarWork {
    TSidecarPlan Plan;
    std::optional<std::string> Left;  // why it is left as it was, told once its photo is written
    TFileIdentity Read;               // the source as read
    std::optional<std::pair<timespec, timespec>> Times;  // its access and modification times before the read
    std::string SourceSha256;
    std::string Text, OutputSha256;  // what its output gets
    bool Write = false;              // false: nothing to put in place (a replaced sidecar already true)
    std::vector<TRegionNote> Notes;
};

class TSidecarRun {
public:
    TSidecarRun(const TBatchOptions& options, const TPlan& plan, TJournal& journal, TTell tell);

    // On the worker of file `i`, once its photo is made: its sidecars read
    // and made true.
    void Prepare(std::size_t i, const TTurnedPhoto& photo, const std::optional<TNodeId>& folder);
    // Before photo `i` is put in place at `output`: what its sidecars are to
    // become, told in the journal.
    void Announce(std::size_t i, const std::string& output);
    // Once photo `i` is put in place at `output`: its sidecars put in
    // place beside it (in `folder`), what was left told.
    void Write(std::size_t i, const std::string& output, const std::optional<TNodeId>& folder);
    // A photo a stopped run put in place at `output` before its sidecars:
    // those still as they were get what the journal says they were to get.
    void Resume(const std::string& output, const std::optional<TNodeId>& folder);

private:
    void WriteOne(TSidecarWork& work, const std::string& output, const std::optional<TNodeId>& folder,
                  const std::string& own_trash);

    const TBatchOptions& options_;
    const TPlan& plan_;
    TJournal& journal_;
    const TTell tell_;
    const std::vector<std::vector<TSidecarPlan>> planned_;
    // Each written by the worker of its file, read once the file is taken.
    std::vector<std::vector<TSidecarWork>> works_;
};

}  // namespace tolvenor
