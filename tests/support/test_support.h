// SPDX-License-Identifier: MIT
// Helpers shared by the tests: temporary folders, whole-file I/O, hex,
// captured standard output and child processes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quorvin::test {

// Whether the program runs under AddressSanitizer or ThreadSanitizer,
// whose allocators keep the heap (and reserve address space) themselves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

using Bytes = std::vector<uint8_t>;

// A fresh folder below $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);

// Everything written to stream so far, from its start; the stream is closed.
Bytes drainAndClose(std::FILE* stream);

Bytes bytesOf(const std::string& text);
std::string toHex(const Bytes& bytes);  // "01 61 EE F0"
Bytes fromHex(const std::string& hex);

// Deterministic pseudo-random bytes.
Bytes randomBytes(std::size_t count, uint32_t seed);
// Text-like bytes: words from a small vocabulary, so that matches abound.
Bytes textBytes(std::size_t count, uint32_t seed);

// 64-bit FNV-1a, for golden values too long to keep whole.
uint64_t fnv1a64(const uint8_t* data, std::size_t size);
inline uint64_t fnv1a64(const Bytes& bytes)
{
    return fnv1a64(bytes.data(), bytes.size());
}
inline uint64_t fnv1a64(const std::string& text)
{
    return fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::wstring wide(const std::string& ascii);

// Runs body with the process's standard output sent to a file and returns
// what it printed.
std::string captureStdout(const std::function<void()>& body);

struct ProcessResult {
    int exitCode;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Starts a program with the given arguments and no standard input, waits
// for it and collects its two output streams. A program of the build is
// started through $QUORVIN_EMULATOR when that is set.
ProcessResult runProcess(const std::vector<std::string>& argv);

// Runs the host command of the build.
ProcessResult runHost(const std::vector<std::string>& args);

// Runs body in a forked child with its standard output captured; returns
// the child's exit status and output. For the fatal paths, which end the
// process.
ProcessResult runInChild(const std::function<void()>& body);

}  // namespace quorvin::test
