// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/digest.h"
#include "base/errors.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/fields.h"
#include "batch/output.h"
#include "batch/overlap.h"
#include "batch/words.h"

namespace tolvenor {

namespace {

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TFolderId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Replacing a file under one of its names would give that name a new file
// and leave the old one to the others: a file listed under several names is
// turned once, under the first, and its other names are noted to be made to
// name the result too.
void GatherHardLinks(TCollected& c) {
    std::map<TFolderId, std::size_t> first;  // file -> its name's place in `names`
    TPathList names;
    for (std::string& file : c.FileList) {
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
            const auto [it, fresh] = first.try_emplace(IdOf(st), names.size());
            if (!fresh) {
                c.OtherNames[names[it->second]].push_back(std::move(file));
                continue;
            }
        }
        names.push_back(std::move(file));
    }
    c.FileList = std::move(names);
}

// The folder above `place` (a resolved path, so one without links), or
// empty above "/".
std::string ParentOf(const std::string& place) {
    if (place.size() <= 1) return {};
    std::string parent = ExtractFilePath(place);
    if (parent.size() > 1) parent.pop_back();
    return parent;
}

// Whether the other-folder output is the source folder or lies inside a
// folder the run reads: the source folder alone, or with its subfolders
// every folder the scan listed (those reached through links included).
// A folder not made yet lies where its deepest existing folder is.
bool OutputInsideSource(const TBatchOptions& options, const TCollected& collected) {
    std::string place = ResolvedPath(options.OutputFolder);
    struct stat st;
    bool exists = true;
    while (::stat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        place = ParentOf(place);
        if (place.empty()) return false;
        exists = false;
    }
    if (!options.IncludeSubfolders && !options.NamesPhotos()) {
        struct stat root;
        return exists && ::stat(collected.Root.c_str(), &root) == 0 && IdOf(root) == IdOf(st);
    }
    while (true) {
        if (collected.Notes.Listed.count(IdOf(st))) return true;
        place = ParentOf(place);
        if (place.empty() || ::stat(place.c_str(), &st) != 0) return false;
    }
}

std::string OutputInsideSourceMessage(const std::string& output, const std::string& source) {
    return "The output folder \"" + output + "\" lies inside the source folder \"" + source +
           "\"; choose a folder outside it.";
}

std::string OverwritesSourceMessage(const std::string& source, const std::string& other) {
    return "The result of \"" + source + "\" would be written over \"" + other +
           "\", which this run also turns; choose another text or output folder.";
}

// The turn the options ask of every photo: none yet for a typed angle
// that is no whole number, which ends the run at its first file.
TTurnRequest TurnOfOptions(const TBatchOptions& options) {
    TTurnRequest turn;
    turn.Style = options.Turn;
    turn.FirstMove = options.FirstMove;
    try {
        turn.Angle = AngleForChoice(options.AngleChoice, options.CustomAngle);
    } catch (...) {
    }
    return turn;
}

// The turn a plan's line asks of its photo. An exact move is told as a
// mirror left to right or none, then a turn, as the whole-run options
// tell it, so that the journal gives its angle in the usual sense.
TTurnRequest TurnOfEntry(const TPlanEntry& entry, const TTurnStyle& style) {
    TTurnRequest turn;
    turn.Style = style;
    if (entry.AsCamera) {
        turn.AsCamera = true;
    } else if (entry.FreeAngle) {
        turn.FirstMove = entry.Move;
        turn.Angle = -*entry.FreeAngle;
    } else {
        if (entry.Move.Mirrors()) turn.FirstMove = *MoveNamed("flip-horizontal");
        turn.Angle = -entry.Move.ClockwiseDegrees();
    }
    return turn;
}

std::string UnreadableFolderMessage(std::string folder, int error) {
    if (folder.size() > 1 && folder.back() == kPathDelimiter) folder.pop_back();
    return "Cannot read folder \"" + folder + "\". " + SystemReason(error);
}

}  // namespace

std::vector<std::string> UnreadableFolderMessages(const TBatchOptions& options, const TCollected& collected) {
    std::vector<std::string> messages;
    for (const auto& folder : collected.Notes.Unreadable)
        if (options.IncludeSubfolders || folder.Folder == collected.Root)
            messages.push_back(UnreadableFolderMessage(folder.Folder, folder.Error));
    messages.insert(messages.end(), collected.ListNotes.begin(), collected.ListNotes.end());
    return messages;
}


bool IsRefusedSource(const std::string& source) {
    struct stat folder, root;
    return !source.empty() && ::stat(source.c_str(), &folder) == 0 && ::stat("/", &root) == 0 &&
           IdOf(folder) == IdOf(root);
}

