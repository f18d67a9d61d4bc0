// SPDX-License-Identifier: MIT
// Wide-character path to UTF-8, independent of the locale.
//
// A file name on Linux is a string of bytes, not all of them UTF-8. A byte
// 0x80..0xFF that is no part of a valid sequence travels in a wide path as
// the lone surrogate U+DC80..U+DCFF (one code point per byte, the escape
// Python calls surrogateescape); it turns back into its byte here, so that
// every existing file can be named. Every other surrogate and every value
// above U+10FFFF stays a path that is not valid Unicode.
#include "entry/wide_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>

namespace quorvin {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kFirstEscapedByte = 0xDC80;
constexpr uint32_t kLastEscapedByte = 0xDCFF;

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool isScalarValue(uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Where wchar_t is a UTF-16 unit (Windows), a high surrogate followed by a
// low one is one code point beyond U+FFFF; returns it and steps p over the
// pair's second unit. Every other unit is its own code point.
uint32_t nextCodePoint(const wchar_t*& p)
{
    const uint32_t c = static_cast<uint32_t>(*p);
    if constexpr (kWideIsUtf16) {
        const uint32_t low = static_cast<uint32_t>(p[1]);
        if (c >= 0xD800 && c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            ++p;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

// Appends the raw byte at name[used]; false when it does not fit.
bool appendByte(uint32_t byte, char (&name)[kPathBytes], std::size_t& used)
{
    if (used + 1 >= kPathBytes) return false;
    name[used++] = static_cast<char>(byte);
    return true;
}

// Appends the UTF-8 form of c at name[used]; false when it does not fit.
bool appendUtf8(uint32_t c, char (&name)[kPathBytes], std::size_t& used)
{
    unsigned char bytes[4];
    std::size_t count;
    if (c < 0x80) {
        bytes[0] = static_cast<unsigned char>(c);
        count = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        count = 4;
    }
    if (used + count >= kPathBytes) return false;
    for (std::size_t i = 0; i < count; ++i) name[used++] = static_cast<char>(bytes[i]);
    return true;
}

}  // namespace

int widePathToUtf8(const wchar_t* path, char (&name)[kPathBytes])
{
    if (path == nullptr) {
        std::snprintf(name, kPathBytes, "(null)");
        return EINVAL;
    }
    int error = 0;
    std::size_t used = 0;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        uint32_t c = nextCodePoint(p);
        bool escaped = c >= kFirstEscapedByte && c <= kLastEscapedByte;
        if (!escaped && !isScalarValue(c)) {
            error = EILSEQ;
            c = kReplacement;
        }
        bool appended = escaped ? appendByte(c - 0xDC00, name, used) : appendUtf8(c, name, used);
        if (!appended) {
            error = ENAMETOOLONG;
            break;
        }
    }
    name[used] = '\0';
    return error;
}

}  // namespace quorvin
