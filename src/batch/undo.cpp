// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/photo_write.h"
#include "base/stale_temporaries.h"
#include "base/paths.h"
#include "base/digest.h"
#include "base/trash.h"
#include "batch/journal_lines.h"
#include "batch/memory_gate.h"
#include "batch/undo_guard.h"
#include "batch/undo_sidecar.h"
#include "batch/journal_sidecar.h"
#include "batch/words.h"
#include "imaging/jpeg_codec.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/orientation_tag.h"
#include "imaging/photo_container.h"
#include "imaging/photo_parts.h"

namespace tolvenor {

namespace {

using namespace journal_text;

// The thumbnail of a photo turned back: a run's quality when none is
// chosen.
constexpr int kThumbnailQuality = 90;

std::string HashOfFile(const std::string& path) { return Sha256OfFile(path).value_or(std::string()); }

// The entry of the Trash last put there from `path` (whose content has
// the hash `sha256`, when that is given), or empty: for an output whose
// record the run did not live to write.
std::string FindInTrash(const std::string& path, const std::string& sha256) {
    return NewestTrashEntryFrom(PlacePath(path), [&sha256](const std::string& file) {
        return sha256.empty() || HashOfFile(file) == sha256;
    });
}

// The move that takes a lossless turn's output back to its source, as the
// orientation whose upright move it is.
std::optional<int> BackOrientation(TPixelMove forward) {
    for (int back = 1; back <= 8; ++back)
        if (forward.Then(LosslessMove(0, back)).IsIdentity()) return back;
    return std::nullopt;
}

struct TStep {
    TUndoStep Step;
    std::string Reason;  // for Failed
};

// The output read now, turned back on its coefficients to its source's
// picture, with the orientation the source had, and written over itself.
TStep TurnBack(const TJournalledOutput& o, const TJournalledRun& run, const TReadPhoto& now) {
    // The move that stood it upright before the turn, none where it kept
    // its orientation; with a move before the turn, the run's choices and
    // the photo's own say whether it was stood upright.
    const std::optional<TPixelMove> upright = MoveNamed(o.Move);
    const std::optional<TPixelMove> first = MoveNamed(o.FirstMove);
    std::optional<int> back;
    if (upright && first && (!first->IsIdentity() || o.AsCamera))
        back = BackOrientation(
            TStoredTurn::For(*first, o.Angle, o.Orientation, o.AsCamera || run.AutoOrient || !run.KeepMetadata)
                .Move());
    else if (upright)
        back = BackOrientation(TStoredTurn::For(o.Angle, o.Orientation, !upright->IsIdentity()).Move());
    if (!back) return {TUndoStep::NotKept, {}};
    const std::vector<std::uint8_t>& bytes = now.Bytes;
    // A phone photo's parts go back with it as they came: its other pictures
    // moved as its stored pixels are, its video's display matrix turned back
    // by the turn as seen. What the run did not write, it cannot have made:
    // data of no known kind is not thrown away here either.
    TPhotoParts parts = ReadPhotoParts(bytes.data(), bytes.size());
    if (!parts.disagree.empty() || !parts.unwalked.empty())
        return {TUndoStep::Failed,
                "Its parts cannot all be placed: " + (parts.disagree.empty() ? parts.unwalked : parts.disagree) + "."};
    DropFill(parts, bytes.data(), bytes.size());
    if (std::any_of(parts.trailing.begin(), parts.trailing.end(),
                    [](const TTrailingData& t) { return t.kind == TTrailingData::TKind::Unknown; }))
        return {TUndoStep::Failed, "It holds data of no known kind after its picture, which a turn back would lose."};
    const TPixelMove stored_back = LosslessMove(0, *back);
    const TPixelMove seen_back = first.value_or(TPixelMove{}).Then(TPixelMove::Turn(o.Angle)).Inverse();
    try {
        std::optional<TCarriedParts> carried;
        if (parts.HasParts()) {
            TMemoryGate gate;
            auto turned = TurnParts(bytes.data(), parts, stored_back, seen_back, true, gate);
            if (auto* fault = std::get_if<TPartFault>(&turned))
                return {TUndoStep::Failed, fault->no_memory ? std::string("Its other pictures do not fit into memory.")
                                                            : "Its other pictures cannot be turned back: " + fault->reason + "."};
            carried = std::get<TCarriedParts>(std::move(turned));
        }
        const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
        if (std::optional<std::string> refusal = LosslessRefusal(header, 0, *back))
            return {TUndoStep::Failed, *refusal};
        TLosslessTurn turn(bytes.data(), bytes.size(), 0, *back);
        TPhotoMetadata metadata(ReadJpegMarkers(bytes.data(), bytes.size()));
        metadata.GiveOrientation(o.Orientation);
        metadata.GiveRegionMove({.move = stored_back, .source_width = header.width, .source_height = header.height});
        if (carried) metadata.CarryParts(carried->claims);
        const std::vector<JpegMarker> segments = metadata.SegmentsFor(
            turn.Width(), turn.Height(), [&turn](int side) { return turn.Thumbnail(side, kThumbnailQuality); });
        EncodedJpeg encoded = turn.Encode(segments);
        if (carried)
            if (std::optional<std::string> fault = AppendParts(encoded, *carried, parts.mpf))
                return {TUndoStep::Failed, "Its parts cannot be put back: " + *fault + "."};
        TPhotoWrite how;
        how.Replaced = now.Read;
        how.OtherNames = o.OtherNames;
        const TPhotoWritten written = WritePhotoFile(o.Output, encoded.bytes.get(), encoded.size, how);
        if (written.Left != TLeftReason::None) return {TUndoStep::Changed, {}};
        return {TUndoStep::TurnedBack, {}};
    } catch (const EJPEG& e) {
        return {TUndoStep::Failed, e.what()};
    } catch (const EFCreateError& e) {
        return {TUndoStep::Failed, e.what()};
    }
}

// A photo whose turn was recorded in its tags, given its own orientation
// back in place (or without the EXIF block the run added): its bytes as
// they were.
TStep TagBack(const TJournalledOutput& o, const TReadPhoto& now) {
    const std::vector<std::uint8_t>& bytes = now.Bytes;
    std::optional<std::vector<std::uint8_t>> back;
    if (o.TagAddedExif) {
        back = WithoutAddedExif(bytes.data(), bytes.size());
    } else if (std::optional<TRetagged> retagged = Retag(bytes.data(), bytes.size(), o.Orientation)) {
        back = std::move(retagged->bytes);
    }
    if (!back) return {TUndoStep::Failed, "Its orientation cannot be set back."};
    try {
        TPhotoWrite how;
        how.Replaced = now.Read;
        how.OtherNames = o.OtherNames;
        const TPhotoWritten written = WritePhotoFile(o.Output, back->data(), back->size(), how);
        if (written.Left != TLeftReason::None) return {TUndoStep::Changed, {}};
        return {TUndoStep::TurnedBack, {}};
    } catch (const EFCreateError& e) {
        return {TUndoStep::Failed, e.what()};
    }
}

TStep UndoOne(const TJournalledOutput& o, const TJournalledRun& run) {
    struct stat st;
    if (::lstat(o.Output.c_str(), &st) != 0) return {TUndoStep::Gone, {}};
    TReadPhoto now;
    try {
        now = ReadPhotoFile(o.Output, std::nullopt);
    } catch (const EFOpenError& e) {
        return {TUndoStep::Failed, e.what()};
    }
    if (now.Left != TLeftReason::None || Sha256Hex(now.Bytes.data(), now.Bytes.size()) != o.OutputSha256)
        return {TUndoStep::Changed, {}};

    // Only the file the run replaced is given back, never another of the
    // same name: the user's own, deleted before.
    const std::string replaced =
        !o.ReplacedSha256.empty() ? o.ReplacedSha256 : o.Output == o.Source ? o.SourceSha256 : std::string();
    std::string backup = o.Backup;
    if (backup.empty() && o.FromIntent && run.Backup) backup = FindInTrash(o.Output, replaced);
    if (!backup.empty() && ::lstat(backup.c_str(), &st) == 0) {
        if (!replaced.empty() && HashOfFile(backup) != replaced) return {TUndoStep::TrashChanged, {}};
        // The names the output was given besides its own lead to the file
        // restored too, as they led to the one it replaced.
        std::vector<std::string> others;
        for (const std::string& other : o.OtherNames) {
            struct stat at;
            if (::lstat(other.c_str(), &at) == 0 && at.st_dev == now.Read.Node.first && at.st_ino == now.Read.Node.second)
                others.push_back(other);
        }
        if (!RestoreFromTrash(backup, o.Output)) return {TUndoStep::Failed, SystemReason(errno)};
        for (const std::string& other : others)
            if (!LinkOverName(o.Output, other)) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::FromTrash, {}};
    }
    if (!o.Replaced) {
        if (::unlink(o.Output.c_str()) != 0) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::Removed, {}};
    }
    if (o.Output == o.Source && o.Tagged) return TagBack(o, now);
    if (o.Output == o.Source && o.Lossless && o.Angle % 90 == 0) return TurnBack(o, run, now);
    return {TUndoStep::NotKept, {}};
}

}  // namespace

