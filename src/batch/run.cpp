// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/run.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/output.h"
#include "batch/memory_gate.h"
#include "batch/words.h"
#include "batch/workers.h"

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

// Passes Rotate's messages on and remembers that there was one; a warning
// or a note is passed on uncounted, its file having been written.
class CountingBox : public IInformationBox {
public:
    explicit CountingBox(IInformationBox& target) : target_(target) {}
    void ShowInformation(const std::string& text) override {
        ++count_;
        target_.ShowInformation(text);
    }
    void ShowWarning(const std::string& text) override { target_.ShowWarning(text); }
    void ShowNote(const std::string& text) override { target_.ShowNote(text); }
    int count() const { return count_; }

private:
    IInformationBox& target_;
    int count_ = 0;
};

constexpr char kNoInsertedTextMessage[] = "Please enter the text to insert into the names of the modified images.";

// Why the text inserted into the names cannot be used, or null. A "/" would
// place the results in another folder ("../" above the tree, over whatever
// is there); a null character, which a settings file can hold, would end the
// name where the system reads it, every result landing on one cut name.
// Anything else only makes a name of its own beside the source, whose name
// stays part of it.
const char* InsertedTextRefusal(const std::string& text) {
    if (text.empty()) return kNoInsertedTextMessage;
    if (text.find(kPathDelimiter) != std::string::npos)
        return "The text to insert into the names may not contain \"/\".";
    if (text.find('\0') != std::string::npos)
        return "The text to insert into the names may not contain a null character.";
    return nullptr;
}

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
    if (!options.IncludeSubfolders) {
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

TCollected CollectJpegFiles(const TBatchOptions& options, const TPumpFunction& pump) {
    TCollected c;
    c.Root = IncludeTrailingPathDelimiter(options.SourceFolder);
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
    if (options.FileOption == TFileOption::Replace) GatherHardLinks(c);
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
    if (!plan.Refusal.empty()) {
        observer_.ShowInformation(plan.Refusal);
        return TRunOutcome::Refused;
    }
    if (plan.NoSource) return TRunOutcome::NoSource;
    return CarryOut(options, plan);
}

TRunOutcome TBatchRun::CarryOut(const TBatchOptions& options, const TPlan& plan) {
    const TCollected& collected = plan.Collected;
    const TPathList& files = collected.FileList;
    CountingBox box(observer_);
    // With nothing to write, nothing is made: a source that could not be
    // read leaves no empty output folder behind.
    if (files.empty()) {
        for (const std::string& message : plan.Unreadable) box.ShowInformation(message);
        observer_.ShowInformation(NoJpegFilesMessage(options.SourceFolder,
                                                     options.SubfoldersChoice.empty() ? 0 : collected.NotSelectedBelow,
                                                     options.SubfoldersChoice));
        return box.count() == 0 ? TRunOutcome::NoFiles : TRunOutcome::CompletedWithMessages;
    }
    MakeOutputFolder(options);
    if (options.FileOption == TFileOption::OtherFolder && DirectoryExists(options.OutputFolder))
        MirrorFolders(collected.Root, collected.FolderList, options.OutputFolder);

    const int total = static_cast<int>(files.size());
    observer_.BeginProgress(total);
    observer_.Pump();
    observer_.ShowProgress();

    // Temporary files of runs stopped dead, before this run adds its own.
    for (const std::string& folder : FoldersWrittenTo(options, collected))
        for (const std::string& removed : RemoveStaleTemporaryFiles(folder))
            observer_.ShowNote("Removed \"" + removed + "\", left by a run that was stopped.");
    for (const std::string& message : plan.Unreadable) box.ShowInformation(message);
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
    TMemoryGate gate;
    bool stopped = false;
    try {
        // Destroyed before RunFinished, also when a file ends the run: no
        // worker outlives the run, and none writes anything.
        TTurnWorkers workers(files.size(),
                             no_angle           ? 1
                             : options.Jobs > 0 ? options.Jobs
                                                : ProcessorCount(),
                             [&](std::size_t i, IInformationBox& said, TTurnedPhoto& photo) {
                                 if (no_angle) return;
                                 photo = TurnPhoto(files[i], {angle, options.Turn}, gate, folder_of(files[i]));
                                 TellNotMade(files[i], photo, said);
                             });
        int end = total;
        for (int n = 0; n < end; ++n) {
            // A stop takes no new file; the photos already turned or in work
            // are finished and written, not thrown away.
            if (!stopped && (stopped = observer_.StopRequested())) {
                end = static_cast<int>(workers.StopTaking());
                if (n >= end) break;
            }
            const std::string& source = files[n];
            observer_.BeforeFile({source, total, n, total - n, n});
            observer_.Pump();
            const std::string& output = plan.Outputs[n];
            // Before the output is written, which may be the source itself.
            // A source that cannot be opened has no date to keep; it is
            // reported as unreadable.
            std::optional<std::string> date;
            if (options.KeepDates) date = TryGetFileDateText(source, format_);
            if (no_angle) std::rethrow_exception(no_angle);
            const TTurnResult turned = workers.Take(n, [this] { observer_.Waiting(); });
            turned.Said.Replay(box);
            if (turned.Thrown) std::rethrow_exception(turned.Thrown);
            TPhotoWrite how;
            how.Folder = folder_of(output);
            how.Backup = options.Backup;
            if (options.FileOption == TFileOption::Replace) {
                how.Replaced = turned.Photo.Read;
                if (const auto it = collected.OtherNames.find(source); it != collected.OtherNames.end())
                    how.OtherNames = it->second;
            }
            const bool replaces = how.Replaced.has_value();
            const TTurnedPhotoWrite write = WriteTurnedPhoto(output, turned.Photo, std::move(how));
            TellWrite(output, write, replaces, box);
            if (write.Written) TellWritten(source, turned.Photo, box);
            const bool written = write.Written;
            const bool left = turned.Photo.Left != TLeftReason::None || (turned.Photo.Made && !written);
            observer_.AfterFile({source, total, n + 1, total - n - 1, n + 1});
            observer_.Pump();
            // Also for a file that was reported and not written: a missing
            // output is left alone, a source kept in place gets its own date.
            // A photo left alone is not touched at all: its name may lead
            // out of the tree.
            if (date && !left) SetFileDateText(output, *date, format_);
        }
    } catch (...) {
        observer_.RunFinished({});
        throw;
    }
    if (stopped) {
        observer_.RunFinished({});
        return TRunOutcome::Interrupted;
    }
    const bool clean = box.count() == 0;
    observer_.RunFinished({true, clean, clean && options.AutoClose});
    return clean ? TRunOutcome::Completed : TRunOutcome::CompletedWithMessages;
}

}  // namespace tolvenor
