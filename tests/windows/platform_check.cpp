// SPDX-License-Identifier: MIT
// The command's Windows platform calls (host/platform_windows.cpp) under
// wine: the executable's folder, loading a DLL by a UTF-8 name and finding
// its entry, the reason a DLL cannot be loaded, names that exist, a pipe
// that is no terminal, binary standard streams, the UTF-8 code page of
// cmake/utf8.manifest, through which an argument arrives as UTF-8, reads
// and writes at an offset, the identity of a file and its hard link, and
// an anonymous file, times given to a file, descriptors closed or open and
// the null device, permission bits, stats, and the flags of open.
//   platform_check DLL_FOLDER é😀
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/platform.h"

namespace {

int failures = 0;

void expect(bool condition, const std::string& what)
{
    if (condition) return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
}

// Writes and reads at offsets in a new file of a non-ASCII name: a gap
// reads as zeros, bytes that text mode would change come back as written,
// the end reads as 0 bytes; a closed descriptor fails with EBADF.
void checkReadWriteAt(const std::string& name)
{
    using namespace quorvin::host;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    expect(fd >= 0, "creating " + name);
    if (fd < 0) return;
    const std::string written(
        "a\r\n\x1a"
        "b",
        5);
    expect(writeAt(fd, written.data(), written.size(), 3) == 5, "writing 5 bytes at offset 3");
    std::string read(16, '\xff');
    const std::ptrdiff_t got = readAt(fd, read.data(), read.size(), 0);
    expect(got == 8 && read.substr(0, 8) == std::string(3, '\0') + written, "reading the file back");
    expect(readAt(fd, read.data(), read.size(), 1) == 7 && read.substr(0, 7) == std::string(2, '\0') + written,
           "reading from offset 1");
    expect(readAt(fd, read.data(), read.size(), 8) == 0, "reading at the end");
    expect(syncFile(fd), "syncing the file");
    _close(fd);
    errno = 0;
    expect(readAt(fd, read.data(), 1, 0) == -1 && errno == EBADF, "reading a closed descriptor");
}

// Two descriptors of one file, and one of its hard link, have one
// identity and count two links; another file has another identity.
void checkIdentity(const std::string& name, const std::wstring& wideName, const std::string& other)
{
    using namespace quorvin::host;
    const std::wstring link = wideName + L"-link";
    expect(CreateHardLinkW(link.c_str(), wideName.c_str(), nullptr) != 0, "making a hard link of " + name);
    const int first = _open(name.c_str(), _O_RDONLY | _O_BINARY);
    const int second = _open(name.c_str(), _O_RDONLY | _O_BINARY);
    const int linked = _wopen(link.c_str(), _O_RDONLY | _O_BINARY);
    const int another = _open(other.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    FileIdentity a, b, c, d;
    expect(fileIdentity(first, a) && fileIdentity(second, b) && fileIdentity(linked, c) && fileIdentity(another, d),
           "identities of open files");
    expect(a == b && a == c && !(a == d), "one file's identity, and another's");
    expect(a.links == 2 && d.links == 1, "link counts " + std::to_string(a.links) + " " + std::to_string(d.links));
    for (const int fd : {first, second, linked, another}) _close(fd);
    _wunlink(link.c_str());
    FileIdentity none;
    errno = 0;
    expect(!fileIdentity(first, none) && errno == EBADF, "the identity of a closed descriptor");
}

// How many files of this process's anonymous files are in the temporary
// folder.
int anonymousFilesPresent()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0) return -1;
    const std::wstring pattern =
        std::wstring(folder, length) + L"quorvin-held-" + std::to_wstring(GetCurrentProcessId()) + L"-*";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 1;
    while (FindNextFileW(search, &found) != 0) ++count;
    FindClose(search);
    return count;
}

// An anonymous file holds what is written into it while open, in binary,
// and leaves nothing behind once closed.
void checkAnonymousFile()
{
    using namespace quorvin::host;
    const int fd = openAnonymousFile();
    expect(fd >= 0, "opening an anonymous file");
    if (fd < 0) return;
    expect(anonymousFilesPresent() == 1, "the anonymous file in the temporary folder");
    const std::string written("\r\n\x1a\n", 4);
    std::string read(8, '\0');
    expect(writeAt(fd, written.data(), written.size(), 0) == 4 && readAt(fd, read.data(), read.size(), 0) == 4 &&
               read.substr(0, 4) == written,
           "the anonymous file's bytes");
    _close(fd);
    expect(anonymousFilesPresent() == 0, "no anonymous file once closed");
}

// A file's access and modification times set from another's stat read
// back as they were given.
void checkFileTimes(const std::string& name)
{
    using namespace quorvin::host;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    expect(fd >= 0, "creating " + name);
    if (fd < 0) return;
    struct stat source {};
    source.st_atime = 1000000000;
    source.st_mtime = 1200000001;
    expect(setFileTimes(fd, source), "setting the times of " + name);
    _close(fd);
    struct stat info {};
    expect(stat(name.c_str(), &info) == 0 && info.st_atime == source.st_atime && info.st_mtime == source.st_mtime,
           "the times read back: " + std::to_string(info.st_atime) + " " + std::to_string(info.st_mtime));
    _unlink(name.c_str());
}

