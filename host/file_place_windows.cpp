// SPDX-License-Identifier: MIT
// Places on Windows, which has no calls relative to a folder: a file is
// named by its folder's path and its name, and each folder of a walk is
// held open (a handle opened without FILE_SHARE_DELETE, so that neither it
// nor a folder above it can be renamed or removed meanwhile), having been
// checked to be the one the walk listed (volume serial number and file
// index) and no link (no symbolic link or junction: reparse points of
// those kinds are not followed). Files are opened with CreateFileW,
// shared for reading, writing and deletion, in binary mode.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/file_place.h"
#include "host/platform_windows.h"

namespace quorvin::host {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The path of name in the folder at path.
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    const char last = folder.back();
    return folder + (isSeparator(last) || last == ':' ? "" : "\\") + name;
}

// Whether the open file is a symbolic link or a junction (a mount point),
// the reparse points that name another file.
bool isLink(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) == 0) return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return FileIdentity{true, info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        info.nNumberOfLinks};
}

// Opens the folder at path for listing, held so that it is not renamed or
// removed, a link itself unless follow is set; what it is goes to info.
// INVALID_HANDLE_VALUE with errno set: ELOOP for a link not followed,
// ENOTDIR for a file that is no folder.
HANDLE openFolderHandle(const std::string& path, bool follow, BY_HANDLE_FILE_INFORMATION& info)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(toUtf16(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno(GetLastError());
        return handle;
    }
    int failure = 0;
    if (GetFileInformationByHandle(handle, &info) == 0)
        failure = EIO;
    else if (!follow && isLink(handle))
        failure = ELOOP;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        failure = ENOTDIR;
    if (failure == 0) return handle;
    CloseHandle(handle);
    errno = failure;
    return INVALID_HANDLE_VALUE;
}

// A Folder of an open folder handle (taken over); null with errno set.
std::shared_ptr<const Folder> heldFolder(HANDLE handle, const std::string& path)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    return std::make_shared<const Folder>(fd, path);
}

// The message of a walked folder that cannot be opened again: one that is
// now a link or another file is named as replaced.
std::string folderError(const WalkedFolder& node, int error)
{
    if (error == ELOOP || error == ENOTDIR || error == 0)
        return "its folder " + node.path + " was replaced after the walk; left alone";
    return "its folder " + node.path + ": " + std::strerror(error);
}

// Clears the read-only attribute of the file at path for a call that it
// would refuse, and sets it again when the call fails.
template <typename Call>
bool withoutReadOnly(const std::wstring& path, Call call)
{
    if (call()) return true;
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) == 0) {
        setErrno(code);
        return false;
    }
    if (call()) return true;
    setErrno(GetLastError());
    SetFileAttributesW(path.c_str(), attributes);
    return false;
}

// Moves from to to with MoveFileExW's flags; false with errno set.
bool move(const Place& from, const Place& to, DWORD flags)
{
    const std::wstring source = toUtf16(from.path()), target = toUtf16(to.path());
    auto call = [&] { return MoveFileExW(source.c_str(), target.c_str(), flags) != 0; };
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) return withoutReadOnly(target, call);
    if (call()) return true;
    setErrno(GetLastError());
    return false;
}

}  // namespace

Folder::~Folder()
{
    if (fd_ >= 0) _close(fd_);
}

int Place::base() const
{
    return folder ? folder->fd() : -1;
}

std::string Place::path() const
{
    return folder ? joined(folder->path(), name) : name;
}

std::shared_ptr<const Folder> openWalkedFolder(const WalkedFolder& node, std::string& error)
{
    std::shared_ptr<const Folder> parent;
    if (node.parent && !(parent = openWalkedFolder(*node.parent, error))) return nullptr;
    const std::string path = parent ? joined(parent->path(), node.name) : node.name;
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = openFolderHandle(path, !node.parent && node.followLink, info);
    if (handle == INVALID_HANDLE_VALUE) {
        error = folderError(node, errno);
        return nullptr;
    }
    if (!(identityOf(info) == node.identity)) {
        CloseHandle(handle);
        error = folderError(node, 0);
        return nullptr;
    }
    std::shared_ptr<const Folder> folder = heldFolder(handle, path);
    if (!folder) error = folderError(node, errno);
    return folder;
}

std::shared_ptr<const Folder> openWalkRoot(WalkedFolder& root, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = openFolderHandle(root.name, root.followLink, info);
    std::shared_ptr<const Folder> folder = handle == INVALID_HANDLE_VALUE ? nullptr : heldFolder(handle, root.name);
    if (!folder) {
        error = std::strerror(errno);
        return nullptr;
    }
    root.identity = identityOf(info);
    return folder;
}

bool listFolder(const Folder& folder, std::vector<FolderEntry>& entries)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(toUtf16(joined(folder.path(), "*")).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        setErrno(GetLastError());
        return false;
    }
    do {
        FolderEntry entry;
        entry.name = toUtf8(found.cFileName);
        if (entry.name == "." || entry.name == "..") continue;
        const DWORD attributes = found.dwFileAttributes;
        const bool link =
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        if (link) {
            entry.kind = EntryKind::Link;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            BY_HANDLE_FILE_INFORMATION info;
            const HANDLE handle = openFolderHandle(joined(folder.path(), entry.name), false, info);
            if (handle == INVALID_HANDLE_VALUE) {
                entry.error = errno;
            } else {
                entry.kind = EntryKind::Folder;
                entry.identity = identityOf(info);
                CloseHandle(handle);
            }
        } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
            entry.kind = EntryKind::Regular;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found) != 0);
    const DWORD code = GetLastError();
    FindClose(search);
    if (code == ERROR_NO_MORE_FILES) return true;
    setErrno(code);
    return false;
}

