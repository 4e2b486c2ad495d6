// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/resume.h"

#include <optional>

#include "base/digest.h"

namespace tolvenor {

TResumeCheck CheckResumed(const TJournalRecord& record, const std::string& output, bool replace) {
    const auto it = record.Outputs.find(AbsolutePath(output));
    if (it == record.Outputs.end()) return {};
    const TJournalRecord::TOutput& told = it->second;
    TResumeCheck turn;
    if (told.Writing && told.Writing->Backup) turn.OwnTrash = *told.Writing->Backup;
    const std::optional<std::string> found = Sha256OfFile(output);
    if (!found) return turn;
    // Written and renamed into place: a "writing" line may be the last one
    // before the run was stopped dead, so it counts as much as a "file" line.
    if (told.OutputSha256.count(*found)) return {TResumeCheck::DoneBefore, *found, {}};
    if (replace && told.SourceSha256 && *found != *told.SourceSha256) return {TResumeCheck::Changed, *found, {}};
    // Someone's own work since the kill is not written over, as the run
    // would have written over only what it found there.
    if (!replace && told.Announced && found != told.ReplacedSha256) return {TResumeCheck::Changed, *found, {}};
    return turn;
}

void CarryOver(const TJournalRecord::TOutput& before, bool replace, TJournalFile& line) {
    line.SourceSha256 = before.SourceSha256;
    line.Replaced = replace;
    if (!before.Writing || !before.Announced) return;
    const TJournalFile& told = *before.Writing;
    line.Angle = told.Angle;
    line.Orientation = told.Orientation;
    line.Move = told.Move;
    line.FirstMove = told.FirstMove;
    line.AsCamera = told.AsCamera;
    line.Turn = told.Turn;
    line.Why = told.Why;
    line.Backup = told.Backup;
    line.Replaced = told.Replaced;
    line.ReplacedSha256 = told.ReplacedSha256;
    line.OtherNames = told.OtherNames;
}

}  // namespace tolvenor
