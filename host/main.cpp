// SPDX-License-Identifier: MIT
// quorvin: compresses and expands files with the Quorvin methods through
// libquorvin, in the manner of gzip and zstd; "quorvin call" runs one of
// the file libraries' entry functions as its raw contract says.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/call_command.h"
#include "host/file_job.h"
#include "host/file_place.h"
#include "host/folder_walk.h"
#include "host/identify_command.h"
#include "host/scan_command.h"
#include "host/listing.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/platform.h"
#include "host/signals.h"
#include "host/standard_streams.h"

namespace {

using namespace quorvin::host;

// The memory freed between files that the process keeps.
constexpr int kKeptHeapBytes = 4 << 20;

// The most descriptors a file's job holds at once: its folder, source
// and output, and the two of the check of an lzh expansion or of a folder
// being opened or synced.
constexpr std::size_t kDescriptorsPerJob = 5;

// How many of count jobs the limit on open files lets run at once, at
// least 1; -v notes a lower count.
unsigned jobsWithinFileLimit(const Options& options, unsigned count)
{
    const DescriptorRoom room = descriptorRoom(count * kDescriptorsPerJob);
    const auto fit = static_cast<unsigned>(std::max<std::size_t>(1, room.free / kDescriptorsPerJob));
    if (fit >= count) return count;
    if (options.verbosity == Verbosity::Verbose)
        std::fprintf(stderr,
                     "quorvin: the limit of %zu open files (ulimit -n) leaves room for %u of the %u jobs of -T\n",
                     room.limit, fit, count);
    return fit;
}

// Runs the job of every file, threads of them at once when the outputs are
// files; returns the worst status.
int runJobs(const Options& options)
{
    const std::vector<std::string>& files = options.files;
    bool serial = options.threads <= 1 || files.size() <= 1 || options.toStdout;
    for (const std::string& file : files) serial = serial || file == "-";
    if (serial) {
        int status = kStatusOk;
        for (const std::string& file : files) status = worseStatus(status, runFileJob(options, file, true));
        return status;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> worst{kStatusOk};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            int status = runFileJob(options, files[i], false);
            for (int seen = worst.load(); !worst.compare_exchange_weak(seen, worseStatus(seen, status));) {
            }
        }
    };
    // A thread that cannot be started (a process limit, memory) leaves its
    // files to the others, or to this thread when none started.
    std::vector<std::thread> workers;
    unsigned count = options.threads < files.size() ? options.threads : static_cast<unsigned>(files.size());
    count = jobsWithinFileLimit(options, count);
    if (count <= 1) count = 0;
    workers.reserve(count);
    std::string failure;
    for (unsigned i = 0; i < count && failure.empty(); ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error& error) {
            failure = error.code().message();
        }
    }
    if (!failure.empty() && options.verbosity == Verbosity::Verbose)
        std::fprintf(stderr, "quorvin: cannot start %u threads (%s); going on with %zu\n", count, failure.c_str(),
                     workers.empty() ? std::size_t{1} : workers.size());
    if (workers.empty()) work();
    for (std::thread& worker : workers) worker.join();
    return worst.load();
}

// Each file's codec and buffers, about a MiB, are allocated anew and freed
// after it. glibc would give that memory back to the kernel after every
// file and fault it in again for the next, which triples the time of a
// batch of small files; a pad at the top of the heap keeps it.
void keepFreedMemory()
{
#ifdef M_TOP_PAD
    mallopt(M_TOP_PAD, kKeptHeapBytes);
#endif
}

// glibc gives each thread that allocates an arena of its own, 64 MiB of
// address space each: under an address-space limit (ulimit -v) the
// threads of -T, which the probe started, would then fail to start, or
// fail to allocate, after the probe said yes. The command's threads
// allocate their buffers once per file, so one arena costs them nothing.
void shareOneArena()
{
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    fillClosedStandardStreams();
    // call leaves the streams as a host of the file libraries has them.
    if (argc >= 2 && std::string(argv[1]) == "call") return runCall(argc, argv);
    useBinaryStandardStreams();
    useUtf8Console();
    keepFreedMemory();
    shareOneArena();
    Options options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    int status = kStatusOk;
    if (options.recursive) options.files = walkFolders(options, status);
    checkOperands(options);
    rememberUmask();
    installSignalHandlers();
    if (options.operation == Operation::Identify) return worseStatus(status, identifyFiles(options));
    if (options.operation == Operation::Scan) return worseStatus(status, scanFiles(options));
    return worseStatus(status, options.operation == Operation::List ? listFiles(options) : runJobs(options));
}