std::string LastRunJournal(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > sizeof kJournalExtension - 1 && name.ends_with(kJournalExtension))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) {
        const std::string path = IncludeTrailingPathDelimiter(folder) + name;
        if (JournalType(path) == "run") return path;
    }
    throw EUndoError("No run journal found in \"" + folder + "\".");
}

TJournalledRun ReadRunJournal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EUndoError("Cannot read journal \"" + path + "\". " + SystemReason(errno));
    TJournalledRun run;
    bool has_run = false;
    int angle = 0;
    // Each source's last record, and its last intent with where it stands.
    std::map<std::string, std::pair<std::size_t, TJournalledOutput>> records, intents;
    std::map<std::string, bool> turned;
    std::map<std::string, TJournalledSidecars> sidecars;  // by the photo's output
    std::size_t at = 0;
    ForEachLine(in, [&](const json& line) {
        const std::string& type = line["type"].get_ref<const std::string&>();
        if (type == "run") {
            has_run = true;
            const auto options = line.find("options");
            if (options == line.end() || !options->is_object()) return;
            const auto flag = [&options](const char* key) { return options->value(key, json(false)) == json(true); };
            run.AutoOrient = flag("auto_orient");
            run.KeepMetadata = options->value("keep_metadata", json(true)) != json(false);
            run.Backup = flag("backup");
            const auto given = options->find("angle");
            angle = given != options->end() && given->is_number_integer() ? given->get<int>() : 0;
            return;
        }
        if (type == "sidecar") {
            TakeSidecarLine(line, sidecars, false);
            return;
        }
        if (type != "file" && type != "writing") return;
        // A line with a value no run writes is passed over, as one cut
        // short is.
        TJournalFile f;
        try {
            f = ReadFileLine(line);
        } catch (const json::exception&) {
            return;
        } catch (const EJournalError&) {
            return;
        }
        TJournalledOutput o;
        o.Source = f.Source;
        o.Output = f.Output;
        o.SourceSha256 = f.SourceSha256.value_or("");
        o.OutputSha256 = f.OutputSha256.value_or("");
        o.Backup = f.Backup.value_or("");
        o.Replaced = f.Replaced;
        o.ReplacedSha256 = f.ReplacedSha256.value_or("");
        o.OtherNames = std::move(f.OtherNames);
        o.Lossless = f.Turn == "lossless";
        o.Tagged = f.Turn == "tagged";
        o.TagAddedExif = f.TagAddedExif;
        // A file line without its own angle was turned by the run's.
        o.Angle = line.contains("angle") ? f.Angle : angle;
        o.Orientation = f.Orientation;
        // Without a move told, none is known: the photo is not turned back.
        o.Move = line.contains("move") ? f.Move : std::string();
        o.FirstMove = f.FirstMove;
        o.AsCamera = f.AsCamera;
        // An intent line tells all its file line will, but for the outcome;
        // in a journal of older runs it does not.
        if (type == "writing") {
            if (!line.contains("replaced_sha256")) {
                o.FromIntent = true;
                o.Replaced = o.Output == o.Source;
            }
            const std::string key = o.Source;
            intents[key] = {at, std::move(o)};
            return;
        }
        const std::string key = o.Source;
        // A photo written with a warning is reported, yet its output is the
        // run's as much as any other's: what counts is that one was written.
        turned[key] = !o.OutputSha256.empty();
        records[key] = {at, std::move(o)};
    }, &at);
    if (!has_run) throw EUndoError("\"" + path + "\" is no run journal.");

    std::vector<std::pair<std::size_t, TJournalledOutput>> outputs;
    for (auto& [source, record] : records)
        if (turned[source]) outputs.push_back(std::move(record));
    // An intent the run did not live to record counts where the output
    // has the content announced: the rename was made.
    for (auto& [source, intent] : intents) {
        const auto it = records.find(source);
        if (it != records.end() && it->second.first > intent.first) continue;
        if (intent.second.OutputSha256.empty() || HashOfFile(intent.second.Output) != intent.second.OutputSha256) {
            run.Unplaced.push_back({intent.second.Output, intent.second.Backup});
            continue;
        }
        outputs.push_back(std::move(intent));
    }
    std::sort(outputs.begin(), outputs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& output : outputs) {
        if (const auto it = sidecars.find(output.second.Output); it != sidecars.end())
            output.second.Sidecars = std::move(it->second);
        run.Outputs.push_back(std::move(output.second));
    }
    return run;
}

