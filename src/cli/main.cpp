// SPDX-License-Identifier: GPL-3.0-or-later
// tolvenor-cli: the batch run from a terminal, for scripts and for people
// who work there. Same engine as the windows, same texts.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/paths.h"
#include "batch/journal.h"
#include "build_info.h"
#include "batch/run.h"
#include "batch/sidecar_run.h"
#include "suggest/suggest_run.h"
#include "batch/undo.h"
#include "batch/words.h"
#include "cli/command_line.h"
#include "cli/terminal.h"
#include "imaging/orientation.h"
#include "imaging/rotate.h"

namespace {

using namespace tolvenor;
using cli::Escaped;

// The first of SIGINT, SIGTERM and SIGHUP that came, or 0.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void NoteSignal(int signal) {
    if (g_signal == 0) g_signal = signal;
}

// Killed inside a file's replacement, the run would leave its temporary file
// beside the photo; caught, the run finishes that file and stops before the
// next. A signal ignored from the start (nohup, a background job) stays so.
void CatchInterruptions() {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction caught {};
    caught.sa_handler = NoteSignal;
    sigemptyset(&caught.sa_mask);
    for (int signal : signals) sigaddset(&caught.sa_mask, signal);
    // No system call needs to see the signal: the flag is read between files.
    caught.sa_flags = SA_RESTART;
    for (int signal : signals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &caught, nullptr);
    }
}

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// A list of files that names a file outside the source folder is a
// mistake in the command, as a wrong option is.
int WrongList(const EFileListError& e) {
    std::fprintf(stderr, "tolvenor-cli: %s\n", Escaped(e.Text()).c_str());
    return cli::kUsage;
}

int DryRun(const TBatchOptions& options) {
    struct Stop {};
    TPlan plan;
    try {
        plan = Plan(options, [] {
            if (g_signal != 0) throw Stop{};
        });
    } catch (const Stop&) {
        std::fprintf(stderr, "%s\n", cli::kInterruptedWhileCollecting);
        return cli::kSignalBase + g_signal;
    } catch (const EFileListError& e) {
        return WrongList(e);
    }
    if (!plan.Refusal.empty()) {
        const std::string refusal =
            plan.UnfinishedJournal.empty() ? plan.Refusal : cli::UnfinishedRunText(plan.Refusal, plan.UnfinishedJournal);
        std::fprintf(stderr, "%s\n", Escaped(refusal).c_str());
        return cli::kFailed;
    }
    // Told as the run would tell them: a folder that cannot be read is no
    // empty folder.
    for (const std::string& message : plan.Unreadable) std::fprintf(stderr, "%s\n", Escaped(message).c_str());
    const int listed = plan.Unreadable.empty() ? cli::kAllDone : cli::kSomeReported;
    const TPathList& files = plan.Collected.FileList;
    if (files.empty()) {
        std::fprintf(stderr, "%s\n", Escaped(NoJpegFilesMessage(options.SourceFolder)).c_str());
        return listed;
    }
    // A plan turns each photo its own way, and a move before the turn
    // shows only in the words: both are told for every photo.
    const bool told_always = options.Plan || !options.FirstMove.IsIdentity();
    // Each photo's sidecars follow its line: those it would write, and
    // those it would leave.
    const std::vector<std::vector<TSidecarPlan>> sidecars = PlanSidecars(plan, options);
    std::size_t n = 0;
    for (; n < files.size() && g_signal == 0; ++n) {
        // Escaped so that every file is one line, whatever its name holds.
        std::string line = Escaped(files[n]) + " -> " + Escaped(plan.Outputs[n]);
        const TTurnRequest& turn = plan.Photos[n].Turn;
        const TTurnPreview preview = PreviewTurn(files[n], turn);
        std::string seen;
        if (preview.Orientation != 1 || told_always) {
            seen = DescribeSeenTurn(preview.Orientation, turn.FirstMove, -static_cast<long long>(turn.Angle),
                                    turn.StandsUpright());
            if (preview.Orientation != 1) seen = "orientation " + std::to_string(preview.Orientation) + ": " + seen;
            if (turn.AsCamera) seen = "as the camera recorded, " + seen;
        }
        if (options.Turn.Lossless) {
            std::string how = !preview.Readable       ? "cannot be read"
                              : preview.LosslessRefusal ? "re-encoded: " + Escaped(*preview.LosslessRefusal)
                                                        : "lossless";
            if (!seen.empty()) how = seen + "; " + how;
            line += " (" + how + ")";
        } else if (!seen.empty()) {
            line += " (" + seen + ")";
        }
        if (!preview.CarriedParts.empty()) {
            std::string named;
            for (const std::string& part : preview.CarriedParts) named += (named.empty() ? "" : ", ") + part;
            line += " (" + named + ")";
        }
        std::printf("%s\n", line.c_str());
        for (const TSidecarPlan& sidecar : sidecars[n]) std::printf("%s\n", Escaped(SidecarDryRunLine(sidecar)).c_str());
    }
    if (g_signal == 0) return listed;
    std::fflush(stdout);
    std::fprintf(stderr, "Interrupted: %zu listed, %zu left.\n", n, files.size() - n);
    return cli::kSignalBase + g_signal;
}

int Run(const TBatchOptions& options, bool quiet) {
    cli::TTerminalObserver terminal(stderr, !quiet && isatty(STDERR_FILENO), TerminalWidth(), &g_signal);
    std::optional<TRunOutcome> outcome;
    try {
        outcome = TBatchRun(terminal).Start(options);
    } catch (const EFileListError& e) {
        return WrongList(e);
    } catch (const std::exception& e) {
        terminal.ShowError(e.what());
    }
    // A signal after the last file still asked for a stop: the shell that
    // sent it learns from the status, and the counts say nothing was lost.
    const int signal = g_signal;
    terminal.ShowSummary(signal != 0);
    return cli::RunExitStatus(outcome, signal);
}

