// SPDX-License-Identifier: MIT
// The thread probe of encoderThreads.
#include "host/thread_probe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvin::host {

namespace {

// The largest count that has all started at once.
std::atomic<unsigned> allStarted{0};

// The threads the kernel lists for this process; none where /proc is not
// mounted.
std::optional<std::size_t> listedThreads()
{
    std::error_code error;
    std::filesystem::directory_iterator task("/proc/self/task", error);
    std::size_t count = 0;
    for (; !error && task != std::filesystem::directory_iterator(); task.increment(error)) ++count;
    if (error) return std::nullopt;
    return count;
}

// A joined thread counts against RLIMIT_NPROC until the kernel releases
// its task, a moment after the join returns: an encoder that starts its
// threads right after the probe's could then find the limit reached where
// the probe's all started. Waits, at most 50 ms, until the process lists
// no more threads than before the probe.
void awaitReleased(std::optional<std::size_t> before)
{
    if (!before) return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (auto listed = listedThreads(); listed && *listed > *before; listed = listedThreads()) {
        if (std::chrono::steady_clock::now() >= giveUp) return;
        std::this_thread::yield();
    }
}

// Starts up to wanted threads beside the calling one and returns how many
// ran together: 0 to wanted.
unsigned startableThreads(unsigned wanted)
{
    if (wanted <= allStarted.load(std::memory_order_relaxed)) return wanted;
    const std::optional<std::size_t> before = listedThreads();
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> probes;
    probes.reserve(wanted);
    try {
        for (unsigned i = 0; i < wanted; ++i)
            probes.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return done; });
            });
    } catch (const std::system_error&) {}
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    released.notify_all();
    for (std::thread& probe : probes) probe.join();
    awaitReleased(before);
    const auto started = static_cast<unsigned>(probes.size());
    if (started == wanted) {
        unsigned known = allStarted.load(std::memory_order_relaxed);
        while (known < wanted && !allStarted.compare_exchange_weak(known, wanted, std::memory_order_relaxed)) {}
    }
    return started;
}

// How many of workers an encoder of format can start together with the
// threads it codes on beside them and the calling thread: 0 to workers.
unsigned startableWorkers(unsigned workers, const Format& format)
{
    const unsigned besides = format.coding_threads - 1;
    const unsigned started = startableThreads(workers + besides);
    return started > besides ? started - besides : 0;
}

}  // namespace

EncoderThreads encoderThreads(const Format& format, unsigned threads, bool allCores, std::optional<uint64_t> size)
{
    const unsigned coding = format.coding_threads;
    const unsigned wanted = !allCores ? threads : threads > coding ? threads - coding : 1;
    const unsigned workers = std::min<unsigned>(wanted, QUORVIN_THREADS_MAX);
    const bool tooShort = size.has_value() && *size < QUORVIN_THREADS_MIN_INPUT;
    const unsigned started = tooShort ? workers : startableWorkers(workers, format);
    const unsigned all = allCores ? 0 : threads;
    return {workers, started, started >= workers ? all : std::max(1u, started)};
}

}  // namespace quorvin::host
