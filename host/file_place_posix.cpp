// SPDX-License-Identifier: MIT
// Places on POSIX: folder descriptors and the *at calls.
#include <dirent.h>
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

// Holds folders open as descriptors and names files relative to them, so that the folder part of a
// name is not looked up again for each call. openWalkRoot records the identity of a walk's root
// and listFolder those of the folders below; openWalkedFolder later opens the same chain again
// from the root and checks each folder against its record. The calls on a Place pass its base()
// and name to the matching *at call. Functions that open folders explain a failure in error, while
// the calls on a Place leave it in errno.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;

// The message of a walked folder that cannot be opened again: one that is
// now a link or another file is named as replaced.
std::string folderError(const WalkedFolder& node, int error)
{
    // ELOOP or ENOTDIR comes from opening a link or a file that is no folder; 0 is what
    // checkedFolder passes when the open worked but the identity differs.
    if (error == ELOOP || error == ENOTDIR || error == 0)
        return "its folder " + node.path + " was replaced after the walk; left alone";
    return "its folder " + node.path + ": " + std::strerror(error);
}

// The identity in a stat.
FileIdentity identityOf(const struct stat& info)
{
    return FileIdentity{true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_nlink)};
}

// A walked folder open as fd (taken over), when it is the one the walk
// saw; null with the reason in error.
std::shared_ptr<const Folder> checkedFolder(const WalkedFolder& node, int fd, std::string& error)
{
    // errno is still that of the open call the caller made in its argument list.
    if (fd < 0) {
        error = folderError(node, errno);
        return nullptr;
    }
    // From here the Folder owns fd, so the failing return below closes it too. The check reads the
    // open descriptor, not the path, so it describes the very folder that is handed out.
    auto folder = std::make_shared<const Folder>(fd, node.path);
    struct stat info;
    if (fstat(fd, &info) != 0 || !(identityOf(info) == node.identity)) {
        error = folderError(node, 0);
        return nullptr;
    }
    return folder;
}

}  // namespace

Folder::~Folder()
{
    if (fd_ >= 0) close(fd_);
}

int Place::base() const
{
    // AT_FDCWD makes the *at calls resolve a name from the current directory, as the plain calls
    // do.
    return folder ? folder->fd() : AT_FDCWD;
}

std::string Place::path() const
{
    if (!folder) return name;
    // Folder "/" with name "a" gives "/a", not "//a"; folder "x" gives "x/a".
    return folder->path() + (folder->path().ends_with('/') ? "" : "/") + name;
}

std::shared_ptr<const Folder> openWalkedFolder(const WalkedFolder& node, std::string& error)
{
    if (!node.parent)
        return checkedFolder(node, open(node.name.c_str(), kFolderFlags | (node.followLink ? 0 : O_NOFOLLOW)), error);
    // Recurses up to the root, then opens downwards: for a/b/c first a, then b in a, then c in b,
    // each checked before the next. Only the root may be a followed link.
    std::shared_ptr<const Folder> parent = openWalkedFolder(*node.parent, error);
    if (!parent) return nullptr;
    return checkedFolder(node, openat(parent->fd(), node.name.c_str(), kFolderFlags | O_NOFOLLOW), error);
}

std::shared_ptr<const Folder> openWalkRoot(WalkedFolder& root, std::string& error)
{
    const int fd = open(root.name.c_str(), kFolderFlags | (root.followLink ? 0 : O_NOFOLLOW));
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        // The message is made before close, which may change errno.
        error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    root.identity = identityOf(info);
    return std::make_shared<const Folder>(fd, root.path);
}

