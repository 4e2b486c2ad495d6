// tolvenor-cli: the batch run from a terminal, for scripts and for people
// who work there. Same engine as the windows, same texts.
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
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
using cli::Escaped;

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int DryRun(const TBatchOptions& options) {
    const TCollected collected = CollectJpegFiles(options);
    if (collected.FileList.empty()) {
        std::fprintf(stderr, "%s\n", Escaped(NoJpegFilesMessage(options.SourceFolder)).c_str());
        return cli::kAllDone;
    }
    // Escaped so that every file is one line, whatever its name holds.
    for (const std::string& source : collected.FileList)
        std::printf("%s -> %s\n", Escaped(source).c_str(),
                    Escaped(MakeOutputPath(source, collected.Root, options)).c_str());
    return cli::kAllDone;
}

int Run(const TBatchOptions& options, bool quiet) {
    cli::TTerminalObserver terminal(stderr, !quiet && isatty(STDERR_FILENO), TerminalWidth());
    std::optional<TRunOutcome> outcome;
    try {
        outcome = TBatchRun(terminal).Start(options);
    } catch (const std::exception& e) {
        terminal.ShowError(e.what());
    }
    terminal.ShowSummary(false);
    return cli::RunExitStatus(outcome, terminal.Warnings() > 0, 0);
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
        case cli::TAction::Run: break;
    }
    const TBatchOptions& options = request.Options;
    if (options.SourceFolder == kRefusedSource) {
        std::fprintf(stderr, "%s\n", kRefusalMessage);
        return cli::kFailed;
    }
    // Unlike the window, whose "Start!" waits for an existing folder, a
    // script's typo must not pass for an empty folder.
    if (!DirectoryExists(options.SourceFolder)) {
        std::fprintf(stderr, "%s\n", Escaped("Folder \"" + options.SourceFolder + "\" does not exist.").c_str());
        return cli::kFailed;
    }
    return request.DryRun ? DryRun(options) : Run(options, request.Quiet);
}
