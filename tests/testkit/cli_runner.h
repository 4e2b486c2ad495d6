// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal tool as the tests start it: a child process with its
// standard output and error caught, its signals as a shell would leave
// them, optionally in another folder, with more environment or as nobody.
// The program is the one the build made (TOLVENOR_CLI_PATH of the library
// that holds this).
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct CliResult {
    int status = -1;  // the exit status; -1 when it ended by a signal
    std::string out, err;
};

// How it starts, by default as from a shell in this program's folder:
// CliStart().In(folder).Ignoring(SIGHUP) and so on.
struct CliStart {
    std::string cwd;            // the folder it starts in; empty: this program's
    int ignored_signal = 0;     // a signal that starts ignored, as under nohup
    bool unprivileged = false;  // as the user nobody when this program is root
    std::string input;          // the file its standard input reads; empty: this program's
    // Variables set (or replaced) in its environment, the rest inherited.
    std::vector<std::pair<std::string, std::string>> env;

    CliStart& In(std::string folder) { return cwd = std::move(folder), *this; }
    CliStart& Ignoring(int signal) { return ignored_signal = signal, *this; }
    CliStart& AsNobody() { return unprivileged = true, *this; }
    CliStart& From(std::string file) { return input = std::move(file), *this; }
    CliStart& With(std::string name, std::string value) {
        return env.emplace_back(std::move(name), std::move(value)), *this;
    }
};

// Starts tolvenor-cli with `args`, standard output and error going to the
// files `out` and `err` (plain files, not terminals); the caller waits.
pid_t SpawnCli(std::vector<std::string> args, const std::string& out, const std::string& err,
               const CliStart& start = {});

// Runs it to its end, as SpawnCli starts it.
CliResult RunCli(std::vector<std::string> args, const CliStart& start = {});

// Runs it with a terminal as standard output and error; `err` gets what the
// terminal received.
CliResult RunCliOnTerminal(std::vector<std::string> args);

}  // namespace testkit
