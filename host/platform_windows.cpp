// SPDX-License-Identifier: MIT
// The command's platform calls on Windows: names are UTF-8 in the command
// and UTF-16 for the system (GetModuleFileNameW, LoadLibraryW,
// GetFileAttributesW), the console is asked for its width, a descriptor's
// file is read and written at an offset and identified through its handle,
// an anonymous file is deleted on close, times are set by SetFileTime and
// the read-only attribute stands for the permission bits.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "host/platform.h"
#include "host/platform_windows.h"

namespace quorvin::host {

// Backs the command's file, console and library calls with Win32 ones, so that callers see only
// descriptors, UTF-8 names and errno. Paths pass through toUtf16 on the way in and toUtf8 on the
// way out. Reads, writes and changes by descriptor start with handleOf, and their Win32 failures
// go through setErrno, so the caller gets -1 or false with errno set, as from the C library. Some
// calls answer with fixed values, such as isSymbolicLink and the zero open flags. The state kept
// here is the saved console code page and the counter behind anonymous file names.
std::wstring toUtf16(const std::string& text)
{
    const int size = static_cast<int>(text.size());
    // The first call has no buffer and only measures; the second fills a string of that size.
    // Passing the length keeps a terminating zero out of the count, and empty text measures 0 and
    // gives an empty string.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

// Measures and then fills, as toUtf16 does, but counts bytes: one wide unit can need three, as
// U+20AC becomes E2 82 AC.
std::string toUtf8(const std::wstring& wide)
{
    const int size = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// Folds many system codes into the errno values that callers can test: both disk-full codes become
// ENOSPC, which storageFull looks for after a failed writeAt. A code not listed becomes EIO, so
// errno is set on every path.
void setErrno(unsigned long code)
{
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        errno = ENOENT;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_DIR_NOT_EMPTY:
        errno = ENOTEMPTY;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_NOT_SAME_DEVICE:
        errno = EXDEV;
        break;
    case ERROR_WRITE_PROTECT:
        errno = EROFS;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        errno = ENOTSUP;
        break;
    default:
        errno = EIO;
        break;
    }
}

namespace {

// The system's text for an error code, without its line end.
std::string systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast of the pointer's own address. IGNORE_INSERTS is needed because no arguments
    // are passed for placeholders such as %1.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code without a system text gives its number instead, as in "error 126". The text is copied
    // here because the system's buffer is freed next.
    std::wstring message = length != 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return toUtf8(message);
}

// The handle of a descriptor; INVALID_HANDLE_VALUE, with errno EBADF, for
// one that is not open.
HANDLE handleOf(int fd)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) errno = EBADF;
    return handle;
}

// An OVERLAPPED that names the offset of a read or write.
OVERLAPPED at(std::int64_t offset)
{
    OVERLAPPED place{};
    // The system takes the offset as two 32-bit halves: 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1.
    place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return place;
}

// The FILETIME of a time in seconds since 1970: 100 ns units since 1601.
FILETIME fileTimeOf(std::int64_t seconds)
{
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    constexpr std::int64_t kUnitsPerSecond = 10000000;
    // Second 0 gives 116444736000000000 units. The sum is made while still signed, so times before
    // 1970, back to 1601, also come out right.
    const auto units = static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kUnitsPerSecond);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return time;
}

// The most that one ReadFile or WriteFile is asked to move.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

std::string executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A name that did not fit is cut and reported with the full buffer size, so only a smaller
        // length proves that it is whole. Otherwise the buffer doubles, 260 to 520 to 1040, and
        // the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The last separator is kept, so a file name can be appended directly: "C:\tools\q.exe" gives
    // "C:\tools\".
    return toUtf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

