// SPDX-License-Identifier: MIT
// What the command asks of its platform beyond the C++ library, each in
// one function: POSIX in platform_posix.cpp, Windows in
// platform_windows.cpp. Names are UTF-8 on Windows, bytes on POSIX.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvin::host {

// The folder of the running executable, ending with its separator; empty
// when it cannot be found.
std::string executableFolder();

// Loads a shared library; null, with the reason in error, when it cannot.
void* loadSharedLibrary(const std::string& path, std::string& error);

// The address of a library's symbol; null when it has none.
void* sharedLibrarySymbol(void* library, const char* name);

// Whether a file or folder of that name exists.
bool pathExists(const std::string& path);

// Whether the descriptor is a terminal (a console on Windows).
bool isTerminal(int fd);

// The width of the terminal on standard error in columns; 0 when unknown.
int standardErrorColumns();

// Puts the standard streams in binary mode, where the platform has a text
// mode (Windows: a line feed would be written as CR LF, and a read would
// stop at 0x1A).
void useBinaryStandardStreams();

// Makes a console show the command's UTF-8 text as such: on Windows its
// output code page becomes UTF-8 until the command ends; nothing to do on
// POSIX, where a terminal takes the bytes as they are.
void useUtf8Console();

// Flags of open beyond the access mode, 0 where the platform has none
// (Windows, where an open waits for no other end of a pipe, no terminal
// becomes the controlling one, and the command follows links).
extern const int kOpenCloseOnExec;  // O_CLOEXEC; _O_NOINHERIT on Windows
extern const int kOpenNoTerminal;   // O_NOCTTY
extern const int kOpenNonBlocking;  // O_NONBLOCK
extern const int kOpenNoFollow;     // O_NOFOLLOW

// What the platform's files have: holes (sparse files), and a name of a
// file with other hard links that --rm may remove while the others keep
// the data. Windows has neither here: an expansion writes its zeros, and
// --rm refuses such a file.
extern const bool kSparseFiles;
extern const bool kRemovesOneOfLinkedNames;

// Whether a stat is of a symbolic link (none on Windows, which follows
// them).
bool isSymbolicLink(const struct stat& info);

// Whether an errno value says that the storage or a limit on it is full
// (ENOSPC, EFBIG, and EDQUOT where it exists).
bool storageFull(int error);

// Whether the descriptor fd is closed (refers to no open file).
bool descriptorClosed(int fd);

// Opens the null device (/dev/null; NUL on Windows) for reading or
// writing: the descriptor, or -1 with errno set.
int openNullDevice(bool forWriting);

// Makes reads and writes of fd wait again, after an open with O_NONBLOCK
// (which Windows has not: nothing to do there).
void makeBlocking(int fd);

// Reads up to count bytes of the file fd at offset, leaving its position
// where it is on POSIX (pread); the bytes read, 0 at its end, or -1 with
// errno set.
std::ptrdiff_t readAt(int fd, void* data, std::size_t count, std::int64_t offset);

// Writes up to count bytes into the file fd at offset (pwrite); the bytes
// written, or -1 with errno set.
std::ptrdiff_t writeAt(int fd, const void* data, std::size_t count, std::int64_t offset);

// Opens a new file for reading and writing that no name reaches once it
// is closed: in TMPDIR (else /tmp), its name removed at once, on POSIX; in
// the user's temporary folder, deleted when closed, on Windows. -1 with
// errno set.
int openAnonymousFile();

// The folder of those files, for messages: TMPDIR, else /tmp; the user's
// temporary folder on Windows.
std::string temporaryFolder();

// Has the system put the file's data on its storage (fsync); false with
// errno set.
bool syncFile(int fd);

// Gives the open file fd the access and modification times of source
// (futimens to the nanosecond; SetFileTime on Windows, to the second that
// its stat gives); false with errno set.
bool setFileTimes(int fd, const struct stat& source);

// Gives the open file fd the owner and group of source where the user
// may (root both; anybody else the group, when a member of it) and returns
// source's permission bits less a set-user-ID or set-group-ID bit whose
// owner or group did not go with it. Windows has no owners: the bits are
// returned as they are.
mode_t giveOwner(int fd, const struct stat& source);

// Sets the permission bits of the open file fd (fchmod); on Windows, which
// has one such bit, the file is read-only when mode lets its owner not
// write. False with errno set.
bool setMode(int fd, mode_t mode);

// stat of path, a link itself rather than what it names (lstat; stat on
// Windows, where the command follows links); false with errno set.
bool linkStat(const std::string& path, struct stat& info);

// Whether a file's size, modification or change time differ between two
// of its stats (to the nanosecond on POSIX, to the second on Windows,
// where the change time is the creation time).
bool changedSince(const struct stat& now, const struct stat& then);

// The size of the blocks in which a file is stored (st_blksize; 4096 when
// unknown, and on Windows).
std::size_t storageBlock(const struct stat& info);

// What tells one file from another, whatever its names: the device and
// inode on POSIX, the volume's serial number and the file index on
// Windows; and how many names the file has. An identity that could not be
// read (known false: a pipe on Windows) is the same as none.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t links = 0;
    bool operator==(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

// The identity of the open file fd; false with errno set.
bool fileIdentity(int fd, FileIdentity& identity);

}  // namespace quorvin::host
