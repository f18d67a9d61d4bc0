// SPDX-License-Identifier: MIT
// What the Windows files of host/ share: names converted between the
// command's UTF-8 and the system's UTF-16, errno set from a system error
// code, and stat of a UTF-16 name.
#pragma once

#include <sys/stat.h>

#include <string>
#include <type_traits>

namespace quorvin::host {

// UTF-8 to UTF-16 and back (unpaired surrogates are replaced).
std::wstring toUtf16(const std::string& text);
std::string toUtf8(const std::wstring& wide);

// Sets errno for a failed system call's error code (GetLastError()).
void setErrno(unsigned long code);

// The C library's stat of a UTF-16 name, in the form that struct stat is
// (_stat64 for 64-bit builds, _stati64 for 32-bit ones).
template <typename Info>
int wideStat(const wchar_t* path, Info& info)
{
    if constexpr (std::is_same_v<Info, struct _stat64>)
        return _wstat64(path, &info);
    else
        return _wstati64(path, &info);
}

}  // namespace quorvin::host