TUndoCounts UndoRun(const std::string& path, const std::string& version, IInformationBox& box) {
    const TJournalledRun run = ReadRunJournal(path);
    const TUndoGuard guard(path);
    const std::string folder = ExtractFilePath(path).empty() ? "." : ExtractFilePath(path);
    const std::unique_ptr<TJournal> journal = TJournal::CreateIn(folder);
    if (!journal) throw EUndoError("Cannot write a journal in \"" + folder + "\". " + SystemReason(errno));
    journal->Undo(path, version);
    TUndoCounts counts;
    counts.Journal = journal->Path();
    guard.RemoveLeftovers(run.Outputs, box);
    // What a run stopped dead left: the Trash entry of a file it did not
    // replace (the file keeps its own name, and the Trash holds nothing of
    // the run), and the temporary files beside its outputs and in the
    // folders it writes in (one stopped before it told of any photo left
    // its first there, and nothing of it in the journal).
    const std::vector<std::string> run_folders = guard.RunFolders();
    std::set<std::string> folders(run_folders.begin(), run_folders.end());
    for (const TUnplacedBackup& unplaced : run.Unplaced) {
        if (!unplaced.Backup.empty()) DropUnplacedEntry(unplaced.Backup, PlacePath(unplaced.Output));
        folders.insert(ExtractFilePath(unplaced.Output));
    }
    for (const std::string& folder : folders)
        for (const std::string& removed : RemoveStaleTemporaryFiles(folder.empty() ? "." : folder))
            box.ShowNote(StaleTemporaryMessage(removed));
    for (auto o = run.Outputs.rbegin(); o != run.Outputs.rend(); ++o) {
        const std::optional<std::string> refusal = guard.Refusal(*o);
        const TStep step = refusal ? TStep{TUndoStep::Refused, *refusal} : UndoOne(*o, run);
        TellUndone(step.Step, step.Reason, o->Output, o->Source, box, *journal, counts);
        UndoSidecars(*o, UndoDone(step.Step), guard, box, *journal, counts);
    }
    journal->UndoEnd(counts.Restored, counts.Removed, counts.Left);
    return counts;
}

std::string UndoCountsText(const TUndoCounts& counts) {
    return "Undone: " + std::to_string(counts.Restored) + " restored, " + std::to_string(counts.Removed) +
           " removed, " + std::to_string(counts.Left) + " left.";
}

}  // namespace tolvenor
