// SPDX-License-Identifier: MIT
// Command-line paths (UTF-8 bytes) to the wide-character paths of the entry
// functions.
#pragma once

#include <string>

// Decodes UTF-8. A byte that is not part of a valid sequence (always one of
// 0x80..0xFF) becomes the lone surrogate U+DC00 + byte, U+DC80..U+DCFF,
// which the libraries' path conversion turns back into that byte: every
// file name of bytes reaches the library unchanged. Where wchar_t has 16
// bits (Windows), a code point beyond U+FFFF becomes its surrogate pair.
std::wstring utf8ToWide(const char* text);