PathKind pathKind(const std::string& path)
{
    const std::wstring wide = toUtf16(path);
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PathKind::Other;
    const bool link = isLink(handle);
    CloseHandle(handle);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (!link) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
    // What the link names.
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE target = openFolderHandle(path, true, info);
    if (target == INVALID_HANDLE_VALUE) return PathKind::Other;
    CloseHandle(target);
    return PathKind::LinkToFolder;
}

std::shared_ptr<const Folder> openOutputFolder(const std::string& root, const std::string& path, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE handle = openFolderHandle(root, true, info);
    if (handle == INVALID_HANDLE_VALUE && errno == ENOENT && CreateDirectoryW(toUtf16(root).c_str(), nullptr) != 0)
        handle = openFolderHandle(root, true, info);
    std::shared_ptr<const Folder> folder = handle == INVALID_HANDLE_VALUE ? nullptr : heldFolder(handle, root);
    if (!folder) {
        error = root + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string reached = root;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end =
            std::find_if(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), isSeparator) - path.begin();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        reached += "/" + part;
        const std::string next = joined(folder->path(), part);
        handle = openFolderHandle(next, false, info);
        if (handle == INVALID_HANDLE_VALUE && errno == ENOENT && CreateDirectoryW(toUtf16(next).c_str(), nullptr) != 0)
            handle = openFolderHandle(next, false, info);
        if (handle == INVALID_HANDLE_VALUE || !(folder = heldFolder(handle, next))) {
            error = reached +
                    (errno == ELOOP ? " is a symbolic link, not followed" : ": " + std::string(std::strerror(errno)));
            return nullptr;
        }
    }
    return folder;
}

void syncFolderOf(const Place& place)
{
    const HANDLE handle = CreateFileW(
        toUtf16(joined(place.folder ? place.folder->path() : "", folderOf(place.name))).c_str(),
        GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(handle);
    CloseHandle(handle);
}

bool hasParentStep(const std::string& path)
{
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end =
            std::find_if(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), isSeparator) - path.begin();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string belowRoot(const std::string& path)
{
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const std::size_t start = path.find_first_not_of("/\\", drive ? 2 : 0);
    return start == std::string::npos ? std::string() : path.substr(start);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // The root of a drive or of the current one keeps its separator.
    if (slash == 0 || path[slash - 1] == ':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool statAt(const Place& place, struct stat& info, bool)
{
    const std::wstring path = toUtf16(place.path());
    if (wideStat(path.c_str(), info) == 0) return true;
    // A device (NUL, CON) has no attributes that stat reads: its handle
    // tells what it is.
    const int failure = errno;
    const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD type = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        errno = failure;
        return false;
    }
    info = {};
    info.st_mode = type == FILE_TYPE_CHAR ? _S_IFCHR : _S_IFIFO;
    info.st_nlink = 1;
    return true;
}

bool identityAt(const Place& place, FileIdentity& identity, bool follow)
{
    const HANDLE handle =
        CreateFileW(toUtf16(place.path()).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!known) setErrno(GetLastError());
    CloseHandle(handle);
    if (known) identity = identityOf(info);
    return known;
}

int openAt(const Place& place, int flags, mode_t mode)
{
    const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    const DWORD wanted = access == _O_RDONLY   ? GENERIC_READ
                         : access == _O_WRONLY ? GENERIC_WRITE
                                               : GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if ((flags & _O_CREAT) != 0 && (flags & _O_EXCL) != 0)
        disposition = CREATE_NEW;
    else if ((flags & _O_CREAT) != 0)
        disposition = (flags & _O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
    else if ((flags & _O_TRUNC) != 0)
        disposition = TRUNCATE_EXISTING;
    const DWORD attributes =
        (flags & _O_CREAT) != 0 && (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const std::wstring path = toUtf16(place.path());
    const HANDLE handle = CreateFileW(path.c_str(), wanted, kShareAll, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD found = GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0)
            errno = EISDIR;
        else
            setErrno(code);
        return -1;
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & (_O_WRONLY | _O_RDWR | _O_APPEND)) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

bool removeAt(const Place& place)
{
    const std::wstring path = toUtf16(place.path());
    return withoutReadOnly(path, [&] { return DeleteFileW(path.c_str()) != 0; });
}

bool renameAt(const Place& from, const Place& to)
{
    return move(from, to, MOVEFILE_REPLACE_EXISTING);
}

bool renameNewAt(const Place& from, const Place& to)
{
    return move(from, to, 0);
}

DescriptorRoom descriptorRoom(std::size_t enough)
{
    // msvcrt's table of descriptors holds 2048, a few of them taken at the
    // start (the standard streams and what the caller left open).
    constexpr std::size_t kLimit = 2048;
    constexpr std::size_t kUsualOpen = 64;
    return {kLimit, std::min(enough, kLimit - kUsualOpen)};
}

}  // namespace quorvin::host
