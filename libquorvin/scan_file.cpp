// SPDX-License-Identifier: MIT
// quorvin_scan_fd: the scan of a file read a window at a time, by offset,
// from the scan's threads at once.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <io.h>

#include <mutex>
#else
#include <unistd.h>
#endif

#include "libquorvin/scan_image.h"
#include "quorvin/api.h"

using namespace quorvin::api;

namespace {

// The largest read asked of the system at once.
constexpr std::size_t kReadMost = std::size_t{1} << 30;

#ifdef _WIN32
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    int fd;
    std::mutex seek;  // a read is a seek and a read of the shared offset
};

bool readAt(void* file, uint64_t at, uint8_t* into, std::size_t count)
{
    auto& f = *static_cast<OpenFile*>(file);
    std::lock_guard<std::mutex> lock(f.seek);
    if (_lseeki64(f.fd, static_cast<__int64>(at), SEEK_SET) < 0) return false;
    while (count > 0) {
        const int got = _read(f.fd, into, static_cast<unsigned>(count < kReadMost ? count : kReadMost));
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sizeOf(int fd, uint64_t& size)
{
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}
#else
struct OpenFile {
    int fd;
};

bool readAt(void* file, uint64_t at, uint8_t* into, std::size_t count)
{
    const int fd = static_cast<OpenFile*>(file)->fd;
    while (count > 0) {
        const ssize_t got = pread(fd, into, count < kReadMost ? count : kReadMost, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file is shorter than it was
            return false;
        }
        into += got;
        at += static_cast<uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sizeOf(int fd, uint64_t& size)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}
#endif

}  // namespace

extern "C" {

quorvin_status quorvin_scan_fd(quorvin_scanner* scanner, int fd, quorvin_scan_hit_fn on_hit, void* opaque)
{
    uint64_t size = 0;
    if (scanner == nullptr || fd < 0 || !sizeOf(fd, size)) return QUORVIN_INVALID_ARGUMENT;
    OpenFile file{fd};
    return scanWhole(scanner, ScanImage{nullptr, size, readAt, &file}, on_hit, opaque);
}

}  // extern "C"
