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

#include "base/paths.h"
#include "base/stale_temporaries.h"
#include "batch/angle.h"
#include "batch/journal.h"
#include "batch/memory_gate.h"
#include "batch/output.h"
#include "batch/run_file.h"
#include "batch/run_locks.h"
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

}  // namespace

TBatchRun::TBatchRun(IBatchObserver& observer, TFormatSettings format)
    : observer_(observer), format_(std::move(format)) {}

bool TBatchRun::Running() { return g_running; }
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
    // A custom angle that is no whole number ends the run at its first file.
    std::exception_ptr no_angle;
    try {
        AngleForChoice(options.AngleChoice, options.CustomAngle);
    } catch (...) {
        no_angle = std::current_exception();
    }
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
    TFileRun run(options, plan, *journal, locks, tell);
    bool stopped = false;
    std::optional<TFileWork> work;  // of the file the run is at
    try {
        // Destroyed before RunFinished, also when a file ends the run: no
        // worker outlives the run, and none writes anything.
        TTurnWorkers workers(files.size(),
                             no_angle           ? 1
                             : options.Jobs > 0 ? options.Jobs
                                                : ProcessorCount(),
                             [&](std::size_t i, IInformationBox&, TTurnedPhoto& photo) {
                                 if (!no_angle) run.Turn(i, photo, gate);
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
            tally.BeforeFile(files[n]);
            observer_.BeforeFile(progress(files[n], n));
            observer_.Pump();
            work = run.Begin(n);
            // Before the output is written, which may be the source itself.
            // A source that cannot be opened has no date to keep; it is
            // reported as unreadable.
            if (options.KeepDates) work->Date = TryGetFileDate(files[n], format_);
            if (no_angle) std::rethrow_exception(no_angle);
            const TTurnResult turned = workers.Take(n, [this] { observer_.Waiting(); });
            if (turned.Thrown) std::rethrow_exception(turned.Thrown);
            run.CarryOutFile(turned.Photo, *work);
            wrote = wrote || work->Wrote;
            const bool reported = tally.FileReported();
            const std::vector<std::string> said = tally.TextsOfFile();
            tally.AfterFile();
            observer_.AfterFile(progress(files[n], n + 1));
            observer_.Pump();
            run.Finish(*work, reported ? TFileOutcome::Reported : TFileOutcome::Turned, said);
            work.reset();
            if (journal->Failure() && !told_journal_failure) {
                told_journal_failure = true;
                tell(TReason::JournalFailure, *journal->Failure());
            }
        }
    } catch (const std::exception& e) {
        if (work) {
            std::vector<std::string> said = tally.TextsOfFile();
            said.push_back(e.what());
            run.Record(*work, TFileOutcome::Left, std::move(said));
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
