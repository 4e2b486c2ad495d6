// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/sidecar_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "base/digest.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/photo_write.h"
#include "base/text.h"
#include "imaging/sidecar.h"

namespace tolvenor {

namespace {

constexpr char kXmp[] = ".xmp";

// The sidecar names a photo named `name` may have, in lower case:
// "name.jpg.xmp", and "name.xmp" (none for a name without a dot).
std::vector<std::string> ClaimsOf(const std::string& name) {
    const std::string lower = AsciiLowerCase(name);
    std::vector<std::string> claims = {lower + kXmp};
    if (const std::size_t dot = lower.rfind('.'); dot != std::string::npos) claims.push_back(lower.substr(0, dot) + kXmp);
    return claims;
}

// A folder's sidecars by their lower-case names, and which photos each
// may belong to.
struct TFolderSidecars {
    std::map<std::string, std::vector<std::string>> names, photos;
};

TFolderSidecars ListFolder(const std::string& folder) {
    TFolderSidecars listed;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return listed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string lower = AsciiLowerCase(name);
        if (lower.size() > sizeof kXmp - 1 && lower.ends_with(kXmp)) listed.names[lower].push_back(name);
        if (IsJpegPath(name))
            for (const std::string& claim : ClaimsOf(name)) listed.photos[claim].push_back(name);
    }
    ::closedir(dir);
    return listed;
}

std::string HashOf(std::string_view text) { return Sha256Hex(text.data(), text.size()); }

std::string WriteLeftWhy(const TPhotoWritten& written) {
    switch (written.Left) {
        case TLeftReason::Link: return "it is a symbolic link";
        case TLeftReason::Parted: return "it has " + std::to_string(written.Names) + " names; writing it would part them";
        case TLeftReason::NoBackup: return "it cannot be kept in the Trash. " + SystemReason(written.BackupError);
        case TLeftReason::FolderChanged: return "its folder changed while its photo was being turned";
        default: return "it changed while its photo was being turned";
    }
}

}  // namespace

std::string SidecarNameFor(const std::string& photo_name, const std::string& sidecar_name,
                           const std::string& output_name) {
    // What follows the photo's name, or its stem, in the sidecar's name:
    // ".xmp" in the sidecar's own letter case.
    const std::string tail = sidecar_name.substr(sidecar_name.size() - (sizeof kXmp - 1));
    if (AsciiLowerCase(sidecar_name) == AsciiLowerCase(photo_name) + kXmp) return output_name + tail;
    const std::size_t dot = output_name.rfind('.');
    return (dot == std::string::npos ? output_name : output_name.substr(0, dot)) + tail;
}

std::vector<std::vector<TSidecarPlan>> PlanSidecars(const TPlan& plan, const TBatchOptions& options) {
    const TPathList& files = plan.Collected.FileList;
    std::vector<std::vector<TSidecarPlan>> planned(files.size());
    if (!options.Turn.KeepMetadata) return planned;
    std::map<std::string, TFolderSidecars> folders;
    for (std::size_t i = 0; i < files.size() && i < plan.Outputs.size(); ++i) {
        const std::string folder = ExtractFilePath(files[i]);
        auto [it, fresh] = folders.try_emplace(folder);
        if (fresh) it->second = ListFolder(folder);
        const TFolderSidecars& listed = it->second;
        const std::string name = ExtractFileName(files[i]);
        std::vector<std::string> candidates;
        for (const std::string& claim : ClaimsOf(name))
            if (const auto found = listed.names.find(claim); found != listed.names.end())
                candidates.insert(candidates.end(), found->second.begin(), found->second.end());
        const std::string& output = plan.Outputs[i];
        const bool replace = options.FileOption == TFileOption::Replace;
        for (const std::string& sidecar : SidecarNamesAmong(name, candidates)) {
            TSidecarPlan p;
            p.Source = folder + sidecar;
            p.Output = replace ? p.Source
                               : ExtractFilePath(output) + SidecarNameFor(name, sidecar, ExtractFileName(output));
            if (const auto photos = listed.photos.find(AsciiLowerCase(sidecar)); photos != listed.photos.end())
                for (const std::string& other : photos->second)
                    if (other != name) p.SharedWith = folder + other;
            planned[i].push_back(std::move(p));
        }
    }
    return planned;
}