// Returns null on failure and only then writes error; on success the caller's error text stays as
// it was.
void* loadSharedLibrary(const std::string& path, std::string& error)
{
    const HMODULE library = LoadLibraryW(toUtf16(path).c_str());
    if (library == nullptr) error = path + ": " + systemMessage(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* sharedLibrarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool pathExists(const std::string& path)
{
    // Folders count as existing too, and a query that fails for another reason, such as denied
    // access, reads as absent.
    return GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isTerminal(int fd)
{
    // _isatty says yes for every character device, NUL too: a console is
    // what has a console mode.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int standardErrorColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
    // The window's edges are both inclusive, so Left 0 and Right 119 make 120 columns. It is the
    // visible window that counts, not the possibly wider screen buffer.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void useBinaryStandardStreams()
{
    // Files that the command opens by the C library's calls are binary too.
    _fmode = _O_BINARY;
    // In text mode the C library would write each "\n" as CR LF, and on input drop the CR of such
    // pairs and stop at Ctrl+Z, which would damage compressed data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// The console's output code page before useUtf8Console, given back at exit.
UINT consoleCodePage = 0;

void restoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

void useUtf8Console()
{
    consoleCodePage = GetConsoleOutputCP();
    // A code page of 0 means that there is no console to change; one already on UTF-8 needs
    // neither the change nor the exit handler.
    if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;
    // The code page belongs to the console and outlives this process, so it is put back at exit,
    // but only if the change was made.
    if (SetConsoleOutputCP(CP_UTF8) != 0) std::atexit(restoreConsoleCodePage);
}

// These are meant to be combined with other open flags by OR. _O_NOINHERIT keeps the descriptor
// from child processes; the three zeros below add nothing.
const int kOpenCloseOnExec = _O_NOINHERIT;
const int kOpenNoTerminal = 0;
const int kOpenNonBlocking = 0;
const int kOpenNoFollow = 0;

const bool kSparseFiles = false;
const bool kRemovesOneOfLinkedNames = false;

bool isSymbolicLink(const struct stat&)
{
    return false;
}

bool storageFull(int error)
{
    return error == ENOSPC || error == EFBIG;
}

bool descriptorClosed(int fd)
{
    return _get_osfhandle(fd) == -1 && errno == EBADF;
}

int openNullDevice(bool forWriting)
{
    return _open("NUL", (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
}

void makeBlocking(int) {}

// Returns the bytes read, which may be fewer than count, 0 at the end of the file, or -1 with
// errno set. A caller that needs all of count has to loop.
std::ptrdiff_t readAt(int fd, void* data, std::size_t count, std::int64_t offset)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED place = at(offset);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so the limit must come before the cast: 4 GiB would otherwise
    // become 0 and look like the end of the file.
    if (ReadFile(handle, data, static_cast<DWORD>(std::min(count, kMostPerCall)), &got, &place) != 0) return got;
    const DWORD code = GetLastError();
    // A read that starts at or past the end fails with this code when an OVERLAPPED is given; it
    // is turned into the usual 0.
    if (code == ERROR_HANDLE_EOF) return 0;
    setErrno(code);
    return -1;
}

// The counterpart of readAt, with the same limit per call: a count of 3 GiB writes at most 1 GiB,
// and the caller goes on from the returned number.
std::ptrdiff_t writeAt(int fd, const void* data, std::size_t count, std::int64_t offset)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED place = at(offset);
    DWORD put = 0;
    if (WriteFile(handle, data, static_cast<DWORD>(std::min(count, kMostPerCall)), &put, &place) != 0) return put;
    setErrno(GetLastError());
    return -1;
}

namespace {

// The user's temporary folder, ending with its separator; empty when
// unknown.
std::wstring temporaryFolderW()
{
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    // On success the length leaves out the terminating zero; a length that reaches the buffer's
    // size means that the path did not fit.
    if (length == 0 || length >= folder.size()) return {};
    folder.resize(length);
    return folder;
}

}  // namespace

std::string temporaryFolder()
{
    return toUtf8(temporaryFolderW());
}

int openAnonymousFile()
{
    // Atomic, so that threads opening files at once draw different numbers; the process id in the
    // prefix keeps processes apart.
    static std::atomic<unsigned> made{0};
    const std::wstring folder = temporaryFolderW();
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::wstring prefix = folder + L"quorvin-held-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (;;) {
        const std::wstring name = prefix + std::to_wstring(made.fetch_add(1));
        // CREATE_NEW refuses a name that exists instead of opening another's file, and the share
        // mode of 0 keeps others from opening this one while it is held.
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // The name is taken, perhaps by an earlier process with the same id, so the next number is
        // tried. Other failures end the loop.
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        if (file == INVALID_HANDLE_VALUE) {
            setErrno(GetLastError());
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        // Once _open_osfhandle succeeds the descriptor owns the handle, and closing it deletes the
        // file. On failure the handle is still ours, and closing it here removes the file.
        if (fd < 0) CloseHandle(file);
        return fd;
    }
}

bool syncFile(int fd)
{
    return _commit(fd) == 0;
}

bool setFileTimes(int fd, const struct stat& source)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const FILETIME accessed = fileTimeOf(source.st_atime), modified = fileTimeOf(source.st_mtime);
    // The null argument leaves the creation time as it is; only the access and modification times
    // are copied.
    if (SetFileTime(handle, nullptr, &accessed, &modified) != 0) return true;
    setErrno(GetLastError());
    return false;
}

bool linkStat(const std::string& path, struct stat& info)
{
    return wideStat(toUtf16(path).c_str(), info) == 0;
}

bool changedSince(const struct stat& now, const struct stat& then)
{
    // In the Windows C library st_ctime is the creation time, so that comparison notices a
    // different file under the same name.
    return now.st_size != then.st_size || now.st_mtime != then.st_mtime || now.st_ctime != then.st_ctime;
}

std::size_t storageBlock(const struct stat&)
{
    return 4096;
}

mode_t giveOwner(int, const struct stat& source)
{
    // No owner is changed. The file type bits are dropped, so a source mode of 0100644 gives 0644.
    return static_cast<mode_t>(source.st_mode & 0777);
}

bool setMode(int fd, mode_t mode)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO info;
    // The present attributes are read first so that the others, such as hidden or archive, survive
    // when the set is written back.
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0) {
        setErrno(GetLastError());
        return false;
    }
    constexpr mode_t kOwnerWrites = 0200;
    // Only the owner's write bit decides: 0444 sets the read-only attribute, 0644 clears it.
    if ((mode & kOwnerWrites) == 0)
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    else
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // An attribute value of 0 means "leave unchanged", so a file whose only attribute was
    // read-only would stay read-only without this.
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Times of 0 are left as they are.
    info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = info.LastWriteTime.QuadPart = 0;
    info.ChangeTime.QuadPart = 0;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0) return true;
    setErrno(GetLastError());
    return false;
}

bool fileIdentity(int fd, FileIdentity& identity)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        setErrno(GetLastError());
        return false;
    }
    identity.known = true;
    identity.volume = info.dwVolumeSerialNumber;
    // The index comes in two halves: high 1 and low 2 make 0x100000002. It is unique only within a
    // volume, so it has to be compared together with the volume number.
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.links = info.nNumberOfLinks;
    return true;
}

}  // namespace quorvin::host
