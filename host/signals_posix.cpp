// SPDX-License-Identifier: MIT
// Temporary files removed by a signal handler (POSIX).
//
// The handler may run on any thread at any moment, so the registry is a
// fixed array of slots whose folders and paths are written before the slot
// is marked in use and read only by unlinkat, which is async-signal-safe.
// A slot is freed after its file was renamed into place: a signal in
// between removes a name that no longer exists, which does no harm. A
// slot's folder descriptor stays open while the slot is in use.
#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace quorvin::host {

namespace {

constexpr int kSlots = 512;
constexpr std::size_t kPathCapacity = 4096;

struct Slot {
    std::atomic<bool> taken{false};  // owned by a job
    std::atomic<bool> armed{false};  // path is complete
    int folder;
    char path[kPathCapacity];
};

Slot slots[kSlots];

// The signals whose default action does not end the process, and those
// that cannot be caught.
constexpr int kHarmlessSignals[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP, SIGKILL};

bool endsTheProcess(int signal)
{
    for (int harmless : kHarmlessSignals)
        if (signal == harmless) return false;
    // The C library's own, below SIGRTMIN, are left to it.
    return signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX);
}

void removeTemporaries(int signal)
{
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) unlinkat(slot.folder, slot.path, 0);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// At the hard CPU limit the kernel sends SIGKILL, which no handler sees;
// SIGXCPU comes at the soft one. With the two equal, the soft limit is
// lowered by a second (when that leaves one) so that the temporary files
// go before the kill.
void leaveRoomForCpuSignal()
{
    struct rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (limit.rlim_cur != limit.rlim_max || limit.rlim_cur <= 1) return;
    limit.rlim_cur -= 1;
    setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

void installSignalHandlers()
{
    leaveRoomForCpuSignal();
    signal(SIGXFSZ, SIG_IGN);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!endsTheProcess(signal)) continue;
        struct sigaction previous{};
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
        struct sigaction action{};
        action.sa_handler = removeTemporaries;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int registerTemporary(const Place& place)
{
    const int folder = place.base();
    const std::string& path = place.name;
    if (path.size() >= kPathCapacity) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].armed.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetTemporary(int slot)
{
    if (slot < 0) return;
    slots[slot].armed.store(false, std::memory_order_release);
    slots[slot].taken.store(false, std::memory_order_release);
}

}  // namespace quorvin::host