namespace {

// Why a sidecar read as `text` is left: what it records of edits, or that
// it belongs to another photo as well.
std::optional<std::string> LeftWhy(const TSidecarPlan& plan, std::string_view text) {
    if (!plan.SharedWith.empty()) return "it belongs to \"" + plan.SharedWith + "\" as well";
    if (const std::optional<std::string> edits = SidecarEdits(text))
        return "it records " + *edits + " made on the picture before the turn";
    return std::nullopt;
}

}  // namespace

std::string SidecarDryRunLine(const TSidecarPlan& plan) {
    std::optional<std::string> why;
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(plan.Source);
        why = LeftWhy(plan, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Exception&) {
        why = "it cannot be read";
    }
    if (why) return plan.Source + " (sidecar left as it was: " + *why + ")";
    return plan.Source + " -> " + plan.Output + " (sidecar)";
}

TSidecarRun::TSidecarRun(const TBatchOptions& options, const TPlan& plan, TJournal& journal, TTell tell)
    : options_(options),
      plan_(plan),
      journal_(journal),
      tell_(std::move(tell)),
      planned_(PlanSidecars(plan, options)),
      works_(planned_.size()) {}

void TSidecarRun::Prepare(std::size_t i, const TTurnedPhoto& photo, const std::optional<TNodeId>& folder) {
    if (!photo.Made || !photo.XmpTruth) return;
    const TPhotoMetadata::TXmpTruth& truth = *photo.XmpTruth;
    for (const TSidecarPlan& plan : planned_[i]) {
        TSidecarWork& work = works_[i].emplace_back();
        work.Plan = plan;
        struct stat st;
        if (options_.KeepDates && ::lstat(plan.Source.c_str(), &st) == 0) work.Times = {{st.st_atim, st.st_mtim}};
        TReadPhoto read;
        try {
            read = ReadPhotoFile(plan.Source, folder);
        } catch (const Exception& e) {
            work.Left = std::string("it cannot be read. ") + e.what();
            continue;
        }
        if (read.Left == TLeftReason::Link) work.Left = "it is a symbolic link";
        if (read.Left != TLeftReason::None) {
            if (!work.Left) work.Left = "its folder changed while its photo was being turned";
            continue;
        }
        work.Read = read.Read;
        const std::string_view text(reinterpret_cast<const char*>(read.Bytes.data()), read.Bytes.size());
        work.SourceSha256 = HashOf(text);
        if ((work.Left = LeftWhy(plan, text))) continue;
        // Without a move (a turn recorded in the tag, which leaves the
        // stored pixels), only the orientation is made true.
        const std::optional<TSidecarMadeTrue> made = SidecarMadeTrue(text, truth.orientation, truth.move);
        if (!made) {
            work.Left = "it is no XMP packet that can be read";
            continue;
        }
        work.Text = made->text;
        work.Notes = made->notes;
        work.OutputSha256 = HashOf(work.Text);
        work.Write = made->changed || plan.Output != plan.Source;
    }
}

void TSidecarRun::Announce(std::size_t i, const std::string& output) {
    for (const TSidecarWork& work : works_[i]) {
        if (!work.Write) continue;
        TJournalSidecar line;
        line.Photo = output;
        line.Source = work.Plan.Source;
        line.Output = work.Plan.Output;
        struct stat st;
        line.Replaced = ::lstat(work.Plan.Output.c_str(), &st) == 0;
        if (line.Replaced)
            line.ReplacedSha256 =
                work.Plan.Output == work.Plan.Source ? std::optional(work.SourceSha256) : Sha256OfFile(work.Plan.Output);
        line.OutputSha256 = work.OutputSha256;
        line.Text = work.Text;
        journal_.Sidecar(line);
    }
}

