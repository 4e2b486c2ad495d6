// tolvenor-cli: the batch run from a terminal, for scripts and for people
// who work there. Same engine as the windows, same texts.
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/paths.h"
#include "batch/output.h"
#include "build_info.h"
#include "batch/run.h"
#include "cli/command_line.h"
#include "cli/terminal.h"

namespace {

using namespace tolvenor;

enum ExitCode { kAllDone = 0, kSomeReported = 1, kFailed = 2, kUsage = 64 };

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int DryRun(const TBatchOptions& options) {
    const TCollected collected = CollectJpegFiles(options);
    if (const std::string refusal = RefusalOf(options, collected); !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return kFailed;
    }
    if (collected.FileList.empty()) {
        std::fprintf(stderr, "%s\n", NoJpegFilesMessage(options.SourceFolder).c_str());
        return kAllDone;
    }
    for (const std::string& source : collected.FileList)
        std::printf("%s -> %s\n", source.c_str(), MakeOutputPath(source, collected.Root, options).c_str());
    return kAllDone;
}

int Run(const TBatchOptions& options, bool quiet) {
    cli::TTerminalObserver terminal(stderr, !quiet && isatty(STDERR_FILENO), TerminalWidth());
    try {
        switch (TBatchRun(terminal).Start(options)) {
            case TRunOutcome::Completed:
            case TRunOutcome::NoFiles: return kAllDone;
            case TRunOutcome::CompletedWithMessages: return kSomeReported;
            default: return kFailed;
        }
    } catch (const std::exception& e) {
        terminal.ShowError(e.what());
        return kFailed;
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
        std::fprintf(stderr, "tolvenor-cli: %s\n%s", e.what(), cli::UsageText());
        return kUsage;
    }
    switch (request.Action) {
        case cli::TAction::Help: std::fputs(cli::UsageText(), stdout); return kAllDone;
        case cli::TAction::Version: std::puts("tolvenor-cli " TOLVENOR_VERSION); return kAllDone;
        case cli::TAction::Run: break;
    }
    const TBatchOptions& options = request.Options;
    if (IsRefusedSource(options.SourceFolder)) {
        std::fprintf(stderr, "%s\n", kRefusalMessage);
        return kFailed;
    }
    // Unlike the window, whose "Start!" waits for an existing folder, a
    // script's typo must not pass for an empty folder.
    if (!DirectoryExists(options.SourceFolder)) {
        std::fprintf(stderr, "Folder \"%s\" does not exist.\n", options.SourceFolder.c_str());
        return kFailed;
    }
    return request.DryRun ? DryRun(options) : Run(options, request.Quiet);
}
