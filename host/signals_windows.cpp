// SPDX-License-Identifier: MIT
// Temporary files removed by a console control handler (Windows).
//
// The handler runs on a thread of its own that the system starts for the
// event, while the jobs go on; as on POSIX the registry is a fixed array
// of slots whose paths are written before the slot is marked in use. The
// temporary files are open with their deletion shared, so DeleteFileW
// removes the name at once (or when the last handle closes, as the
// process ends).
#include <windows.h>

#include <atomic>
#include <string>

#include "host/signals.h"

namespace quorvin::host {

namespace {

constexpr int kSlots = 512;
constexpr std::size_t kPathCapacity = 4096;

struct Slot {
    std::atomic<bool> taken{false};  // owned by a job
    std::atomic<bool> armed{false};  // path is complete
    wchar_t path[kPathCapacity];
};

Slot slots[kSlots];

// Removes every registered temporary file. Ctrl-C and Ctrl-Break then end
// the process with the status that Windows' own handler gives them
// (STATUS_CONTROL_C_EXIT; wine's would give 0, a success); for the other
// events FALSE leaves the end to the system.
BOOL WINAPI removeTemporaries(DWORD event)
{
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

}  // namespace

void installSignalHandlers()
{
    SetConsoleCtrlHandler(removeTemporaries, TRUE);
}

int registerTemporary(const Place& place)
{
    const std::string path = place.path();
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (units <= 0 || static_cast<std::size_t>(units) >= kPathCapacity) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), slots[i].path, units);
        slots[i].path[units] = L'\0';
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
