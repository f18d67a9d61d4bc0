// SPDX-License-Identifier: MIT
// Runs the command as a user's shell would: in a folder, with standard
// input through a pipe, standard output captured or sent to a file or a
// terminal, and a file size limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvin::test {

// The user and group ids of nobody.
constexpr uid_t kNobody = 65534;

struct CliRun {
    std::vector<std::string> args;   // after the program name
    std::string folder;              // the working folder
    std::optional<std::string> input;  // written to a pipe; none: /dev/null
    std::string stdoutPath;          // a file for standard output; empty: captured
    bool stdoutTerminal = false;     // standard output a pseudo-terminal
    bool stderrTerminal = false;     // standard error one, its text read back
    rlim_t fileSizeLimit = RLIM_INFINITY;  // with SIGXFSZ ignored
    std::vector<int> closedFds;            // standard streams closed at the start
    bool asNobody = false;                 // as the user nobody (when run as root)
    uid_t nobody = kNobody;                // the uid and gid asNobody takes
    rlim_t processLimit = RLIM_INFINITY;   // RLIMIT_NPROC, threads included
    rlim_t cpuLimit = RLIM_INFINITY;       // RLIMIT_CPU in seconds, soft and hard alike
    rlim_t openFileLimit = RLIM_INFINITY;  // RLIMIT_NOFILE, soft and hard alike
    int stderrFd = -1;                     // startCli: standard error on this descriptor, not captured
};

struct CliResult {
    int status;  // exit status, -1 when killed
    int signal;  // the signal that killed it, or 0
    std::string out;
    std::string err;
};

CliResult runCli(const CliRun& run);

struct RunningCli {
    pid_t pid;
    int outFd;
    int errFd;
};

// Starts the command without waiting, its standard input an empty pipe
// when input is given; see finishCli.
RunningCli startCli(const CliRun& run);
// Waits for a command started by startCli and collects its output.
CliResult finishCli(const RunningCli& running);

}  // namespace quorvin::test
