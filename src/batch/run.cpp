// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "base/digest.h"
#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/fields.h"
#include "batch/journal.h"
#include "batch/output.h"
#include "batch/overlap.h"
#include "batch/run_locks.h"
#include "batch/memory_gate.h"
#include "batch/resume.h"
#include "batch/words.h"
#include "batch/workers.h"
#include "imaging/orientation.h"

namespace tolvenor {

namespace {

bool g_running = false;

// Marks the process as running for the lifetime of one run.
class RunningFlag {
public:
    RunningFlag() { g_running = true; }
    ~RunningFlag() { g_running = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
};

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

// The folders a run writes in: the sources' own, or their copies in the
// output folder.
TPathList FoldersWrittenTo(const TBatchOptions& options, const TCollected& collected) {
    if (options.FileOption != TFileOption::OtherFolder) return collected.FolderList;
    TPathList folders;
    const std::string base = IncludeTrailingPathDelimiter(options.OutputFolder);
    for (const std::string& folder : collected.FolderList)
        if (folder.size() >= collected.Root.size()) folders.push_back(base + folder.substr(collected.Root.size()));
    return folders;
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
    if (!options.IncludeSubfolders && options.FilesFrom.empty()) {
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

namespace {

// Made whatever the file option; only running out of parents is an error,
// an empty text among them.
// Only the other-folder option writes there; the others leave its text
// alone, so it is made (and an empty text refused) for that option alone.
void MakeOutputFolder(const TBatchOptions& options) {
    if (options.FileOption == TFileOption::OtherFolder && !DirectoryExists(options.OutputFolder))
        ForceDirectories(options.OutputFolder);
}

}  // namespace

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

// The files a list names, as a scan of the root would have found them:
// each name once, under the root as its folders really lie (".." and links
// to folders resolved), with every folder from the root down to it listed.
void CollectListedFiles(const TBatchOptions& options, TCollected& c) {
    const std::string text = ReadFileList(options.FilesFrom);
    const char separator = options.FilesFromNul ? '\0' : '\n';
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
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty()) continue;
        const std::string path = name.front() == kPathDelimiter ? name : c.Root + name;
        // The name itself stays unresolved: a link is left at its turn, as
        // the scan leaves it.
        const std::string folder = ResolvedPath(ExtractFilePath(path));
        const std::string file_name = ExtractFileName(path);
        if ((folder != root && !folder.starts_with(inside)) || file_name == "..")
            throw EFileListError("\"" + name + "\" in the list of files lies outside \"" + options.SourceFolder +
                                 "\".");
        if (!IsJpegPath(file_name)) {
            c.ListNotes.push_back("\"" + name + "\" in the list of files is no JPEG file (.jpg, .jpeg).");
            continue;
        }
        const std::string below = folder == root ? std::string() : folder.substr(inside.size()) + kPathDelimiter;
        if (!taken.insert(below + file_name).second) continue;
        for (std::size_t slash = below.find(kPathDelimiter); slash != std::string::npos;
             slash = below.find(kPathDelimiter, slash + 1))
            list_folder(c.Root + below.substr(0, slash + 1));
        c.FileList.push_back(c.Root + below + file_name);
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
    if (!options.FilesFrom.empty()) {
        CollectListedFiles(options, c);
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

TBatchRun::TBatchRun(IBatchObserver& observer, TFormatSettings format)
    : observer_(observer), format_(std::move(format)) {}

bool TBatchRun::Running() { return g_running; }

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
    for (const std::string& file : plan.Collected.FileList)
        plan.Outputs.push_back(MakeOutputPath(file, plan.Collected.Root, options));
    plan.Unreadable = UnreadableFolderMessages(options, plan.Collected);
    return plan;
}

TRunOutcome TBatchRun::Start(const TBatchOptions& chosen) {
    if (g_running) return TRunOutcome::Ignored;
    RunningFlag running;
    const TBatchOptions options = chosen;  // later changes to the choices do not reach this run

    // A scan of a large tree can take long; a stop must not wait for it.
    struct StopScan {};
    TPlan plan;
    try {
        plan = Plan(options, [this] {
            observer_.Pump();
            if (observer_.StopRequested()) throw StopScan{};
        });
    } catch (const StopScan&) {
        observer_.RunFinished({});
        return TRunOutcome::Interrupted;
    }
    if (plan.Listed && observer_.StopRequested()) {
        observer_.RunFinished({});
        return TRunOutcome::Interrupted;
    }
    if (!plan.UnfinishedJournal.empty()) {
        observer_.ShowUnfinishedRun(plan.Refusal, plan.UnfinishedJournal);
        return TRunOutcome::Refused;
    }
    if (!plan.Refusal.empty()) {
        observer_.ShowInformation(plan.Refusal);
        return TRunOutcome::Refused;
    }
    if (plan.NoSource) return TRunOutcome::NoSource;
    // Held until the run ends: no other run turns these photos meanwhile.
    TPhotoLocks locks;
    if (const std::optional<TPhotoHeld> held =
            locks.Take(plan.Collected.FileList, options.FileOption == TFileOption::Replace)) {
        observer_.ShowInformation(LiveRunMessage(held->Photo, held->Pid, held->Journal));
        return TRunOutcome::Refused;
    }
    return CarryOut(options, plan, locks);
}

namespace {

// Opens the journal of a run that is to write its files: a new one, or the
// one it finishes.
std::unique_ptr<TJournal> OpenJournal(const TBatchOptions& options, std::size_t files) {
    if (!options.Resume.empty()) {
        auto journal = TJournal::Append(options.Resume);
        journal->Resumed();
        return journal;
    }
    auto journal = TJournal::Create(options.Journal);
    journal->Run(options, files);
    return journal;
}

}  // namespace

TRunOutcome TBatchRun::CarryOut(const TBatchOptions& options, const TPlan& plan, TPhotoLocks& locks) {
    const TCollected& collected = plan.Collected;
    const TPathList& files = collected.FileList;
    // The one count of the run: every message goes through it to the front end.
    TRunTally tally(options.Turn.Lossless);
    const TTell tell = [this, &tally](TReason reason, const std::string& text) {
        TellingBox(observer_)(tally.Tell(reason, text).Reason, text);
    };
    // The folders that cannot be read come first, then the list's names.
    const std::size_t unreadable_folders = plan.Unreadable.size() - collected.ListNotes.size();
    const auto tell_unreadable = [&] {
        for (std::size_t i = 0; i < plan.Unreadable.size(); ++i)
            tell(i < unreadable_folders ? TReason::FolderUnreadable : TReason::ListedNoJpeg, plan.Unreadable[i]);
    };
    // With nothing to write, nothing is made: a source that could not be
    // read leaves no empty output folder behind.
    if (files.empty()) {
        tell_unreadable();
        observer_.ShowInformation(NoJpegFilesMessage(options.SourceFolder,
                                                     options.SubfoldersChoice.empty() ? 0 : collected.NotSelectedBelow,
                                                     options.SubfoldersChoice));
        return tally.AnyReported() ? TRunOutcome::CompletedWithMessages : TRunOutcome::NoFiles;
    }
    // Before anything else is written: a run with no journal to keep is not made.
    const std::optional<TJournalRecord>& resumed = plan.Resumed;
    const std::unique_ptr<TJournal> journal = OpenJournal(options, files.size());
    MakeOutputFolder(options);
    if (options.FileOption == TFileOption::OtherFolder && DirectoryExists(options.OutputFolder))
        MirrorFolders(collected.Root, collected.FolderList, options.OutputFolder);

    const int total = static_cast<int>(files.size());
    tally.Begin(total);
    observer_.BeginProgress(total);
    observer_.Pump();
    observer_.ShowProgress();

    // Temporary files of runs stopped dead, before this run adds its own.
    for (const std::string& folder : FoldersWrittenTo(options, collected))
        for (const std::string& removed : RemoveStaleTemporaryFiles(folder))
            tell(TReason::TemporaryRemoved, StaleTemporaryMessage(removed));
    tell_unreadable();
    // Each photo is read from, and written to, the folder the scan listed.
    const auto folder_of = [&collected](const std::string& path) -> std::optional<TNodeId> {
        const auto it = collected.Notes.Folders.find(ExtractFilePath(path));
        if (it == collected.Notes.Folders.end()) return std::nullopt;
        return it->second;
    };
    // A custom angle that is no whole number ends the run at its first file.
    std::exception_ptr no_angle;
    int angle = 0;
    try {
        angle = AngleForChoice(options.AngleChoice, options.CustomAngle);
    } catch (...) {
        no_angle = std::current_exception();
    }
    const bool replace = options.FileOption == TFileOption::Replace;
    // Each written by the worker of its file, read once the file is taken.
    std::vector<TResumeCheck> checks(files.size());
    std::vector<std::string> output_sha256(files.size());
    // Each source's access and modification time just before its worker
    // reads it, which the read itself may move.
    std::vector<std::optional<std::pair<timespec, timespec>>> times(files.size());
    bool wrote = false;
    bool told_journal_failure = false;
    const auto end_journal = [&](bool interrupted) {
        journal->End(interrupted, tally.Turned(), tally.Reported(), tally.Left());
    };
    // Also after an error: what was written before it can be taken back.
    const auto finished = [&](TRunEnd end) {
        if (wrote && journal->Path() != "-") end.Journal = journal->Path();
        end.Tally = tally;
        observer_.RunFinished(end);
    };
    const auto progress = [&tally, total](const std::string& source, int done) {
        return TFileProgress{source, total, done, total - done, done, tally.Counts()};
    };
    TMemoryGate gate;
    bool stopped = false;
    std::optional<TJournalFile> line;  // of the file the run is at
    try {
        // Destroyed before RunFinished, also when a file ends the run: no
        // worker outlives the run, and none writes anything.
        TTurnWorkers workers(files.size(),
                             no_angle           ? 1
                             : options.Jobs > 0 ? options.Jobs
                                                : ProcessorCount(),
                             [&](std::size_t i, IInformationBox&, TTurnedPhoto& photo) {
                                 if (no_angle) return;
                                 if (resumed && (checks[i] = CheckResumed(*resumed, plan.Outputs[i], replace)).State !=
                                                    TResumeCheck::Turn)
                                     return;
                                 if (struct stat st; options.KeepDates && ::lstat(files[i].c_str(), &st) == 0)
                                     times[i] = {st.st_atim, st.st_mtim};
                                 photo = TurnPhoto(files[i], {angle, options.Turn}, gate, folder_of(files[i]));
                                 if (photo.Made)
                                     output_sha256[i] = Sha256Hex(photo.Encoded.bytes.get(), photo.Encoded.size);
                             });
        int end = total;
        for (int n = 0; n < end; ++n) {
            // A stop takes no new file; the photos already turned or in work
            // are finished and written, not thrown away.
            if (!stopped && (stopped = observer_.StopRequested())) {
                tally.Stop();
                end = static_cast<int>(workers.StopTaking());
                if (n >= end) break;
            }
            const std::string& source = files[n];
            tally.BeforeFile(source);
            observer_.BeforeFile(progress(source, n));
            observer_.Pump();
            const std::string& output = plan.Outputs[n];
            line.emplace();
            line->Source = source;
            line->Output = output;
            line->Angle = angle;
            // Before the output is written, which may be the source itself.
            // A source that cannot be opened has no date to keep; it is
            // reported as unreadable.
            std::optional<TFileDate> date;
            if (options.KeepDates) date = TryGetFileDate(source, format_);
            if (no_angle) std::rethrow_exception(no_angle);
            const TTurnResult turned = workers.Take(n, [this] { observer_.Waiting(); });
            if (turned.Thrown) std::rethrow_exception(turned.Thrown);
            const TResumeCheck& check = checks[n];
            const TTurnedPhoto& photo = turned.Photo;
            TellNotMade(source, photo, tell);
            line->Orientation = photo.Orientation;
            line->Move = MoveName(TPixelMove::Upright(photo.Stored.upright_first));
            if (!photo.SourceSha256.empty()) line->SourceSha256 = photo.SourceSha256;
            bool written = false;
            if (check.State == TResumeCheck::Changed) {
                tell(TReason::ChangedSinceRun, ChangedSinceRunMessage(replace ? source : output, options.Resume));
                line->SourceSha256 = check.Found;
            } else if (check.State == TResumeCheck::DoneBefore) {
                const TJournalRecord::TOutput& before = resumed->Outputs.at(AbsolutePath(output));
                CarryOver(before, replace, *line);
                line->OutputSha256 = check.Found;
                // The run that wrote it was stopped before it could give it
                // its date.
                written = !before.FileLine;
                // Already told in full by the run that wrote it.
                if (before.FileLine) line.reset();
            } else {
                TPhotoWrite how;
                how.Folder = folder_of(output);
                how.Backup = options.Backup;
                how.OwnTrash = check.OwnTrash;
                if (replace) {
                    how.Replaced = photo.Read;
                    if (const auto it = collected.OtherNames.find(source); it != collected.OtherNames.end())
                        how.OtherNames = it->second;
                }
                const bool replaces = how.Replaced.has_value();
                // What the output replaces, told before it is put in place,
                // so that an undo gives back that file and no other.
                TJournalFile told = *line;
                told.OutputSha256 = output_sha256[n];
                told.Turn = options.Turn.Lossless && !photo.Reencoded ? "lossless" : "reencoded";
                told.Why = photo.Reencoded;
                told.OtherNames = how.OtherNames;
                struct stat st;
                told.Replaced = replaces || ::lstat(output.c_str(), &st) == 0;
                if (replaces)
                    told.ReplacedSha256 = photo.SourceSha256;
                else if (told.Replaced)
                    told.ReplacedSha256 = Sha256OfFile(output);
                how.Placing = [&journal, &told](const std::string& backup) {
                    if (!backup.empty()) told.Backup = backup;
                    journal->Writing(told);
                };
                const TTurnedPhotoWrite write = WriteTurnedPhoto(output, photo, std::move(how));
                if (write.Written) detail::Stage("file-line");
                TellWrite(output, write, replaces, tell);
                if (write.Written) {
                    wrote = written = true;
                    if (replaces) locks.Replaced(output);
                    TellWritten(source, photo, tell);
                    *line = std::move(told);
                    if (!write.Trashed.empty()) line->Backup = write.Trashed;
                }
            }
            const bool reported = tally.FileReported();
            const std::vector<std::string> said = tally.TextsOfFile();
            tally.AfterFile();
            observer_.AfterFile(progress(source, n + 1));
            observer_.Pump();
            // Only what this run wrote: a file reported, refused or left
            // keeps its dates as they are (its name may lead out of the tree).
            if (date && written) {
                if (times[n]) std::tie(date->Accessed, date->Modified) = *times[n];
                SetFileDate(output, *date);
            }
            if (line) {
                line->Outcome = reported ? TFileOutcome::Reported : TFileOutcome::Turned;
                line->Messages = said;
                journal->File(*line);
                line.reset();
            }
            if (journal->Failure() && !told_journal_failure) {
                told_journal_failure = true;
                tell(TReason::JournalFailure, *journal->Failure());
            }
        }
    } catch (const std::exception& e) {
        if (line) {
            line->Outcome = TFileOutcome::Left;
            line->Messages = tally.TextsOfFile();
            line->Messages.push_back(e.what());
            journal->File(*line);
        }
        end_journal(true);
        finished({});
        throw;
    } catch (...) {
        end_journal(true);
        finished({});
        throw;
    }
    end_journal(stopped);
    if (stopped) {
        finished({});
        return TRunOutcome::Interrupted;
    }
    TRunEnd end;
    end.Completed = true;
    end.Clean = tally.Entries().empty();
    end.AutoClose = end.Clean && options.AutoClose;
    finished(end);
    return tally.AnyReported() ? TRunOutcome::CompletedWithMessages : TRunOutcome::Completed;
}

}  // namespace tolvenor
