// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/cli_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace testkit {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment with `changes` made; built before the fork,
// as the child may only make async-signal-safe calls.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : changes) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
    return env;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t SpawnCli(std::vector<std::string> args, const std::string& out, const std::string& err, const CliStart& start) {
    args.insert(args.begin(), TOLVENOR_CLI_PATH);
    std::vector<std::string> env = Environment(start.env);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (!start.input.empty()) {
            const int i = ::open(start.input.c_str(), O_RDONLY);
            if (i < 0) ::_exit(124);
            ::dup2(i, 0);
        }
        // Opened while this process may still reach it: the build may sit in
        // a folder that nobody cannot enter (a checkout under mktemp -d).
        const int program = ::open(args[0].c_str(), O_PATH | O_CLOEXEC);
        if (start.unprivileged && !DropToNobody()) ::_exit(125);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, sig == start.ignored_signal ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!start.cwd.empty() && ::chdir(start.cwd.c_str()) != 0) ::_exit(126);
        ::fexecve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

CliResult RunCli(std::vector<std::string> args, const CliStart& start) {
    TempDir io;
    const std::string out = io / "out", err = io / "err";
    CliResult r;
    r.status = ExitStatus(SpawnCli(std::move(args), out, err, start));
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

CliResult RunCliOnTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), TOLVENOR_CLI_PATH);
    std::vector<char*> argv = Pointers(args);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliResult r;
    char buf[4096];
    // Reading ends with EIO once the child has gone.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
    r.status = ExitStatus(pid);
    ::close(master);
    return r;
}

}  // namespace testkit