bool listFolder(const Folder& folder, std::vector<FolderEntry>& entries)
{
    // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate and the
    // Folder keeps its own. Both share one read position, so a Folder is listed once per opening.
    const int fd = dup(folder.fd());
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        const int failure = errno;
        if (fd >= 0) close(fd);
        errno = failure;
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        FolderEntry listed;
        listed.name = entry->d_name;
        if (listed.name == "." || listed.name == "..") continue;
        struct stat info;
        // An entry that cannot be examined is still listed, with its error, and the listing goes
        // on. Links are not followed, so a link to a folder counts as a link.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            listed.error = errno;
        } else if (S_ISDIR(info.st_mode)) {
            listed.kind = EntryKind::Folder;
            listed.identity = identityOf(info);
        } else if (S_ISLNK(info.st_mode)) {
            listed.kind = EntryKind::Link;
        } else if (S_ISREG(info.st_mode)) {
            listed.kind = EntryKind::Regular;
        }
        entries.push_back(std::move(listed));
    }
    closedir(dir);
    return true;
}

PathKind pathKind(const std::string& path)
{
    struct stat link, target;
    if (lstat(path.c_str(), &link) != 0) return PathKind::Other;
    if (S_ISDIR(link.st_mode)) return PathKind::Folder;
    // A link whose target is missing fails stat and ends as Other.
    if (S_ISLNK(link.st_mode) && stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return PathKind::LinkToFolder;
    return PathKind::Other;
}

void syncFolderOf(const Place& place)
{
    // Syncing the folder makes a name just created or renamed in it durable. This is best effort:
    // failures are not reported.
    const int fd = openat(place.base(), folderOf(place.name).c_str(), kFolderFlags);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::shared_ptr<const Folder> openOutputFolder(const std::string& root, const std::string& path, std::string& error)
{
    // The root may itself be a link; the parts below it may not. mkdir makes only its last part,
    // so the folder above must exist.
    int fd = open(root.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && mkdir(root.c_str(), 0777) == 0) fd = open(root.c_str(), kFolderFlags);
    if (fd < 0) {
        error = root + ": " + std::strerror(errno);
        return nullptr;
    }
    auto folder = std::make_shared<const Folder>(fd, root);
    std::string reached = root;
    // Steps through the parts: "a//./b" opens or creates a, then b in it.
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
            // Depending on the system, a refused link may show as ENOTDIR rather than ELOOP, so
            // the entry itself is examined for the message.
            const bool link =
                fstatat(folder->fd(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            error = reached + (link ? " is a symbolic link, not followed" : ": " + std::string(std::strerror(failure)));
            return nullptr;
        }
        // Replacing the pointer closes the folder above, so long paths do not use up descriptors.
        folder = std::make_shared<const Folder>(next, reached);
    }
    return folder;
}

bool hasParentStep(const std::string& path)
{
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Compares whole parts: "a/.." matches, "a..b" does not.
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string belowRoot(const std::string& path)
{
    // "//a/b" gives "a/b"; a path of slashes alone gives an empty string.
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

std::string folderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    // "f" gives ".", "/f" gives "/" and "a/b/f" gives "a/b".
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

bool renameNewAt(const Place& from, const Place& to)
{
    // linkat refuses an existing target in one step, where a rename would replace it.
    if (linkat(from.base(), from.name.c_str(), to.base(), to.name.c_str(), 0) == 0) {
        removeAt(from);
        return true;
    }
    if (errno == EEXIST) return false;
    // A file system without hard links: check, then rename.
    struct stat info;
    if (statAt(to, info, false)) {
        // A successful stat sets no errno, so it is set here to match what linkat reports.
        errno = EEXIST;
        return false;
    }
    return renameAt(from, to);
}

bool identityAt(const Place& place, FileIdentity& identity, bool follow)
{
    struct stat info;
    if (!statAt(place, info, follow)) return false;
    identity = identityOf(info);
    return true;
}

DescriptorRoom descriptorRoom(std::size_t enough)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {SIZE_MAX, enough};
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    // Descriptors open at the start number a few: the standard streams and
    // what the caller of the command left open.
    constexpr std::size_t kUsualOpen = 64;
    // With enough 100, a limit of 164 or more is taken without counting.
    if (soft >= enough + kUsualOpen) return {soft, enough};
    std::size_t open = 0;
    // F_GETFD fails on a number that is not open. With limit 60, 5 open and enough 100, the room
    // is 55.
    for (std::size_t fd = 0; fd < soft; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
    return {soft, std::min(enough, soft - std::min(open, soft))};
}

}  // namespace quorvin::host
