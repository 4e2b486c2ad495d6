// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/run_file.h"

#include <sys/stat.h>

#include <tuple>

#include "base/digest.h"
#include "base/paths.h"
#include "base/photo_write.h"
#include "batch/run_locks.h"
#include "imaging/orientation.h"

namespace tolvenor {

TFileRun::TFileRun(const TBatchOptions& options, const TPlan& plan, TJournal& journal, TPhotoLocks& locks, TTell tell)
    : options_(options),
      plan_(plan),
      journal_(journal),
      locks_(locks),
      tell_(std::move(tell)),
      replace_(options.FileOption == TFileOption::Replace),
      sidecars_(options, plan, journal, tell_),
      checks_(plan.Collected.FileList.size()),
      output_sha256_(plan.Collected.FileList.size()),
      times_(plan.Collected.FileList.size()) {}

std::optional<TNodeId> TFileRun::FolderOf(const std::string& path) const {
    const auto it = plan_.Collected.Notes.Folders.find(ExtractFilePath(path));
    if (it == plan_.Collected.Notes.Folders.end()) return std::nullopt;
    return it->second;
}

void TFileRun::Turn(std::size_t i, TTurnedPhoto& photo, IMemoryGate& gate) {
    const std::string& source = plan_.Collected.FileList[i];
    if (plan_.Resumed &&
        (checks_[i] = CheckResumed(*plan_.Resumed, plan_.Outputs[i], replace_)).State != TResumeCheck::Turn)
        return;
    if (struct stat st; options_.KeepDates && ::lstat(source.c_str(), &st) == 0) times_[i] = {st.st_atim, st.st_mtim};
    photo = TurnPhoto(source, plan_.Photos[i].Turn, gate, FolderOf(source));
    if (photo.Made) output_sha256_[i] = Sha256Hex(photo.Encoded.bytes.get(), photo.Encoded.size);
    sidecars_.Prepare(i, photo, FolderOf(source));
}

TFileWork TFileRun::Begin(std::size_t n) const {
    TFileWork work;
    work.Index = n;
    work.Source = plan_.Collected.FileList[n];
    work.Output = plan_.Outputs[n];
    work.Line.emplace();
    work.Line->Source = work.Source;
    work.Line->Output = work.Output;
    const TTurnRequest& turn = plan_.Photos[n].Turn;
    work.Line->Angle = turn.Angle;
    work.Line->FirstMove = MoveName(turn.FirstMove);
    work.Line->AsCamera = turn.AsCamera;
    return work;
}

void TFileRun::CarryOutFile(const TTurnedPhoto& photo, TFileWork& work) {
    TellNotMade(work.Source, photo, tell_);
    TJournalFile& line = *work.Line;
    line.Orientation = photo.Orientation;
    line.Move = MoveName(TPixelMove::Upright(photo.Stored.upright_first));
    if (!photo.SourceSha256.empty()) line.SourceSha256 = photo.SourceSha256;
    const TResumeCheck& check = checks_[work.Index];
    if (check.State == TResumeCheck::Changed) {
        tell_(TReason::ChangedSinceRun, ChangedSinceRunMessage(replace_ ? work.Source : work.Output, options_.Resume));
        line.SourceSha256 = check.Found;
    } else if (check.State == TResumeCheck::DoneBefore) {
        const TJournalRecord::TOutput& before = plan_.Resumed->Outputs.at(AbsolutePath(work.Output));
        CarryOver(before, replace_, line);
        line.OutputSha256 = check.Found;
        // The run that wrote it was stopped before it could give it its
        // date.
        work.Written = !before.FileLine;
        // Already told in full by the run that wrote it.
        if (before.FileLine) work.Line.reset();
        sidecars_.Resume(work.Output, FolderOf(work.Output));
    } else {
        Write(photo, work);
    }
}

TJournalFile TFileRun::WritingRecord(const TFileWork& work, const TTurnedPhoto& photo, const TPhotoWrite& how) const {
    TJournalFile told = *work.Line;
    told.OutputSha256 = output_sha256_[work.Index];
    told.Turn = photo.Form == TTurnForm::Lossless  ? "lossless"
                : photo.Form == TTurnForm::Tagged  ? "tagged"
                : photo.Form == TTurnForm::Trimmed ? "trimmed"
                                                   : "reencoded";
    if (options_.Turn.Lossless) told.Form = TurnFormName(photo.Form);
    told.TagAddedExif = photo.TagAddedExif;
    told.Why = photo.Reencoded;
    told.OtherNames = how.OtherNames;
    struct stat st;
    const bool replaces = how.Replaced.has_value();
    told.Replaced = replaces || ::lstat(work.Output.c_str(), &st) == 0;
    if (replaces)
        told.ReplacedSha256 = photo.SourceSha256;
    else if (told.Replaced)
        told.ReplacedSha256 = Sha256OfFile(work.Output);
    return told;
}

void TFileRun::Write(const TTurnedPhoto& photo, TFileWork& work) {
    TPhotoWrite how;
    how.Folder = FolderOf(work.Output);
    how.Backup = options_.Backup;
    how.OwnTrash = checks_[work.Index].OwnTrash;
    if (replace_) {
        how.Replaced = photo.Read;
        if (const auto it = plan_.Collected.OtherNames.find(work.Source); it != plan_.Collected.OtherNames.end())
            how.OtherNames = it->second;
    }
    const bool replaces = how.Replaced.has_value();
    TJournalFile told = WritingRecord(work, photo, how);
    const std::optional<TNodeId> folder = how.Folder;
    how.Placing = [this, &told, &work](const std::string& backup) {
        if (!backup.empty()) told.Backup = backup;
        sidecars_.Announce(work.Index, work.Output);
        journal_.Writing(told);
    };
    const TTurnedPhotoWrite write = WriteTurnedPhoto(work.Output, photo, std::move(how));
    if (write.Written) detail::Stage("file-line");
    TellWrite(work.Output, write, replaces, tell_);
    if (!write.Written) return;
    work.Wrote = work.Written = true;
    if (replaces) locks_.Replaced(work.Output);
    TellWritten(work.Source, photo, tell_);
    sidecars_.Write(work.Index, work.Output, folder);
    work.Line = std::move(told);
    if (!write.Trashed.empty()) work.Line->Backup = write.Trashed;
}

void TFileRun::Finish(TFileWork& work, TFileOutcome outcome, std::vector<std::string> messages) {
    // Only what a run wrote: a file reported, refused or left keeps its
    // dates as they are (its name may lead out of the tree).
    if (work.Date && work.Written) {
        if (const auto& times = times_[work.Index]) std::tie(work.Date->Accessed, work.Date->Modified) = *times;
        SetFileDate(work.Output, *work.Date);
    }
    Record(work, outcome, std::move(messages));
}

void TFileRun::Record(TFileWork& work, TFileOutcome outcome, std::vector<std::string> messages) {
    if (!work.Line) return;
    work.Line->Outcome = outcome;
    work.Line->Messages = std::move(messages);
    journal_.File(*work.Line);
    work.Line.reset();
}

}  // namespace tolvenor
