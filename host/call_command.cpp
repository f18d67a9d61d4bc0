// SPDX-License-Identifier: MIT
// quorvin call: loads one of the Quorvin file libraries at run time and
// calls its entry function on a pair of paths, with no checks of its own.
// Its output and exit statuses are those of the 1.0 command: 0 when the
// entry function returned, 1 when the library ended the process, 2 for
// usage errors and libraries or symbols that cannot be loaded.
#include "host/call_command.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/formats.h"
#include "host/platform.h"
#include "quorvin/api.h"
#include "host/utf8_args.h"

namespace quorvin::host {

namespace {

using EntryFunction = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

[[noreturn]] void callUsageError(const std::string& message)
{
    std::fprintf(stderr, "quorvin: %s\nTry 'quorvin --help' for more information.\n",
                 message.c_str());
    std::exit(kExitUsage);
}

[[noreturn]] void loadError(const std::string& message)
{
    std::fprintf(stderr, "quorvin: %s\n", message.c_str());
    std::exit(kExitUsage);
}

const Format* findMethod(std::string_view name)
{
    for (std::size_t i = 0; const Format* method = quorvin_method_info_at(i); ++i)
        if (name == method->name) return method;
    return nullptr;
}

// The folders where the libraries may stand, relative to this executable's
// own folder: the library folder of the installation, then ../lib as in
// the build tree. The same binary works in any prefix.
std::vector<std::string> libraryFolders()
{
    const std::string bin = executableFolder();
    if (bin.empty()) loadError("cannot find its own executable through /proc/self/exe");
    std::vector<std::string> folders{bin + QUORVIN_LIBDIR_FROM_BIN};
    if (folders[0] != bin + "../lib") folders.push_back(bin + "../lib");
    return folders;
}

// The first of the candidate folders that holds the method's library, or
// the first folder when none does (loading it then says what is missing).
std::string libraryPathOf(const Format& method)
{
    std::vector<std::string> folders = libraryFolders();
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + method.library;
        if (pathExists(path)) return path;
    }
    return folders[0] + "/" + method.library;
}

void* openLibrary(const std::string& path, const Format* method)
{
    std::string error;
    void* handle = loadSharedLibrary(path, error);
    if (handle != nullptr) return handle;
    if (method != nullptr && !pathExists(path))
        loadError(std::string("method ") + method->name + " is not built: " + path + " is missing");
    loadError("cannot load library: " + error);
}

// Loads the library of the method, or the one at libraryPath when given,
// and returns the method's entry function (any of the three when the
// method is not known).
EntryFunction loadEntry(const Format* method, const char* libraryPath)
{
    std::string path = libraryPath != nullptr ? std::string(libraryPath) : libraryPathOf(*method);
    void* handle = openLibrary(path, libraryPath == nullptr ? method : nullptr);
    std::vector<std::string> entries;
    for (std::size_t i = 0; const Format* candidate = quorvin_method_info_at(i); ++i) {
        if (candidate->entry == nullptr) continue;
        entries.push_back(candidate->entry);
        if (method != nullptr && method != candidate) continue;
        if (void* symbol = sharedLibrarySymbol(handle, candidate->entry))
            return reinterpret_cast<EntryFunction>(symbol);
    }
    std::string all;
    for (std::size_t i = 0; i < entries.size(); ++i)
        all += (i == 0 ? "" : i + 1 == entries.size() ? " or " : ", ") + entries[i];
    loadError(path + ": no entry function " + (method != nullptr ? std::string(method->entry) : all));
}

int32_t parseMode(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        callUsageError(std::string("MODE must be a 32-bit integer: '") + text + "'");
    return static_cast<int32_t>(value);
}

int callEntry(EntryFunction entry, const char* source, const char* destination, int32_t mode)
{
    std::wstring sourcePath = utf8ToWide(source);
    std::wstring destinationPath = utf8ToWide(destination);
    entry(sourcePath.c_str(), destinationPath.c_str(), mode);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace

// quorvin call METHOD_OR_LIBRARY MODE SOURCE DESTINATION: the raw contract.
int runCall(int argc, char** argv)
{
    if (argc != 6) callUsageError("call takes METHOD_OR_LIBRARY MODE SOURCE DESTINATION");
    const Format* method = findMethod(argv[2]);
    if (method != nullptr && method->library == nullptr)
        callUsageError(std::string("method ") + method->name + " has no file library");
    int32_t mode = parseMode(argv[3]);
    EntryFunction entry = loadEntry(method, method == nullptr ? argv[2] : nullptr);
    return callEntry(entry, argv[4], argv[5], mode);
}

}  // namespace quorvin::host
