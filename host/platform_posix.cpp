// SPDX-License-Identifier: MIT
// The command's platform calls on POSIX: /proc/self/exe, dlopen, ioctl,
// fcntl, pread, pwrite, mkstemp, fsync, futimens, fchown, fchmod, fstat.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/platform.h"

namespace quorvin::host {

// Wraps one POSIX call or a short run of them per function and keeps no state of its own. Most
// failures come back as false or -1 with errno as the system call left it, so a caller has to read
// errno before its next call. For an output file, OutputFile::commit uses giveOwner, setMode,
// setFileTimes, syncFile in that order: a change of owner can clear the set-ID bits, so the mode
// is set after it.
std::string executableFolder()
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    const std::string path(self, static_cast<std::size_t>(length));
    // "/usr/bin/tool" gives "/usr/bin/"; without a slash, npos + 1 wraps to 0 and the result is
    // empty.
    return path.substr(0, path.find_last_of('/') + 1);
}

void* loadSharedLibrary(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) error = dlerror();
    return library;
}

void* sharedLibrarySymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

bool pathExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}

int standardErrorColumns()
{
    struct winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void useBinaryStandardStreams() {}

const int kOpenCloseOnExec = O_CLOEXEC;
const int kOpenNoTerminal = O_NOCTTY;
const int kOpenNonBlocking = O_NONBLOCK;
const int kOpenNoFollow = O_NOFOLLOW;

void useUtf8Console() {}

const bool kSparseFiles = true;
const bool kRemovesOneOfLinkedNames = true;

bool isSymbolicLink(const struct stat& info)
{
    return S_ISLNK(info.st_mode);
}

bool storageFull(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

bool descriptorClosed(int fd)
{
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

int openNullDevice(bool forWriting)
{
    return open("/dev/null", forWriting ? O_WRONLY : O_RDONLY);
}

void makeBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // F_SETFL replaces all the status flags, so the others are read first and kept.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

std::ptrdiff_t readAt(int fd, void* data, std::size_t count, std::int64_t offset)
{
    return pread(fd, data, count, static_cast<off_t>(offset));
}

std::ptrdiff_t writeAt(int fd, const void* data, std::size_t count, std::int64_t offset)
{
    return pwrite(fd, data, count, static_cast<off_t>(offset));
}

std::string temporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the file would land in the root folder.
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

int openAnonymousFile()
{
    std::string pattern = temporaryFolder() + "/quorvin-held-XXXXXX";
    // mkstemp writes the chosen name into pattern, which unlink then needs.
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

bool syncFile(int fd)
{
    return fsync(fd) == 0;
}

bool setFileTimes(int fd, const struct stat& source)
{
    // futimens takes the access time first, then the modification time.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return futimens(fd, times) == 0;
}

bool linkStat(const std::string& path, struct stat& info)
{
    return lstat(path.c_str(), &info) == 0;
}

bool changedSince(const struct stat& now, const struct stat& then)
{
    // The change time also shows a rewrite of equal size whose modification time was put back.
    return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != then.st_mtim.tv_nsec || now.st_ctim.tv_sec != then.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != then.st_ctim.tv_nsec;
}

std::size_t storageBlock(const struct stat& info)
{
    return info.st_blksize > 0 ? static_cast<std::size_t>(info.st_blksize) : 4096;
}

mode_t giveOwner(int fd, const struct stat& source)
{
    mode_t mode = source.st_mode & 07777;
    const bool root = geteuid() == 0;
    const bool owned = root && fchown(fd, source.st_uid, source.st_gid) == 0;
    // An owner of -1 leaves the owner as it is and changes only the group.
    const bool grouped = owned || (!root && fchown(fd, static_cast<uid_t>(-1), source.st_gid) == 0);
    // For user 1000, a source of mode 04755 keeps it when 1000 owns the source, but becomes 0755
    // when user 0 does.
    if (!owned && source.st_uid != geteuid()) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!grouped) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

bool setMode(int fd, mode_t mode)
{
    return fchmod(fd, mode) == 0;
}

bool fileIdentity(int fd, FileIdentity& identity)
{
    struct stat info;
    // On failure identity is left untouched, so a fresh one stays unknown and equals nothing.
    if (fstat(fd, &info) != 0) return false;
    identity.known = true;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.links = static_cast<std::uint64_t>(info.st_nlink);
    return true;
}

}  // namespace quorvin::host