void TSidecarRun::Write(std::size_t i, const std::string& output, const std::optional<TNodeId>& folder) {
    for (TSidecarWork& work : works_[i]) {
        if (work.Left) {
            tell_(TReason::SidecarLeft, SidecarLeftMessage(work.Plan.Source, *work.Left));
            continue;
        }
        if (work.Write) WriteOne(work, output, folder, {});
    }
    works_[i].clear();
}

void TSidecarRun::WriteOne(TSidecarWork& work, const std::string& output, const std::optional<TNodeId>& folder,
                           const std::string& own_trash) {
    const std::string& path = work.Plan.Output;
    TJournalSidecar line;
    line.Photo = output;
    line.Source = work.Plan.Source;
    line.Output = path;
    line.OutputSha256 = work.OutputSha256;
    TPhotoWrite how;
    how.Folder = folder;
    how.Backup = options_.Backup;
    how.OwnTrash = own_trash;
    how.NewMode = work.Read.Mode;
    struct stat st;
    line.Replaced = ::lstat(path.c_str(), &st) == 0;
    if (path == work.Plan.Source) {
        how.Replaced = work.Read;
        line.ReplacedSha256 = work.SourceSha256;
    } else if (line.Replaced) {
        line.ReplacedSha256 = Sha256OfFile(path);
    }
    how.Placing = [this, &line](const std::string& backup) {
        if (!backup.empty()) line.Backup = backup;
        journal_.Sidecar(line);
    };
    // Between the photo put in place and its sidecar: where a run stopped
    // dead leaves the two apart, for a resume or an undo to bring together.
    detail::Stage("sidecar");
    TPhotoWritten written;
    try {
        written = WritePhotoFile(path, reinterpret_cast<const std::uint8_t*>(work.Text.data()), work.Text.size(), how);
    } catch (const EFCreateError& e) {
        tell_(TReason::SidecarLeft, SidecarLeftMessage(work.Plan.Source, std::string("it cannot be written. ") + e.what()));
        return;
    }
    if (written.Left != TLeftReason::None) {
        tell_(TReason::SidecarLeft, SidecarLeftMessage(path, WriteLeftWhy(written)));
        return;
    }
    if (work.Times) {
        const timespec times[2] = {work.Times->first, work.Times->second};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    TellRegionNotes(path, work.Notes, tell_);
}

void TSidecarRun::Resume(const std::string& output, const std::optional<TNodeId>& folder) {
    if (!plan_.Resumed) return;
    const auto found = plan_.Resumed->Sidecars.find(AbsolutePath(output));
    if (found == plan_.Resumed->Sidecars.end()) return;
    for (const auto& [path, told] : found->second) {
        if (!told.Line.Text) continue;
        TSidecarWork work;
        work.Plan = {told.Line.Source, told.Line.Output, {}};
        struct stat st;
        const bool there = ::lstat(path.c_str(), &st) == 0;
        const std::optional<std::string> now = there ? Sha256OfFile(path) : std::nullopt;
        if (now && told.OutputSha256.count(*now)) continue;  // put in place before the stop
        if (there ? now != told.Line.ReplacedSha256 : told.Line.Replaced) {
            tell_(TReason::SidecarLeft, SidecarLeftMessage(path, "it changed after the run that \"" + options_.Resume +
                                                                     "\" records"));
            continue;
        }
        if (there) {
            try {
                const TReadPhoto read = ReadPhotoFile(path, folder);
                work.Read = read.Read;
            } catch (const Exception&) {
            }
            work.SourceSha256 = *now;
        } else if (::lstat(work.Plan.Source.c_str(), &st) == 0) {
            work.Read.Mode = st.st_mode;
        }
        work.Text = *told.Line.Text;
        work.OutputSha256 = told.Line.OutputSha256;
        WriteOne(work, output, folder, told.Line.Backup.value_or(""));
    }
}

}  // namespace tolvenor
