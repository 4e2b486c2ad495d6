#pragma once
// A run shown in a terminal: messages as lines on standard error and, when
// that is a terminal, a one-line progress bar redrawn in place.
#include <cstdio>
#include <string>

#include "batch/run.h"

namespace tolvenor::cli {

// "[#####---------------] 3/12  25%  <current>" in at most `width` columns;
// a long current path loses its beginning to "...".
std::string ProgressLine(const TFileProgress& progress, int width);

class TTerminalObserver : public IBatchObserver {
public:
    // `progress`: draw the progress line; `width`: the terminal's columns.
    TTerminalObserver(std::FILE* out, bool progress, int width);

    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void Pump() override {}
    void BeginProgress(int) override {}
    void ShowProgress() override {}
    void BeforeFile(const TFileProgress& progress) override;
    void AfterFile(const TFileProgress& progress) override;
    void RunFinished(const TRunEnd& end) override;

    // The error that ended a run, on a line of its own.
    void ShowError(const std::string& message);

private:
    void Draw(const TFileProgress& progress);
    void ClearLine();
    void Line(const std::string& text);

    std::FILE* out_;
    bool progress_;
    int width_;
    bool drawn_ = false;
    TFileProgress last_;
};

}  // namespace tolvenor::cli
