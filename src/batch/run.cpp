#include "batch/run.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "batch/angle.h"
#include "batch/output.h"
#include "base/paths.h"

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

// Passes Rotate's messages on and remembers that there was one.
class CountingBox : public IInformationBox {
public:
    explicit CountingBox(IInformationBox& target) : target_(target) {}
    void ShowInformation(const std::string& text) override {
        ++count_;
        target_.ShowInformation(text);
    }
    int count() const { return count_; }

private:
    IInformationBox& target_;
    int count_ = 0;
};

// Names are compared with every link resolved. A second hard link is a name
// of its own: replacing the first name gives it a new file, so the second
// still holds the photo unturned and is turned in its turn.
void KeepFirstNameOfEachFile(TPathList& files) {
    std::set<std::string> seen;
    TPathList kept;
    for (std::string& path : files) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            const bool first = seen.insert(real).second;
            std::free(real);
            if (!first) continue;
        }
        kept.push_back(std::move(path));
    }
    files = std::move(kept);
}

}  // namespace

std::string NoJpegFilesMessage(const std::string& source) { return "No JPEG files found in \"" + source + "\"."; }

TCollected CollectJpegFiles(const TBatchOptions& options, const TPumpFunction& pump) {
    TCollected c;
    c.Root = IncludeTrailingPathDelimiter(options.SourceFolder);
    TPathList entries;
    ScanDir(c.Root, "*.*", entries, pump);
    c.FolderList.push_back(c.Root);
    if (options.IncludeSubfolders)
        SelectJpegFiles(entries, c.FolderList, c.FileList);
    else
        SelectTopLevelJpegFiles(c.Root, entries, c.FileList);
    return c;
}

TBatchRun::TBatchRun(IBatchObserver& observer, TFormatSettings format)
    : observer_(observer), format_(std::move(format)) {}

bool TBatchRun::Running() { return g_running; }

TRunOutcome TBatchRun::Start(const TBatchOptions& chosen) {
    if (g_running) return TRunOutcome::Ignored;
    RunningFlag running;
    const TBatchOptions options = chosen;  // later changes to the choices do not reach this run

    if (options.SourceFolder == kRefusedSource) {
        observer_.ShowInformation(kRefusalMessage);
        return TRunOutcome::Refused;
    }
    // Only the other-folder option writes there; the others leave its text alone.
    if (options.FileOption == 3 && !DirectoryExists(options.OutputFolder)) ForceDirectories(options.OutputFolder);
    if (options.SourceFolder.empty()) return TRunOutcome::NoSource;

    TCollected collected = CollectJpegFiles(options, [this] { observer_.Pump(); });
    // Over the sources, a photo reached through a link in the same tree
    // would be turned twice; it is turned under its first name only.
    if (options.FileOption == 1) KeepFirstNameOfEachFile(collected.FileList);
    const TPathList& files = collected.FileList;
    if (files.empty()) {
        observer_.ShowInformation(NoJpegFilesMessage(options.SourceFolder));
        return TRunOutcome::NoFiles;
    }
    if (options.FileOption == 3 && DirectoryExists(options.OutputFolder))
        MirrorFolders(collected.Root, collected.FolderList, options.OutputFolder);

    const int total = static_cast<int>(files.size());
    observer_.BeginProgress(total);
    observer_.Pump();
    observer_.ShowProgress();

    CountingBox box(observer_);
    try {
        for (int n = 0; n < total; ++n) {
            const std::string& source = files[n];
            observer_.BeforeFile({source, total, n, total - n, n});
            observer_.Pump();
            const std::string output = MakeOutputPath(source, collected.Root, options);
            std::string date;
            if (options.KeepDates) date = GetFileDateText(source, format_);
            const int angle = AngleForChoice(options.AngleChoice, options.CustomAngle);
            Rotate(source, output, angle, options.Compress, options.Quality, box);
            observer_.AfterFile({source, total, n + 1, total - n - 1, n + 1});
            observer_.Pump();
            // Also for a file that was reported and not written: a missing
            // output is left alone, a source kept in place gets its own date.
            if (options.KeepDates) SetFileDateText(output, date, format_);
        }
    } catch (...) {
        observer_.RunFinished({});
        throw;
    }
    const bool clean = box.count() == 0;
    observer_.RunFinished({true, clean, clean && options.AutoClose});
    return clean ? TRunOutcome::Completed : TRunOutcome::CompletedWithMessages;
}

}  // namespace tolvenor
