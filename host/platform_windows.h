// SPDX-License-Identifier: MIT
// What the Windows files of host/ share: names converted between the
// command's UTF-8 and the system's UTF-16, and errno set from a system
// error code.
#pragma once

#include <string>

namespace quorvin::host {

// UTF-8 to UTF-16 and back (unpaired surrogates are replaced).
std::wstring toUtf16(const std::string& text);
std::string toUtf8(const std::wstring& wide);

// Sets errno for a failed system call's error code (GetLastError()).
void setErrno(unsigned long code);

}  // namespace quorvin::host
