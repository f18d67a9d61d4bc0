// SPDX-License-Identifier: MIT
// Helpers shared by the tests.
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace quorvin::test {

// mkdtemp replaces the six X's in place, so the pattern is copied into a writable, null-terminated
// buffer. An empty TMPDIR counts as unset.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorvin-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Gives the owner full rights on the folder again, as remove_all could not list or empty it
    // without them. The error code keeps both calls from throwing in a destructor.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, bytesOf(text));
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The stream must be seekable and open for reading as well as writing.
Bytes drainAndClose(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    Bytes bytes;
    for (int c; (c = std::fgetc(stream)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(stream);
    return bytes;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) hex.push_back(' ');
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 15]);
    }
    return hex;
}

// Splits on whitespace, one byte per item: "E8 03" gives two bytes, while "E803" would be one item
// cut to 03. An item that doesn't start as a hex number makes stoul throw.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    std::istringstream in(hex);
    std::string item;
    while (in >> item) bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    return bytes;
}

namespace {

// A xorshift step. A state of 0 would stay 0 forever.
uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

Bytes randomBytes(std::size_t count, uint32_t seed)
{
    // Wraps modulo 2^32, so a seed gives the same bytes everywhere; the + 1 turns seed 0 into
    // state 1.
    uint32_t state = seed * 2654435761u + 1;
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(nextRandom(state) >> 24);
    return bytes;
}

Bytes textBytes(std::size_t count, uint32_t seed)
{
    static const char* const words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ",
                                        "dog ", "and ", "then ", "some ", "more ", "text\n", "of ", "a ",
                                        "compression ", "window ", "ring ", "tree ", "code "};
    uint32_t state = seed * 2246822519u + 7;
    Bytes bytes;
    // Appends whole words until count is reached; the resize below may then cut the last one
    // short.
    while (bytes.size() < count) {
        const char* word = words[nextRandom(state) % (sizeof words / sizeof words[0])];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(count);
    return bytes;
}

uint64_t fnv1a64(const uint8_t* data, std::size_t size)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
    return hash;
}

std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::string captureStdout(const std::function<void()>& body)
{
    // Text already buffered must reach the real output before descriptor 1 is redirected.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    body();
    // The body's buffered text must go out while descriptor 1 still points at the capture file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

namespace {

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Reads both pipes to their end through temporary files, so that a child
// that fills one pipe never blocks on it.
ProcessResult waitFor(pid_t pid, int outFd, int errFd)
{
    ProcessResult result;
    int status = 0;
    // Waiting before reading cannot stall the child, because its output goes to files, which don't
    // fill up as a pipe does.
    waitpid(pid, &status, 0);
    // The child's descriptors share their file offset with these, so it stands at the end of what
    // the child wrote; without the seek, drain would read nothing.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = drain(outFd);
    result.err = drain(errFd);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The duplicate descriptor keeps the temporary file alive after fclose. The caller owns it, and
// drain closes it.
int anonymousFile()
{
    std::FILE* f = std::tmpfile();
    int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv)
{
    std::vector<std::string> command;
    // The emulator's words go before argv: "emu -q" starts emu with -q, then the program and its
    // arguments. Quotes are not interpreted.
    if (const char* emulator = std::getenv("QUORVIN_EMULATOR"); emulator != nullptr && *emulator != '\0') {
        std::istringstream words(emulator);
        for (std::string word; words >> word;) command.push_back(word);
    }
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // These pointers reach into command's strings, so command must not change from here on.
    for (auto& arg : command) args.push_back(arg.data());
    args.push_back(nullptr);

    int outFd = anonymousFile();
    int errFd = anonymousFile();
    // Otherwise the child would inherit a copy of unwritten text and could print it again.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 is the status shells give for a command not found.
        _exit(127);
    }
    return waitFor(pid, outFd, errFd);
}

ProcessResult runHost(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{QUORVIN_HOST};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

ProcessResult runInChild(const std::function<void()>& body)
{
    int outFd = anonymousFile();
    int errFd = anonymousFile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // Runs on the child's copy of memory, so the parent sees no variable that body changes.
        // The status is 0 if body returns, otherwise the one it ends the process with.
        body();
        // _exit does not flush stdio buffers, so the output would be lost without this.
        std::fflush(nullptr);
        _exit(0);
    }
    return waitFor(pid, outFd, errFd);
}

}  // namespace quorvin::test
