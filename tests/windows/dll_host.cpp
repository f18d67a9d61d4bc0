// SPDX-License-Identifier: MIT
// A Windows host of the file libraries, as a program that loads them does
// it: LoadLibraryW, GetProcAddress of the entry, a call with the UTF-16
// paths of its command line. Run under wine by tests/windows/check_dlls.sh.
//
//   dll_host call DLL ENTRY MODE SOURCE DESTINATION
//       calls ENTRY once; the library's text goes to standard output as it
//       prints it. Status 0 when the entry returned 999, 3 when it returned
//       anything else, 2 when the DLL or the entry cannot be loaded (the
//       library's fatal exit gives its own status, 1).
//   dll_host version DLL
//       prints the file and the product version of DLL's version resource.
//   dll_host methods LIBQUORVIN
//       prints each method of libquorvin.dll's table: name, file library,
//       entry.
//   dll_host compress LIBQUORVIN METHOD SOURCE DESTINATION
//       compresses SOURCE into DESTINATION with libquorvin's one-shot call.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvin/api.h"

namespace {

// The entry functions are cdecl on 32-bit x86 too.
using Entry = int32_t(__cdecl*)(const wchar_t*, const wchar_t*, int32_t);

constexpr int kEntryResult = 999;
constexpr int kLoadFailure = 2;
constexpr int kWrongResult = 3;

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (const wchar_t* p = text; *p != L'\0'; ++p) out += static_cast<char>(*p);
    return out;
}

int callEntry(const wchar_t* dll, const wchar_t* entryName, const wchar_t* mode, const wchar_t* source,
              const wchar_t* destination)
{
    const HMODULE library = LoadLibraryW(dll);
    if (library == nullptr) {
        std::fprintf(stderr, "dll_host: cannot load the DLL (error %lu)\n", GetLastError());
        return kLoadFailure;
    }
    const std::string name = narrow(entryName);
    const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name.c_str())));
    if (entry == nullptr) {
        std::fprintf(stderr, "dll_host: no entry %s\n", name.c_str());
        return kLoadFailure;
    }
    const int32_t result = entry(source, destination, static_cast<int32_t>(std::wcstol(mode, nullptr, 10)));
    std::fflush(stdout);
    return result == kEntryResult ? 0 : kWrongResult;
}

// "a.b.c.d" of a VS_FIXEDFILEINFO's two 32-bit halves.
std::string versionText(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
}

int printVersion(const wchar_t* dll)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(dll, &ignored);
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || GetFileVersionInfoW(dll, 0, size, block.data()) == 0 ||
        VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) == 0 || info == nullptr) {
        std::fprintf(stderr, "dll_host: no version resource\n");
        return kLoadFailure;
    }
    std::printf("file %s product %s\n", versionText(info->dwFileVersionMS, info->dwFileVersionLS).c_str(),
                versionText(info->dwProductVersionMS, info->dwProductVersionLS).c_str());
    return 0;
}

// libquorvin.dll's functions by name, as a host without its import
// library reaches them.
template <typename Function>
Function libquorvinFunction(HMODULE library, const char* name)
{
    const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (function == nullptr) {
        std::fprintf(stderr, "dll_host: libquorvin has no %s\n", name);
        std::exit(kLoadFailure);
    }
    return function;
}

HMODULE loadLibquorvin(const wchar_t* dll)
{
    const HMODULE library = LoadLibraryW(dll);
    if (library == nullptr) {
        std::fprintf(stderr, "dll_host: cannot load libquorvin (error %lu)\n", GetLastError());
        std::exit(kLoadFailure);
    }
    return library;
}

int printMethods(const wchar_t* dll)
{
    const HMODULE library = loadLibquorvin(dll);
    const auto infoAt =
        libquorvinFunction<const quorvin_method_info*(__cdecl*)(size_t)>(library, "quorvin_method_info_at");
    for (size_t i = 0; const quorvin_method_info* info = infoAt(i); ++i)
        std::printf("%s %s %s\n", info->name, info->library, info->entry);
    return 0;
}

int compressOneShot(const wchar_t* dll, const wchar_t* method, const wchar_t* source, const wchar_t* destination)
{
    const HMODULE library = loadLibquorvin(dll);
    const auto fromName =
        libquorvinFunction<quorvin_method(__cdecl*)(const char*)>(library, "quorvin_method_from_name");
    const auto bound = libquorvinFunction<size_t(__cdecl*)(quorvin_method, size_t)>(library, "quorvin_compress_bound");
    const auto compress =
        libquorvinFunction<quorvin_status(__cdecl*)(quorvin_method, const void*, size_t, void*, size_t, size_t*)>(
            library, "quorvin_compress");
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const quorvin_method chosen = fromName(narrow(method).c_str());
    std::vector<char> output(bound(chosen, input.size()));
    size_t written = 0;
    if (compress(chosen, input.data(), input.size(), output.data(), output.size(), &written) != QUORVIN_OK) {
        std::fprintf(stderr, "dll_host: quorvin_compress failed\n");
        return kWrongResult;
    }
    std::ofstream(destination, std::ios::binary).write(output.data(), static_cast<std::streamsize>(written));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"call" && argc == 7) return callEntry(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == L"version" && argc == 3) return printVersion(argv[2]);
    if (command == L"methods" && argc == 3) return printMethods(argv[2]);
    if (command == L"compress" && argc == 6) return compressOneShot(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: dll_host call DLL ENTRY MODE SOURCE DESTINATION | version DLL | methods LIBQUORVIN |"
                 " compress LIBQUORVIN METHOD SOURCE DESTINATION\n");
    return kLoadFailure;
}
