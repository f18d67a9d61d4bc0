// SPDX-License-Identifier: MIT
// UTF-8 decoding of command-line paths.
#include "host/utf8_args.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at s, with its value, or 0.
int decodeSequence(const unsigned char* s, uint32_t& value)
{
    int length;
    uint32_t minimum;
    if (s[0] < 0x80) {
        value = s[0];
        return 1;
    } else if ((s[0] & 0xE0) == 0xC0) {
        length = 2, value = s[0] & 0x1F, minimum = 0x80;
    } else if ((s[0] & 0xF0) == 0xE0) {
        length = 3, value = s[0] & 0x0F, minimum = 0x800;
    } else if ((s[0] & 0xF8) == 0xF0) {
        length = 4, value = s[0] & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // The terminating zero is no continuation byte, so a sequence cut off by the string's end
        // stops here and nothing past it is read.
        if ((s[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80, and gives 0.
    return value >= minimum && scalar ? length : 0;
}

}  // namespace

std::wstring utf8ToWide(const char* text)
{
    std::wstring result;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        uint32_t value;
        int length = decodeSequence(s, value);
        if (length == 0) {
            result.push_back(static_cast<wchar_t>(0xDC00 + *s));
            // Only one byte is skipped, so decoding resumes at the next: E2 41 gives U+DCE2 and
            // then "A".
            ++s;
        } else {
            if (sizeof(wchar_t) == 2 && value > 0xFFFF) {
                // U+1F600 leaves 0xF600: its upper bits, 0x3D, give D83D, and its low ten, 0x200,
                // give DE00, which is pushed below.
                value -= 0x10000;
                result.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
                value = 0xDC00 + (value & 0x3FF);
            }
            result.push_back(static_cast<wchar_t>(value));
            s += length;
        }
    }
    return result;
}
