// The probe of startableThreads.
#include "thread_probe.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvin::host {

unsigned startableThreads(unsigned wanted)
{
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
    return static_cast<unsigned>(probes.size());
}

}  // namespace quorvin::host