namespace {

// The bytes of the list of files, all of them.
std::string ReadFileList(const std::string& from) {
    const int fd = from == "-" ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const auto fail = [&from](int error) {
        return EFileListError("Cannot read the list of files \"" + from + "\". " + SystemReason(error));
    };
    if (fd < 0) throw fail(errno);
    std::string text;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            if (fd != STDIN_FILENO) ::close(fd);
            throw fail(error);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return text;
}

// The names of the list of files, in its order.
std::vector<std::string> ListedNames(const TBatchOptions& options) {
    const std::string text = ReadFileList(options.FilesFrom);
    const char separator = options.FilesFromNul ? '\0' : '\n';
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) end = text.size();
        names.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

// The files a list or a plan (`named_in`) names, as a scan of the root
// would have found them: each name once, under the root as its folders
// really lie (".." and links to folders resolved), with every folder from
// the root down to it listed. Each file's place among `names` goes to
// NamedAt.
void CollectNamedFiles(const TBatchOptions& options, const std::vector<std::string>& names, const char* named_in,
                       TCollected& c) {
    const std::string root = ResolvedPath(c.Root);
    const std::string inside = root == "/" ? root : root + kPathDelimiter;
    std::set<std::string> taken;
    const auto list_folder = [&c](const std::string& folder) {
        struct stat st;
        if (c.Notes.Folders.count(folder) || ::stat(folder.c_str(), &st) != 0) return;
        c.Notes.Folders[folder] = IdOf(st);
        c.Notes.Listed.insert(IdOf(st));
        c.FolderList.push_back(folder);
    };
    list_folder(c.Root);
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string& name = names[n];
        if (name.empty()) continue;
        const std::string path = name.front() == kPathDelimiter ? name : c.Root + name;
        // The name itself stays unresolved: a link is left at its turn, as
        // the scan leaves it.
        const std::string folder = ResolvedPath(ExtractFilePath(path));
        const std::string file_name = ExtractFileName(path);
        if ((folder != root && !folder.starts_with(inside)) || file_name == "..")
            throw EFileListError("\"" + name + "\" in " + named_in + " lies outside \"" + options.SourceFolder +
                                 "\".");
        if (!IsJpegPath(file_name)) {
            c.ListNotes.push_back("\"" + name + "\" in " + named_in + " is no JPEG file (.jpg, .jpeg).");
            continue;
        }
        const std::string below = folder == root ? std::string() : folder.substr(inside.size()) + kPathDelimiter;
        if (!taken.insert(below + file_name).second) continue;
        for (std::size_t slash = below.find(kPathDelimiter); slash != std::string::npos;
             slash = below.find(kPathDelimiter, slash + 1))
            list_folder(c.Root + below.substr(0, slash + 1));
        c.FileList.push_back(c.Root + below + file_name);
        c.NamedAt[c.FileList.back()] = n;
    }
}

// Keeps the files of the shard asked for. Files that are one file (hard
// links) go by the least of their names, so that every machine puts them in
// the same shard whatever order its scan found the names in.
void KeepShard(const TBatchOptions& options, TCollected& c) {
    if (options.ShardCount <= 0) return;
    TPathList kept;
    for (std::string& file : c.FileList) {
        std::string key = file.substr(c.Root.size());
        const auto others = c.OtherNames.find(file);
        if (others != c.OtherNames.end())
            for (const std::string& other : others->second) key = std::min(key, other.substr(c.Root.size()));
        if (ShardOf(key, options.ShardCount) == options.ShardIndex)
            kept.push_back(std::move(file));
        else if (others != c.OtherNames.end())
            c.OtherNames.erase(others);
    }
    c.FileList = std::move(kept);
}

}  // namespace

int ShardOf(const std::string& relative, int count) {
    const std::string hex = Sha256Hex(relative.data(), relative.size());
    const std::uint64_t first = std::stoull(hex.substr(0, 16), nullptr, 16);
    return static_cast<int>(first % static_cast<std::uint64_t>(count)) + 1;
}

TCollected CollectJpegFiles(const TBatchOptions& options, const TPumpFunction& pump) {
    TCollected c;
    c.Root = IncludeTrailingPathDelimiter(options.SourceFolder);
    if (options.Plan) {
        std::vector<std::string> names;
        for (const TPlanEntry& entry : *options.Plan) names.push_back(entry.Path);
        CollectNamedFiles(options, names, "the plan", c);
    } else if (!options.FilesFrom.empty()) {
        CollectNamedFiles(options, ListedNames(options), "the list of files", c);
    } else {
        TPathList entries;
        ScanDir(c.Root, "*.*", entries, pump, &c.Notes);
        c.FolderList.push_back(c.Root);
        if (options.IncludeSubfolders)
            SelectJpegFiles(entries, c.FolderList, c.FileList);
        else
            SelectTopLevelJpegFiles(c.Root, entries, c.FileList);
        if (!options.IncludeSubfolders) {
            TPathList folders, all;
            SelectJpegFiles(entries, folders, all);
            c.NotSelectedBelow = static_cast<int>(all.size() - c.FileList.size());
        }
    }
    if (options.FileOption == TFileOption::Replace) GatherHardLinks(c);
    KeepShard(options, c);
    return c;
}

