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
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"call" && argc == 7) return callEntry(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == L"version" && argc == 3) return printVersion(argv[2]);
    std::fprintf(stderr, "usage: dll_host call DLL ENTRY MODE SOURCE DESTINATION | version DLL\n");
    return kLoadFailure;
}
