// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/undo_guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>

#include "base/digest.h"
#include "base/errors.h"
#include "base/stale_temporaries.h"
#include "base/paths.h"
#include "base/trash.h"
#include "batch/journal.h"
#include "batch/output.h"
#include "batch/plan.h"
#include "imaging/sidecar.h"

namespace tolvenor {

namespace {

// Whether `place` lies below the folder `folder` (both resolved); nothing
// lies below the root, which no run takes for its folder.
bool Below(const std::string& place, const std::string& folder) {
    // The delimiter is added before comparing so that a sibling with a longer name does not match:
    // for the folder "/a/b", "/a/b/x.jpg" lies below it and "/a/bc/x.jpg" does not. The folder is
    // not below itself. An empty `folder` gives false, which Refusal needs when the run had no
    // output folder of its own.
    return !folder.empty() && folder != "/" && place.starts_with(folder + kPathDelimiter);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Takes the options from the first line and has each later line checked as well, so a value no run
// writes, wherever it stands, keeps the guard from being made at all.
TUndoGuard::TUndoGuard(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EUndoError("Cannot read journal \"" + path + "\". " + SystemReason(errno));
    std::string line;
    // Counted up before the line is parsed, so in the catch block it is the number of the line
    // that threw.
    std::size_t at = 0;
    try {
        while (std::getline(in, line))
            if (++at == 1)
                options_ = ReadRunLine(line).Options;
            else
                CheckFileLine(line);
    } catch (const EJournalError& e) {
        throw EUndoError("Cannot read journal \"" + path + "\": line " + std::to_string(at) + ": " + e.what());
    }
    // An empty file never enters the loop, so neither reader throws. Without this test the guard
    // would judge outputs by default options.
    if (at == 0) throw EUndoError("\"" + path + "\" is no run journal.");
    // Each folder is kept in two forms: tidied, to compare with paths as the journal spells them,
    // and resolved, to compare with where files really lie. Refusal asks for both to agree.
    source_ = TidiedPath(options_.SourceFolder);
    source_place_ = ResolvedPath(options_.SourceFolder);
    // For other file options both output fields stay empty, and Refusal and Below read an empty
    // one as "no such folder".
    if (options_.FileOption == TFileOption::OtherFolder && !options_.OutputFolder.empty()) {
        output_ = TidiedPath(options_.OutputFolder);
        output_place_ = ResolvedPath(options_.OutputFolder);
    }
}

std::optional<std::string> TUndoGuard::Refusal(const TJournalledOutput& o) const {
    // This comes before the path checks because system calls stop at the first NUL: the checks
    // would judge the whole string while the undo would act on a shorter name.
    for (const std::string* path : {&o.Output, &o.Source, &o.Backup, &source_, &output_})
        if (path->find('\0') != std::string::npos)
            return "the journal gives a path with a NUL byte, which no file's name holds";
    const std::string outside = output_.empty() ? "it lies outside " + Quoted(source_) + ", the run's folder"
                                                : "it lies outside " + Quoted(source_) + " and " + Quoted(output_) +
                                                      ", the run's folders";
    // Where it is said to lie, and where it lies: links in its folders may
    // lead anywhere.
    const std::string output = TidiedPath(o.Output);
    // The part of the path after the run's folder, filled from whichever folder matches first. It
    // serves only the ".." test that follows.
    std::string below;
    if (output.starts_with(IncludeTrailingPathDelimiter(source_)))
        below = output.substr(IncludeTrailingPathDelimiter(source_).size());
    else if (!output_.empty() && output.starts_with(IncludeTrailingPathDelimiter(output_)))
        below = output.substr(IncludeTrailingPathDelimiter(output_).size());
    else
        return outside;
    // The prefix test compares text alone: "/in/../x.jpg" begins with "/in/" and still names a
    // file outside it.
    if (GoesUp(below)) return std::string("its path goes up a folder (\"..\"), which no path of the run does");
    const std::string place = PlacePath(o.Output);
    if (!Below(place, source_place_) && !Below(place, output_place_)) return outside;

    // The name its options give the output of its source.
    const std::string root = IncludeTrailingPathDelimiter(source_);
    const std::string source = TidiedPath(o.Source);
    // Stays empty when the source is not under the source folder, and the condition below refuses
    // an empty one.
    const std::string relative = source.starts_with(root) ? source.substr(root.size()) : std::string();
    TBatchOptions options = options_;
    // MakeOutputPath has to build on the tidied folder, since its result is compared with the
    // tidied output character by character.
    options.OutputFolder = output_;
    // With the root "/in/", "/in/a/b.jpg" gives "a/b.jpg", which is nested. Such a photo is
    // accepted only if the run went into subfolders or was given its photos by name.
    const bool nested = relative.find(kPathDelimiter) != std::string::npos;
    if (relative.empty() || GoesUp(relative) || !IsJpegPath(relative) ||
        (nested && !options_.IncludeSubfolders && !options_.NamesPhotos()) ||
        MakeOutputPath(source, root, options) != output)
        return std::string("the run could not have made a file of that name");
    // An output that replaced nothing is undone by removing it. In a run that writes over its
    // sources that would delete the photo itself.
    if (options_.FileOption == TFileOption::Replace && !o.Replaced)
        return std::string("the run wrote over its sources, so it made no file to remove");
    // The other names of a photo the run turned once are sources of the
    // run as well; an undo links them back to what it restores.
    for (const std::string& name : o.OtherNames) {
        // The test at the top does not cover these names, so they get their own before they are
        // used as paths.
        if (name.find('\0') != std::string::npos)
            return std::string("the journal gives a path with a NUL byte, which no file's name holds");
        const std::string other = TidiedPath(name);
        if (!other.starts_with(root) || GoesUp(other.substr(root.size())) || !IsJpegPath(other) ||
            !Below(PlacePath(name), source_place_))
            return "it is said to have another name, " + Quoted(name) + ", which no source of the run has";
    }
    if (!o.Backup.empty()) return BackupRefusal(o.Backup, o.Output);
    return std::nullopt;
}

// The folder is compared with that of `o.Output` as text, so the answer holds only for an output
// that Refusal has already passed.
std::optional<std::string> TUndoGuard::SidecarRefusal(const TJournalledOutput& o, const std::string& sidecar,
                                                      const std::string& backup) const {
    if (sidecar.find('\0') != std::string::npos || backup.find('\0') != std::string::npos)
        return std::string("the journal gives a path with a NUL byte, which no file's name holds");
    // "." and ".." name folders, so they are ruled out by hand. SidecarNamesAmong is given a list
    // of one name and serves as a yes-or-no test.
    const std::string name = ExtractFileName(sidecar);
    if (ExtractFilePath(sidecar) != ExtractFilePath(o.Output) || name == "." || name == ".." ||
        SidecarNamesAmong(ExtractFileName(o.Output), {name}).empty())
        return std::string("the run could not have made a file of that name");
    if (!backup.empty()) return BackupRefusal(backup, sidecar);
    return std::nullopt;
}

// Takes the path apart from its end: "/t/files/a.jpg" gives the name "a.jpg", then the folder
// "files", then "/t/", which must resolve to the Trash folder that serves `output`.
std::optional<std::string> TUndoGuard::BackupRefusal(const std::string& backup, const std::string& output) const {
    // Put back, the entry takes the output's name and its info file goes:
    // both must be the Trash's, and the info file must tell of the output.
    const std::string name = ExtractFileName(backup);
    std::string files = ExtractFilePath(backup);
    // Without its trailing delimiter the folder's own name can be extracted. The test for empty is
    // needed because pop_back on an empty string is undefined.
    if (!files.empty()) files.pop_back();
    const std::optional<TTrashCan> can = ExistingTrashFor(output);
    if (!can || name.empty() || name == "." || name == ".." || ExtractFileName(files) != "files" || ResolvedPath(ExtractFilePath(files)) != ResolvedPath(can->Folder))
        return "the file it replaced is said to be " + Quoted(backup) + ", which is not in the Trash";
    // lstat looks at the entry itself, so a symbolic link kept in the Trash counts as there even
    // when its target is gone.
    struct stat st;
    // Not there: the undo tells that it is not in the Trash.
    if (::lstat(backup.c_str(), &st) != 0) return std::nullopt;
    // The path told by the entry's info file must equal the one this Trash would write for
    // `output`. This ties the entry to that one output, so another photo's original is not put in
    // its place.
    if (TrashInfoPathOf(TrashInfoOf(backup)) != TrashInfoPathFor(output, *can))
        return "the Trash does not say that " + Quoted(backup) + " came from there";
    return std::nullopt;
}

// Collects folders and trashes from the outputs first and cleans up afterwards, so a folder shared
// by many outputs is gone through once.
void TUndoGuard::RemoveLeftovers(const std::vector<TJournalledOutput>& outputs, IInformationBox& box) const {
    std::set<std::string> folders;
    // Each trash, with the outputs kept there by the path their info files
    // give.
    struct TKept {
        TTrashCan Can;
        // The pointers lead into the caller's `outputs`, which outlives this map. Several outputs
        // may share one path, hence a multimap.
        std::multimap<std::string, const TJournalledOutput*> Outputs;
    };
    std::map<std::string, TKept> cans;
    for (const TJournalledOutput& o : outputs) {
        if (Refusal(o)) continue;
        folders.insert(ExtractFilePath(o.Output));
        // A run that kept no backups still has its output folders searched for temporary files,
        // but no Trash is looked at for it.
        if (!options_.Backup) continue;
        if (const std::optional<TTrashCan> can = ExistingTrashFor(o.Output)) {
            TKept& kept = cans[can->Folder];
            kept.Can = *can;
            kept.Outputs.emplace(TrashInfoPathFor(o.Output, *can), &o);
        }
    }
    for (const std::string& folder : folders)
        for (const std::string& removed : RemoveStaleTemporaryFiles(folder))
            box.ShowNote("Removed \"" + removed + "\", left by an undo or a run that was stopped.");
    for (const auto& [folder, kept] : cans) {
        std::vector<std::string> orphans;
        for (const TLoneTrashInfo& lone : LoneTrashInfos(folder)) {
            // The undo's own: the entry was put back in its output's place
            // (the output holds its source's bytes again), and the info
            // file was not yet taken away.
            const auto [first, last] = kept.Outputs.equal_range(lone.Path);
            for (auto it = first; it != last; ++it) {
                const TJournalledOutput& o = *it->second;
                // Only a photo replaced in place can have its source's bytes back under the
                // output's name. When the journal names no entry, the path and the hash decide
                // alone. The hash is tested last because it means reading the whole file.
                if (o.Output == o.Source && !o.SourceSha256.empty() &&
                    (o.Backup.empty() || ExtractFileName(o.Backup) == lone.Entry) &&
                    Sha256OfFile(o.Output) == o.SourceSha256) {
                    orphans.push_back(lone.Info);
                    // One matching output is enough. Going on could list the same info file twice.
                    break;
                }
            }
        }
        for (const std::string& orphan : orphans)
            if (::unlink(orphan.c_str()) == 0)
                box.ShowNote("Removed \"" + orphan + "\", left in the Trash without its file.");
    }
}

std::vector<std::string> TUndoGuard::RunFolders() const {
    TBatchOptions scan = options_;
    // The run's list of photos is dropped and the whole tree is scanned instead.
    if (scan.NamesPhotos()) {
        scan.FilesFrom.clear();
        scan.Plan.reset();
        scan.IncludeSubfolders = true;
    }
    scan.ShardCount = 0;
    if (scan.SourceFolder.empty() || IsRefusedSource(scan.SourceFolder)) return {};
    try {
        return FoldersWrittenTo(scan, CollectJpegFiles(scan));
    } catch (const std::exception&) {
        // A scan that fails gives the same empty list as a refused source, so an empty result does
        // not prove that the run wrote nowhere.
        return {};
    }
}

}  // namespace tolvenor
