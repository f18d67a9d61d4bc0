// SPDX-License-Identifier: MIT
// Child processes of the command for the CLI tests.
#include "cli_support.h"

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace quorvin::test {

namespace {

// The duplicate keeps the file open after fclose, and tmpfile has already taken care that no name
// stays behind. The file lives until the last descriptor is closed.
int anonymousFile()
{
    std::FILE* f = std::tmpfile();
    int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

// Takes over fd and closes it. The child wrote through the same open file, so the shared offset
// stands at the end and has to be set back first.
std::string drain(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// The emulator's words come first, split at white space without any quoting: "emu -L /root" gives
// three arguments before the command.
std::vector<std::string> commandLine(const CliRun& run)
{
    std::vector<std::string> command;
    if (const char* emulator = std::getenv("QUORVIN_EMULATOR"); emulator != nullptr && *emulator != '\0') {
        std::istringstream words(emulator);
        for (std::string word; words >> word;) command.push_back(word);
    }
    command.push_back(QUORVIN_HOST);
    command.insert(command.end(), run.args.begin(), run.args.end());
    return command;
}

// The caller owns both descriptors and has to close those that are not -1.
struct Started {
    pid_t pid;
    int inputFd;   // write end of the input pipe, or -1
    int terminal;  // master side of the pseudo-terminal, or -1
};

Started start(const CliRun& run, int outFd, int errFd)
{
    std::vector<std::string> command = commandLine(run);
    // Holds pointers into command, which must stay unchanged until execvp; the null pointer ends
    // the list.
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (run.input && pipe(pipeFds) != 0) std::abort();
    int terminal = -1;
    int terminalSlave = -1;
    if (run.stdoutTerminal || run.stderrTerminal) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(terminal);
        unlockpt(terminal);
        terminalSlave = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Failures of the child before the command runs show as exit status 126, a failed execvp
        // as 127.
        if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(126);
        // As a shell starts a command: no signal ignored, none blocked, and
        // no core file in the folder.
        for (int caught = 1; caught < NSIG; ++caught) signal(caught, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        int in = run.input ? pipeFds[0] : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        // Were the child to keep the write end, the command would never see the end of its input.
        if (run.input) close(pipeFds[1]);
        if (run.stdoutTerminal) outFd = terminalSlave;
        else if (!run.stdoutPath.empty()) outFd = open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (run.stderrTerminal) errFd = terminalSlave;
        // Comes last and so wins over both the terminal and the captured file.
        if (run.stderrFd >= 0) errFd = run.stderrFd;
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        if (run.fileSizeLimit != RLIM_INFINITY) {
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG. It has to follow the loop that resets all signals.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups go before the user, as setuid gives up the right to change them. The redirections
        // above are opened before this, with the rights of the test process.
        if (run.asNobody && (setgroups(0, nullptr) != 0 || setgid(run.nobody) != 0 || setuid(run.nobody) != 0))
            _exit(126);
        if (run.processLimit != RLIM_INFINITY) {
            // The leak checker of a sanitized build needs a thread of its
            // own at exit, which the limit may not leave it.
            setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
            struct rlimit limit{run.processLimit, run.processLimit};
            setrlimit(RLIMIT_NPROC, &limit);
        }
        if (run.cpuLimit != RLIM_INFINITY) {
            struct rlimit limit{run.cpuLimit, run.cpuLimit};
            setrlimit(RLIMIT_CPU, &limit);
        }
        if (run.openFileLimit != RLIM_INFINITY) {
            struct rlimit limit {
                run.openFileLimit, run.openFileLimit
            };
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Must be last: the steps above fill descriptors 0 to 2 and would open the closed ones
        // again.
        for (int fd : run.closedFds) close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The master reports the end only when no slave descriptor is left, so the reader in runCli
    // would wait forever on this copy.
    if (terminalSlave >= 0) close(terminalSlave);
    if (run.input) close(pipeFds[0]);
    return {pid, run.input ? pipeFds[1] : -1, terminal};
}

CliResult wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    CliResult result{};
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace

CliResult runCli(const CliRun& run)
{
    int outFd = anonymousFile();
    int errFd = anonymousFile();
    Started started = start(run, outFd, errFd);
    std::thread feeder;
    if (started.inputFd >= 0) {
        // A thread, because a pipe holds little: writing a large input here would block before
        // anything waits for the command.
        feeder = std::thread([&] {
            // The command may stop reading early; a closed pipe is no error here.
            signal(SIGPIPE, SIG_IGN);
            const char* data = run.input->data();
            std::size_t left = run.input->size();
            while (left > 0) {
                ssize_t n = write(started.inputFd, data, left);
                if (n <= 0) break;
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            close(started.inputFd);
        });
    }
    // The terminal's text is read while the command runs, so that it never
    // waits for room.
    std::string terminalText;
    std::thread reader;
    if (run.stderrTerminal) {
        reader = std::thread([&] {
            char buffer[4096];
            for (ssize_t n; (n = read(started.terminal, buffer, sizeof buffer)) > 0;)
                terminalText.append(buffer, static_cast<std::size_t>(n));
        });
    }
    // The command's end closes the far sides of pipe and terminal, which lets both threads finish;
    // only then may the terminal be closed.
    CliResult result = wait(started.pid);
    if (feeder.joinable()) feeder.join();
    if (reader.joinable()) reader.join();
    if (started.terminal >= 0) close(started.terminal);
    result.out = drain(outFd);
    result.err = run.stderrTerminal ? terminalText : drain(errFd);
    // drain closes the descriptors it reads; this one was not read.
    if (run.stderrTerminal) close(errFd);
    return result;
}

RunningCli startCli(const CliRun& run)
{
    int outFd = anonymousFile();
    int errFd = anonymousFile();
    Started started = start(run, outFd, errFd);
    if (started.inputFd >= 0) close(started.inputFd);
    if (started.terminal >= 0) close(started.terminal);
    return {started.pid, outFd, errFd};
}

// To be called once for each startCli, as it reaps the process and closes both descriptors.
CliResult finishCli(const RunningCli& running)
{
    CliResult result = wait(running.pid);
    result.out = drain(running.outFd);
    result.err = drain(running.errFd);
    return result;
}

}  // namespace quorvin::test
