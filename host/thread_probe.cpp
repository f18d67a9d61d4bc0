// The probe of startableWorkers.
#include "thread_probe.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvin::host {

namespace {

// The largest count that has all started at once.
std::atomic<unsigned> allStarted{0};

// Starts up to wanted threads beside the calling one and returns how many
// ran together: 0 to wanted.
unsigned startableThreads(unsigned wanted)
{
    if (wanted <= allStarted.load(std::memory_order_relaxed)) return wanted;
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
    const auto started = static_cast<unsigned>(probes.size());
    if (started == wanted) {
        unsigned known = allStarted.load(std::memory_order_relaxed);
        while (known < wanted && !allStarted.compare_exchange_weak(known, wanted, std::memory_order_relaxed)) {
        }
    }
    return started;
}

}  // namespace

unsigned startableWorkers(unsigned workers, const Format& format)
{
    const unsigned besides = format.coding_threads - 1;
    const unsigned started = startableThreads(workers + besides);
    return started > besides ? started - besides : 0;
}

}  // namespace quorvin::host