// The standard streams are open, a closed descriptor is closed, and the
// null device takes writes and reads as empty.
void checkDescriptors()
{
    using namespace quorvin::host;
    expect(!descriptorClosed(0) && !descriptorClosed(1) && !descriptorClosed(2), "the standard streams open");
    const int sink = openNullDevice(true), source = openNullDevice(false);
    expect(sink >= 0 && source >= 0, "opening the null device");
    char byte = 'x';
    expect(_write(sink, &byte, 1) == 1 && _read(source, &byte, 1) == 0, "writing to and reading the null device");
    makeBlocking(source);
    _close(sink);
    _close(source);
    expect(descriptorClosed(sink) && descriptorClosed(source), "closed descriptors");
}

// The source's permission bits come back as they are, and a mode without
// the owner's write bit makes the file read-only, one with it writable.
void checkMode(const std::string& name)
{
    using namespace quorvin::host;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    expect(fd >= 0, "creating " + name);
    if (fd < 0) return;
    struct stat source {};
    source.st_mode = _S_IFREG | 0444;
    expect(giveOwner(fd, source) == 0444, "the source's permission bits");
    expect(setMode(fd, 0444) && (GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, "read-only");
    expect(setMode(fd, 0644) && (GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_READONLY) == 0, "writable");
    _close(fd);
    _unlink(name.c_str());
}

// A file's stat through linkStat, a size that changed, and the block
// size; a name that does not exist fails with ENOENT.
void checkStats(const std::string& name)
{
    using namespace quorvin::host;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    expect(fd >= 0, "creating " + name);
    if (fd < 0) return;
    struct stat before {
    }, after{}, missing{};
    expect(linkStat(name, before) && before.st_size == 0, "the stat of " + name);
    expect(
        _write(fd, "x", 1) == 1 && linkStat(name, after) && changedSince(after, before) && !changedSince(after, after),
        "a change of size");
    expect(storageBlock(after) == 4096, "the block size");
    _close(fd);
    _unlink(name.c_str());
    errno = 0;
    expect(!linkStat(name, missing) && errno == ENOENT, "no such name");
}

// A file opened with every flag of the platform layer opens, and its
// handle is not inherited; a full disk is storage full, a failed read is
// not.
void checkOpenFlags(const std::string& name)
{
    using namespace quorvin::host;
    const int flags = kOpenCloseOnExec | kOpenNoTerminal | kOpenNonBlocking | kOpenNoFollow;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
    expect(fd >= 0, "opening " + name + " with the layer's flags");
    DWORD handleFlags = HANDLE_FLAG_INHERIT;
    expect(fd >= 0 && GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &handleFlags) != 0 &&
               (handleFlags & HANDLE_FLAG_INHERIT) == 0,
           "a handle that is not inherited");
    struct stat info {};
    expect(fd >= 0 && fstat(fd, &info) == 0 && !isSymbolicLink(info), "no symbolic link");
    if (fd >= 0) _close(fd);
    _unlink(name.c_str());
    expect(storageFull(ENOSPC) && storageFull(EFBIG) && !storageFull(EIO), "storage full");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quorvin::host;
    if (argc != 3) return 2;
    expect(GetACP() == CP_UTF8, "code page " + std::to_string(GetACP()));
    expect(std::string(argv[2]) == "\xc3\xa9\xf0\x9f\x98\x80", "an argument in UTF-8: " + std::string(argv[2]));
    const std::string folder = executableFolder();
    expect(folder.size() > 6 && folder.substr(folder.size() - 6) == "tests\\", "executable folder: " + folder);
    const std::string dll = std::string(argv[1]) + "/QuorvinLZW.dll";
    std::string error;
    void* library = loadSharedLibrary(dll, error);
    expect(library != nullptr, "loading " + dll + ": " + error);
    expect(library != nullptr && sharedLibrarySymbol(library, "LZLZW") != nullptr, "the entry LZLZW");
    expect(library != nullptr && sharedLibrarySymbol(library, "LZLZH") == nullptr, "no entry LZLZH");
    const std::string missing = std::string(argv[1]) + "/no-such-\xc3\xa9t\xc3\xa9-\xf0\x9f\x98\x80.dll";
    expect(loadSharedLibrary(missing, error) == nullptr && error.find(missing) == 0, "missing DLL: " + error);
    expect(pathExists(dll) && pathExists(argv[1]) && !pathExists(missing), "names that exist");
    expect(!isTerminal(1) && standardErrorColumns() == 0, "standard output and error on pipes");
    useBinaryStandardStreams();
    expect(_setmode(_fileno(stdout), _O_BINARY) == _O_BINARY, "standard output in binary mode");
    const std::string name = std::string("held-") + argv[2];
    checkReadWriteAt(name);
    checkIdentity(name, L"held-\u00e9\U0001F600", name + "-other");
    _unlink(name.c_str());
    _unlink((name + "-other").c_str());
    checkAnonymousFile();
    checkFileTimes(name + "-times");
    checkDescriptors();
    checkMode(name + "-mode");
    checkStats(name + "-stat");
    checkOpenFlags(name + "-flags");
    return failures == 0 ? 0 : 1;
}
