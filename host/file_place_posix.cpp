// SPDX-License-Identifier: MIT
// Places on POSIX: folder descriptors and the *at calls.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/file_place.h"

namespace quorvin::host {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;

// The message of a walked folder that cannot be opened again: one that is
// now a link or another file is named as replaced.
std::string folderError(const WalkedFolder& node, int error)
{
    if (error == ELOOP || error == ENOTDIR || error == 0)
        return "its folder " + node.path + " was replaced after the walk; left alone";
    return "its folder " + node.path + ": " + std::strerror(error);
}

}  // namespace

Folder::~Folder()
{
    if (fd_ >= 0) close(fd_);
}

int Place::base() const
{
    return folder ? folder->fd() : AT_FDCWD;
}

std::shared_ptr<const Folder> openWalkedFolder(const WalkedFolder& node, std::string& error)
{
    int fd;
    if (!node.parent) {
        fd = open(node.name.c_str(), kFolderFlags | (node.followLink ? 0 : O_NOFOLLOW));
    } else {
        std::shared_ptr<const Folder> parent = openWalkedFolder(*node.parent, error);
        if (!parent) return nullptr;
        fd = openat(parent->fd(), node.name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
        error = folderError(node, errno);
        return nullptr;
    }
    auto folder = std::make_shared<const Folder>(fd);
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_dev != node.device || info.st_ino != node.inode) {
        error = folderError(node, 0);
        return nullptr;
    }
    return folder;
}

int openFolderAt(int base, const std::string& path)
{
    return openat(base, path.c_str(), kFolderFlags);
}

std::shared_ptr<const Folder> openOutputFolder(const std::string& root, const std::string& path, std::string& error)
{
    int fd = open(root.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && mkdir(root.c_str(), 0777) == 0) fd = open(root.c_str(), kFolderFlags);
    if (fd < 0) {
        error = root + ": " + std::strerror(errno);
        return nullptr;
    }
    auto folder = std::make_shared<const Folder>(fd);
    std::string reached = root;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        reached += "/" + part;
        int next = openat(folder->fd(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && mkdirat(folder->fd(), part.c_str(), 0777) == 0)
            next = openat(folder->fd(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0) {
            const int failure = errno;
            struct stat info;
            const bool link =
                fstatat(folder->fd(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            error = reached + (link ? " is a symbolic link, not followed" : ": " + std::string(std::strerror(failure)));
            return nullptr;
        }
        folder = std::make_shared<const Folder>(next);
    }
    return folder;
}

bool hasParentStep(const std::string& path)
{
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string folderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool statAt(const Place& place, struct stat& info, bool follow)
{
    return fstatat(place.base(), place.name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

int openAt(const Place& place, int flags, mode_t mode)
{
    return openat(place.base(), place.name.c_str(), flags, mode);
}

bool removeAt(const Place& place)
{
    return unlinkat(place.base(), place.name.c_str(), 0) == 0;
}

bool renameAt(const Place& from, const Place& to)
{
    return renameat(from.base(), from.name.c_str(), to.base(), to.name.c_str()) == 0;
}

bool linkAt(const Place& from, const Place& to)
{
    return linkat(from.base(), from.name.c_str(), to.base(), to.name.c_str(), 0) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

DescriptorRoom descriptorRoom(std::size_t enough)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {SIZE_MAX, enough};
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    // Descriptors open at the start number a few: the standard streams and
    // what the caller of the command left open.
    constexpr std::size_t kUsualOpen = 64;
    if (soft >= enough + kUsualOpen) return {soft, enough};
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < soft; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    return {soft, std::min(enough, soft - std::min(open, soft))};
}

}  // namespace quorvin::host