// A line for each photo on standard output, in the scan's order whatever
// the jobs; what cannot be read is also told on standard error, as a run
// tells it.
int Suggest(const TBatchOptions& options) {
    int status = cli::kAllDone;
    try {
        const std::vector<std::string> unreadable = SuggestPhotos(
            options,
            [&](const TSuggestedPhoto& photo) {
                std::printf("%s\n", SuggestionLine(photo).c_str());
                if (photo.Error.empty()) return;
                std::fflush(stdout);
                std::fprintf(stderr, "%s\n", Escaped(photo.Error).c_str());
                status = cli::kSomeReported;
            },
            [] { return g_signal == 0; });
        std::fflush(stdout);
        for (const std::string& message : unreadable) std::fprintf(stderr, "%s\n", Escaped(message).c_str());
        if (!unreadable.empty()) status = cli::kSomeReported;
    } catch (const EFileListError& e) {
        return WrongList(e);
    }
    return g_signal != 0 ? cli::kSignalBase + g_signal : status;
}

// The photos' suggestions made a plan and run as one, or listed with
// --dry-run; what the suggestions leave is counted after the run's own
// summary, and what cannot be read is told as --suggest tells it.
int OrientByContent(const TBatchOptions& options, double least_confidence, bool dry_run, bool quiet) {
    TContentPlan plan;
    try {
        plan = PlanByContent(options, least_confidence, [] { return g_signal == 0; });
    } catch (const EFileListError& e) {
        return WrongList(e);
    }
    for (const std::string& message : plan.Unread) std::fprintf(stderr, "%s\n", Escaped(message).c_str());
    if (g_signal != 0) {
        std::fprintf(stderr, "%s\n", cli::kInterruptedWhileCollecting);
        return cli::kSignalBase + g_signal;
    }
    int status = cli::kAllDone;
    if (!plan.Entries.empty()) {
        const TBatchOptions run = PlanRunOptions(options, std::move(plan.Entries));
        status = dry_run ? DryRun(run) : Run(run, quiet);
    }
    std::fprintf(stderr, "%s\n", LeftByContentText(plan.Upright, plan.Unsure).c_str());
    if (!plan.Unread.empty() && status == cli::kAllDone) status = cli::kSomeReported;
    return status;
}

// What an undo took back goes to standard output, what it left to
// standard error, a line each.
class UndoLines : public IInformationBox {
public:
    void ShowInformation(const std::string& text) override { std::fprintf(stderr, "%s\n", Escaped(text).c_str()); }
    void ShowNote(const std::string& text) override { std::printf("%s\n", Escaped(text).c_str()); }
};

int Undo(const std::string& journal) {
    try {
        UndoLines lines;
        const TUndoCounts counts =
            UndoRun(journal.empty() ? LastRunJournal(JournalFolder()) : journal, TOLVENOR_VERSION, lines);
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", UndoCountsText(counts).c_str());
        return counts.Left > 0 ? cli::kSomeReported : cli::kAllDone;
    } catch (const EUndoError& e) {
        std::fprintf(stderr, "%s\n", Escaped(e.what()).c_str());
        return cli::kFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Kept dates are carried as text in the user's regional form.
    std::setlocale(LC_TIME, "");
    cli::TRequest request;
    try {
        request = cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const cli::EUsageError& e) {
        std::fprintf(stderr, "tolvenor-cli: %s\n%s", Escaped(e.what()).c_str(), cli::UsageText());
        return cli::kUsage;
    }
    switch (request.Action) {
        case cli::TAction::Help: std::fputs(cli::UsageText(), stdout); return cli::kAllDone;
        case cli::TAction::Version: std::puts("tolvenor-cli " TOLVENOR_VERSION); return cli::kAllDone;
        case cli::TAction::Undo: return Undo(request.UndoJournal);
        case cli::TAction::Run:
        case cli::TAction::Suggest:
        case cli::TAction::OrientByContent: break;
    }
    TBatchOptions options = request.Options;
    if (!options.Resume.empty()) {
        try {
            options = ReadJournal(options.Resume).Options;
        } catch (const EJournalError& e) {
            std::fprintf(stderr, "%s\n", Escaped(e.what()).c_str());
            return cli::kFailed;
        }
        options.Resume = request.Options.Resume;
        options.Jobs = request.Options.Jobs;
    }
    // Unlike the window, whose "Start!" waits for an existing folder, a
    // script's typo must not pass for an empty folder.
    if (!DirectoryExists(options.SourceFolder)) {
        struct stat st;
        const std::string& source = options.SourceFolder;
        std::fprintf(stderr, "%s\n",
                     Escaped(::stat(source.c_str(), &st) == 0 ? "\"" + source + "\" is a file, not a folder."
                                                              : "Folder \"" + source + "\" does not exist.")
                         .c_str());
        return cli::kFailed;
    }
    CatchInterruptions();
    if (request.Action == cli::TAction::OrientByContent)
        return OrientByContent(options, request.MinConfidence, request.DryRun, request.Quiet);
    if (request.DryRun) return DryRun(options);
    if (request.Action == cli::TAction::Suggest) return Suggest(options);
    // Room for about two large photos at once, 12 megapixels each, turned
    // either way. Lossless runs only: there the fresh pages are a good part
    // of the work; a run that decodes spends far longer per page, and one
    // heap kept for all its threads would hold more than its photos need.
    if (options.Turn.Lossless) KeepFreedMemory(std::size_t(512) << 20);
    return Run(options, request.Quiet);
}