std::string RefusalOf(const TBatchOptions& options, const TCollected& collected) {
    if (options.FileOption == TFileOption::OtherFolder && OutputInsideSource(options, collected))
        return OutputInsideSourceMessage(options.OutputFolder, options.SourceFolder);
    const TPathList& files = collected.FileList;
    // A link is left at its turn, so it writes nothing; it still names a
    // place whose file would be turned again, unless that file is a source
    // under its own name.
    std::map<std::string, std::size_t> sources;  // place -> the source there
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IsLink(files[i]))
            sources.emplace(ResolvedPath(files[i]), i);
        else
            sources.insert_or_assign(ResolvedPath(files[i]), i);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IsLink(files[i])) continue;
        const auto it = sources.find(ResolvedPath(MakeOutputPath(files[i], collected.Root, options)));
        if (it != sources.end() && it->second != i) return OverwritesSourceMessage(files[i], files[it->second]);
    }
    return {};
}

TPlan Plan(const TBatchOptions& options, const TPumpFunction& pump) {
    TPlan plan;
    if (IsRefusedSource(options.SourceFolder)) {
        plan.Refusal = kRefusalMessage;
        return plan;
    }
    // The results would be named as their sources and written over them,
    // or written elsewhere.
    if (options.FileOption == TFileOption::RenameBeside) {
        if (const char* refusal = InsertedTextRefusal(options.InsertedText)) {
            plan.Refusal = refusal;
            return plan;
        }
    }
    // Without an output folder text the other-folder option fails here,
    // before the tree is read.
    if (options.OutputFolder.empty()) MakeOutputFolder(options);
    if (options.SourceFolder.empty()) {
        plan.NoSource = true;
        return plan;
    }
    plan.Collected = CollectJpegFiles(options, pump);
    plan.Listed = true;
    if (!options.Resume.empty()) {
        plan.Resumed = ReadJournal(options.Resume);
        std::erase_if(plan.Collected.FileList, [&record = *plan.Resumed](const std::string& file) {
            const std::string path = AbsolutePath(file);
            return record.Outputs.count(path) && !record.Sources.count(path);
        });
    }
    if (const std::optional<TOverlap> overlap = OverlappingRun(options, plan.Collected, pump)) {
        const TUnfinishedRun& run = overlap->Run;
        if (run.Live != 0) {
            plan.Refusal = LiveRunMessage(overlap->Photo, run.Live, run.Journal);
        } else {
            plan.Refusal = HalfDoneMessage(run.Options.SourceFolder, run.Journal);
            plan.UnfinishedJournal = run.Journal;
        }
        return plan;
    }
    plan.Refusal = RefusalOf(options, plan.Collected);
    if (!plan.Refusal.empty()) return plan;
    const TTurnRequest turn = TurnOfOptions(options);
    for (const std::string& file : plan.Collected.FileList) {
        plan.Outputs.push_back(MakeOutputPath(file, plan.Collected.Root, options));
        plan.Photos.push_back(
            {options.Plan ? TurnOfEntry((*options.Plan)[plan.Collected.NamedAt.at(file)], options.Turn) : turn});
    }
    plan.Unreadable = UnreadableFolderMessages(options, plan.Collected);
    return plan;
}

TBatchOptions PlanRunOptions(TBatchOptions options, std::vector<TPlanEntry> entries) {
    options.AngleChoice = TAngleChoice::Custom;
    options.CustomAngle = "0";
    options.FirstMove = {};
    options.FilesFrom.clear();
    options.FilesFromNul = false;
    options.Plan = std::move(entries);
    return options;
}

TPathList FoldersWrittenTo(const TBatchOptions& options, const TCollected& collected) {
    if (options.FileOption != TFileOption::OtherFolder) return collected.FolderList;
    TPathList folders;
    const std::string base = IncludeTrailingPathDelimiter(options.OutputFolder);
    for (const std::string& folder : collected.FolderList)
        if (folder.size() >= collected.Root.size()) folders.push_back(base + folder.substr(collected.Root.size()));
    return folders;
}

// Only the other-folder option writes there; the others leave its text
// alone, so it is made (and an empty text refused) for that option alone.
void MakeOutputFolder(const TBatchOptions& options) {
    if (options.FileOption == TFileOption::OtherFolder && !DirectoryExists(options.OutputFolder))
        ForceDirectories(options.OutputFolder);
}

}  // namespace tolvenor
