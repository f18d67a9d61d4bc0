// SPDX-License-Identifier: MIT
// Conversion of wide-character paths to the UTF-8 names of the file functions.
#pragma once

#include <cstddef>

namespace quorvin {

// Capacity of a converted path, terminating NUL included; longer than any
// path Linux opens (PATH_MAX is 4096 bytes).
constexpr std::size_t kPathBytes = 16384;

// Writes path as UTF-8 into name, whatever the process locale, and returns 0.
// Where wchar_t has 16 bits (Windows), path is UTF-16: a surrogate pair is
// the one code point it stands for.
// A code point U+DC80..U+DCFF becomes the single byte 0x80..0xFF, so that a
// name that is not UTF-8 can be passed escaped. Returns EILSEQ when path
// holds any other value that is no Unicode scalar (another surrogate or a
// value above U+10FFFF), written as U+FFFD, and ENAMETOOLONG
// when the result does not fit, cut short, and EINVAL for a null path,
// named "(null)". name is always NUL-terminated.
int widePathToUtf8(const wchar_t* path, char (&name)[kPathBytes]);

}  // namespace quorvin
