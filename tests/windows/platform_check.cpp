// SPDX-License-Identifier: MIT
// The command's Windows platform calls (host/platform_windows.cpp) under
// wine: the executable's folder, loading a DLL by a UTF-8 name and finding
// its entry, the reason a DLL cannot be loaded, names that exist, a pipe
// that is no terminal, binary standard streams, and the UTF-8 code page
// of cmake/utf8.manifest, through which an argument arrives as UTF-8.
//   platform_check DLL_FOLDER é😀
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform.h"

namespace {

int failures = 0;

void expect(bool condition, const std::string& what)
{
    if (condition) return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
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
    return failures == 0 ? 0 : 1;
}
