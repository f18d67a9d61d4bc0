// SPDX-License-Identifier: MIT
// The entry frame's calls on the platform's files: opening a file named by
// a wide-character path, and telling whether a path names a file that is
// already open. file_access_posix.cpp and file_access_windows.cpp hold the
// two platforms' forms.
#pragma once

#include <cstdint>
#include <cstdio>

#include "entry/wide_path.h"

namespace quorvin {

// What tells one file from another: device and inode on POSIX, volume
// serial number and file index on Windows. A stream whose file has none
// (a device on Windows) is no file that a path can name.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
    bool known;
};

// Writes the UTF-8 form of path into name, for messages and, on POSIX,
// for the file functions. Returns 0, or the errno value for which path
// cannot be opened (widePathToUtf8's; on Windows, where the path is opened
// as it is, EINVAL for a null path alone).
int nameWidePath(const wchar_t* path, char (&name)[kPathBytes]);

// Opens the file named by path, whose name nameWidePath wrote, with the
// mode "rb" or "wb". Returns nullptr with errno set when it cannot; a
// folder gives EISDIR on every platform.
std::FILE* openWidePath(const wchar_t* path, const char* name, const char* mode);

// Takes the identity of an open stream's file. Returns 0, or an errno
// value: EISDIR for a folder.
int identifyStream(std::FILE* stream, FileIdentity& identity);

// Whether path (name its UTF-8 form) names an existing file with that
// identity.
bool namesFile(const wchar_t* path, const char* name, const FileIdentity& identity);

}  // namespace quorvin
