// SPDX-License-Identifier: MIT
// What the command asks of its platform beyond the C++ library, each in
// one function: POSIX in platform_posix.cpp, Windows in
// platform_windows.cpp. Names are UTF-8 on Windows, bytes on POSIX.
#pragma once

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

}  // namespace quorvin::host
