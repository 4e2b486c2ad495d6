// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of tolvenor-cli, read into the options of one run.
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/options.h"

namespace tolvenor::cli {

// Wrong usage; the text is the one-line reason.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TAction { Run, Help, Version, Undo, Suggest, OrientByContent };

struct TRequest {
    TAction Action = TAction::Run;
    TBatchOptions Options;  // for a run
    bool DryRun = false;
    bool Quiet = false;
    // For an undo: the journal of the run to take back; empty for the last
    // run's.
    std::string UndoJournal;
    // By content: the least confidence of a suggestion that is turned.
    double MinConfidence = 0;
};

// Reads the arguments that follow the program's name. Throws EUsageError
// for anything that does not make exactly one run (or a help or version
// request). Turning is clockwise here, so the run's custom angle is the
// negated DEGREES.
TRequest ParseCommandLine(const std::vector<std::string>& args);

// The usage text, ending in a newline.
const char* UsageText();

}  // namespace tolvenor::cli
