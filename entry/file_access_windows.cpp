// SPDX-License-Identifier: MIT
// The entry frame's files on Windows: a path is opened as the UTF-16 it is
// (_wfopen), its UTF-8 form serves the messages alone, and a file is its
// volume serial number and file index (st_dev and st_ino mean nothing on
// Windows file systems: st_ino is 0).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <io.h>

#include "entry/file_access.h"

namespace quorvin {

namespace {

bool isFolder(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The identity of an open handle; unknown for a handle without one (a
// device, a pipe).
FileIdentity identifyHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
        return FileIdentity{0, 0, false};
    const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return FileIdentity{info.dwVolumeSerialNumber, index, true};
}

}  // namespace

int nameWidePath(const wchar_t* path, char (&name)[kPathBytes])
{
    widePathToUtf8(path, name);
    return path == nullptr ? EINVAL : 0;
}

// Windows refuses to open a folder as a file with EACCES; the frame says
// EISDIR, as on POSIX.
std::FILE* openWidePath(const wchar_t* path, const char*, const char* mode)
{
    const wchar_t* wideMode = mode[0] == 'r' ? L"rb" : L"wb";
    std::FILE* stream = _wfopen(path, wideMode);
    if (stream == nullptr && errno == EACCES && isFolder(path)) errno = EISDIR;
    return stream;
}

int identifyStream(std::FILE* stream, FileIdentity& identity)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    identity = identifyHandle(handle);
    return 0;
}

bool namesFile(const wchar_t* path, const char*, const FileIdentity& identity)
{
    if (!identity.known) return false;
    // No access asked: the attributes alone, whatever sharing the file's
    // other handles allow; FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
    const HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const FileIdentity other = identifyHandle(handle);
    CloseHandle(handle);
    return other.known && other.volume == identity.volume && other.index == identity.index;
}

}  // namespace quorvin
