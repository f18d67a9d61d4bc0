// SPDX-License-Identifier: MIT
// What the differential targets share: a file library's entry function
// run on scratch files, its console written to a third one.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "fuzz_harness.h"

namespace quorvin::fuzz {

using EntryFunction = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);

constexpr int32_t kModeCompress = 1;
constexpr int32_t kModeExpand = 0;
constexpr int32_t kEntryResult = 999;
// The status of a child whose call returned instead of ending the process.
constexpr int kCallReturned = 99;

// The scratch files of this process: the source, the destination and the
// console (standard output), each removed as soon as it is made and named
// to the library by its descriptor, so that nothing is left however the
// process ends. When the library ends the process during a call, what it
// printed goes to standard error.
class ScratchFiles {
public:
    static ScratchFiles& get()
    {
        static ScratchFiles files;
        return files;
    }

    // The file library's output for data in mode; console() is then what
    // the call printed.
    std::vector<uint8_t> run(EntryFunction entry, int32_t mode, const std::vector<uint8_t>& data)
    {
        begin(data);
        inCall = true;
        if (entry(sourceName.c_str(), destinationName.c_str(), mode) != kEntryResult) fail("entry result");
        inCall = false;
        return end();
    }

    std::vector<uint8_t> expand(EntryFunction entry, const std::vector<uint8_t>& data)
    {
        return run(entry, kModeExpand, data);
    }

    // The same in a child process, for a call that ends the process: returns
    // the child's exit status (kCallReturned when the call returned, -1
    // when a signal ended it).
    int expandInChild(EntryFunction entry, const std::vector<uint8_t>& data, std::vector<uint8_t>& expanded)
    {
        begin(data);
        const pid_t child = fork();
        if (child < 0) fail("cannot fork");
        if (child == 0) {
            // Ends the child with the library's status before any other exit
            // handler (the fuzzer's) runs.
            on_exit([](int status, void*) {
                std::fflush(nullptr);
                _exit(status);
            }, nullptr);
            entry(sourceName.c_str(), destinationName.c_str(), kModeExpand);
            std::fflush(nullptr);
            _exit(kCallReturned);
        }
        // The fuzzer's timer interrupts the wait now and then.
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited != child) fail("cannot wait for the child");
        expanded = end();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string console() const
    {
        const std::vector<uint8_t> text = readAll(STDOUT_FILENO);
        return {text.begin(), text.end()};
    }

private:
    int source = -1;
    int destination = -1;
    std::wstring sourceName;
    std::wstring destinationName;
    bool inCall = false;

    static int unnamedFile(const std::filesystem::path& folder)
    {
        std::string name = (folder / "quorvin-fuzz-XXXXXX").string();
        const int descriptor = mkstemp(name.data());
        if (descriptor < 0) fail("cannot make a scratch file");
        unlink(name.c_str());
        return descriptor;
    }

    static std::wstring nameOf(int descriptor)
    {
        return L"/proc/self/fd/" + std::to_wstring(descriptor);
    }

    static void writeAll(int descriptor, const std::vector<uint8_t>& data)
    {
        if (ftruncate(descriptor, 0) != 0) fail("cannot empty a scratch file");
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t put = pwrite(descriptor, data.data() + at, data.size() - at, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) fail("cannot write a scratch file");
            at += static_cast<std::size_t>(put);
        }
    }

    static std::vector<uint8_t> readAll(int descriptor)
    {
        std::vector<uint8_t> bytes;
        uint8_t block[1 << 16];
        for (;;) {
            const ssize_t got = pread(descriptor, block, sizeof block, static_cast<off_t>(bytes.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) fail("cannot read a scratch file");
            if (got == 0) return bytes;
            bytes.insert(bytes.end(), block, block + got);
        }
    }

    void begin(const std::vector<uint8_t>& data)
    {
        std::fflush(stdout);
        if (ftruncate(STDOUT_FILENO, 0) != 0 || std::fseek(stdout, 0, SEEK_SET) != 0) fail("cannot empty the console");
        writeAll(source, data);
    }

    std::vector<uint8_t> end()
    {
        std::fflush(stdout);
        return readAll(destination);
    }

    ScratchFiles()
    {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        std::fflush(stdout);
        const int console = unnamedFile(folder);
        if (dup2(console, STDOUT_FILENO) < 0) fail("cannot make the scratch console");
        close(console);
        source = unnamedFile(folder);
        destination = unnamedFile(folder);
        sourceName = nameOf(source);
        destinationName = nameOf(destination);
        std::atexit([] {
            if (!get().inCall) return;
            const std::string text = get().console();
            std::fprintf(stderr, "the library ended the process during a call; it printed:\n%s\n", text.c_str());
        });
    }
};

// Fails with the end of what the library printed.
[[noreturn]] inline void failCall(const char* what)
{
    const std::string text = ScratchFiles::get().console();
    const std::size_t shown = std::min<std::size_t>(text.size(), 400);
    std::fprintf(stderr, "the library printed, at the end:\n%s\n", text.c_str() + (text.size() - shown));
    fail(what);
}

// The library printed what the plain expander expects.
inline void requireConsole(const std::string& plain)
{
    const std::string library = ScratchFiles::get().console();
    if (library == plain) return;
    std::size_t at = 0;
    while (at < library.size() && at < plain.size() && library[at] == plain[at]) ++at;
    std::fprintf(stderr, "the consoles differ from character %zu on; the plain expander's goes on with:\n%s\n", at,
                 plain.substr(at, 200).c_str());
    failCall("the library printed something else");
}

inline void requireSame(const std::vector<uint8_t>& library, const std::vector<uint8_t>& plain)
{
    const char* what = "the library's expansion differs from the plain expander's";
    if (library.size() != plain.size()) {
        std::fprintf(stderr, "library wrote %zu bytes, the plain expander %zu\n", library.size(), plain.size());
        failCall(what);
    }
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (library[i] != plain[i]) {
            std::fprintf(stderr, "first difference at byte %zu\n", i);
            failCall(what);
        }
}

// A stream that writes all 4096 places of a ring, for the libraries whose
// ring carries over from one call to the next. The plain expander expands
// it once; before each input the library expands it again and must write
// the same bytes, and the plain expander's ring is set back to what that
// one expansion left, which no earlier input can change.
template <typename Plain>
struct RingFiller {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> expanded;
    decltype(Plain::ring) ring;

    RingFiller(Plain& plain, std::vector<uint8_t> filler)
        : stream(std::move(filler)), expanded(plain.expand(stream.data(), stream.size())), ring(plain.ring)
    {
    }

    void refill(EntryFunction entry, Plain& plain) const
    {
        requireSame(ScratchFiles::get().expand(entry, stream), expanded);
        plain.ring = ring;
    }
};

}  // namespace quorvin::fuzz
