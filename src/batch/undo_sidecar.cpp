// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/undo_sidecar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/digest.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/trash.h"
#include "batch/words.h"

namespace tolvenor {

namespace {

// Carries the outcome from UndoOneSidecar, or a refusal by the guard, to TellUndone. `Reason`
// shows up in the texts only for the Failed and Refused steps.
struct TSidecarStep {
    TUndoStep Step;
    std::string Reason;
    bool Told = true;  // false: nothing was done to it, and nothing is to be said
};

// Goes by the hash of what is there now: a file whose hash is not among those recorded for the
// sidecar is neither replaced nor removed.
TSidecarStep UndoOneSidecar(const TJournalledSidecar& sidecar, bool photo_undone) {
    const TJournalSidecar& line = sidecar.Line;
    const std::string& path = line.Output;
    const std::string backup = line.Backup.value_or("");
    struct stat st;
    const bool there = ::lstat(path.c_str(), &st) == 0;
    const std::optional<std::string> now = there ? Sha256OfFile(path) : std::nullopt;
    if (!now || !sidecar.OutputSha256.count(*now)) {
        // Never put in place: the run was stopped before it; a Trash entry
        // it began for the file there is taken out again.
        if (there ? now == line.ReplacedSha256 : !line.Replaced) {
            if (!backup.empty()) DropUnplacedEntry(backup, PlacePath(path));
            return {TUndoStep::Changed, {}, false};
        }
        return {there ? TUndoStep::Changed : TUndoStep::Gone, {}};
    }
    // Tested only after the case above, so a sidecar never put in place is passed over in silence
    // even when its photo is left.
    if (!photo_undone) return {TUndoStep::Failed, "Its photo is left as the run made it."};
    if (!backup.empty() && ::lstat(backup.c_str(), &st) == 0) {
        if (line.ReplacedSha256 && Sha256OfFile(backup) != line.ReplacedSha256) return {TUndoStep::TrashChanged, {}};
        if (!RestoreFromTrash(backup, path)) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::FromTrash, {}};
    }
    // Reached when no backup is named or its entry is gone. Removal is right only if nothing was
    // replaced: with `Replaced` set and the Trash emptied, the file stays and NotKept is told.
    if (!line.Replaced) {
        if (::unlink(path.c_str()) != 0) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::Removed, {}};
    }
    return {TUndoStep::NotKept, {}};
}

}  // namespace

// Keeps counts, journal and box in step: each call adds to one count, writes one journal line and
// tells one message.
void TellUndone(TUndoStep step, const std::string& reason, const std::string& output, const std::string& source,
                IInformationBox& box, TJournal& journal, TUndoCounts& counts) {
    TUndoneLine line;
    line.Output = output;
    line.Source = source;
    switch (step) {
        case TUndoStep::FromTrash:
        case TUndoStep::TurnedBack:
            ++counts.Restored;
            line.Outcome = "restored";
            line.How = step == TUndoStep::FromTrash ? "trash" : "inverse-turn";
            break;
        case TUndoStep::Removed:
            ++counts.Removed;
            line.Outcome = line.How = "removed";
            break;
        // Every other step counts as left, with `Outcome` and `How` at the defaults of
        // TUndoneLine.
        default:
            ++counts.Left;
            break;
    }
    line.Reason = UndoReason(step, reason);
    journal.Undone(line);
    const std::string text = UndoText(step, output, reason);
    if (UndoDone(step))
        box.ShowNote(text);
    else
        box.ShowInformation(text);
}

void UndoSidecars(const TJournalledOutput& output, bool photo_undone, const TUndoGuard& guard, IInformationBox& box,
                  TJournal& journal, TUndoCounts& counts) {
    for (const auto& [path, sidecar] : output.Sidecars) {
        const std::optional<std::string> refusal =
            guard.SidecarRefusal(output, path, sidecar.Line.Backup.value_or(""));
        // A refused sidecar never reaches UndoOneSidecar, so nothing on disk is touched for it.
        const TSidecarStep step =
            refusal ? TSidecarStep{TUndoStep::Refused, *refusal} : UndoOneSidecar(sidecar, photo_undone);
        if (!step.Told) continue;
        TellUndone(step.Step, step.Reason, path, sidecar.Line.Source, box, journal, counts);
    }
}

}  // namespace tolvenor
