#pragma once
// vorlix-cli run as a program: its arguments passed as they are (no shell between, so any
// name a file may have reaches it), its output and exit status collected.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/app_fixture.h"

namespace vorlix::testing {

struct CliRun {
    int status = -1;  // the exit status; 128 + the signal for one that ended it
    std::string out, err;
};

// Starts vorlix-cli in folder cwd with args, standard input from the bytes input, output
// into cwd/.out and cwd/.err; returns its process id.
inline pid_t StartCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "") {
    const std::string in = cwd + "/.in", out = cwd + "/.out", err = cwd + "/.err";
    WriteFile(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(VORLIX_CLI)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
        ::execv(VORLIX_CLI, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline CliRun WaitCli(pid_t pid, const std::string& cwd) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    CliRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    r.out = ReadFile(cwd + "/.out");
    r.err = ReadFile(cwd + "/.err");
    for (const char* f : {"/.in", "/.out", "/.err"}) ::unlink((cwd + f).c_str());
    return r;
}

inline CliRun RunCliArgs(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "") {
    return WaitCli(StartCli(args, cwd, input), cwd);
}

}  // namespace vorlix::testing
