// SPDX-License-Identifier: MIT
// The entry frame's files on POSIX: names are the UTF-8 bytes of the wide
// path, a file is its device and inode.
#include <sys/stat.h>

#include <cerrno>

#include "entry/file_access.h"

namespace quorvin {

int nameWidePath(const wchar_t* path, char (&name)[kPathBytes])
{
    return widePathToUtf8(path, name);
}

std::FILE* openWidePath(const wchar_t*, const char* name, const char* mode)
{
    return std::fopen(name, mode);
}

// fopen accepts a folder for reading on Linux: it counts as a file that
// cannot be opened.
int identifyStream(std::FILE* stream, FileIdentity& identity)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
    return 0;
}

bool namesFile(const wchar_t*, const char* name, const FileIdentity& identity)
{
    struct stat info;
    return stat(name, &info) == 0 && static_cast<uint64_t>(info.st_dev) == identity.volume &&
           static_cast<uint64_t>(info.st_ino) == identity.index;
}

}  // namespace quorvin
