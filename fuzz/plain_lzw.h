// SPDX-License-Identifier: MIT
// A plain LZW expander, written from the format alone for the differential
// targets: every string is unwound from the table, codes are read one bit
// at a time, nothing is shared with the codec. Where the format leaves a
// damaged stream open it does as the library does: a code whose bits all
// lie in the input is read with its own bits, so no trailer is needed; the
// expansion stops, with nothing written for that code, at a code whose bits
// run past the input, at a code above the next one to define, and at a
// string that leads to a code not defined since the start or the last
// reset (a control code included). A string longer than the 4000-byte
// decode stack ends the library's process. It also writes what the library
// prints: its first line, the marks and how the expansion ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvin::fuzz {

struct PlainLzw {
    enum class Stop { none, endCode, truncated, corrupt, tooLong };

    // How the last expansion ended, and what the library prints for it.
    Stop stop = Stop::none;
    std::string console;

    std::vector<uint8_t> expand(const uint8_t* data, std::size_t size)
    {
        std::vector<uint8_t> out;
        console = "Expanding\n";
        int codeCount = 0;
        const std::size_t bitCount = 8 * size;
        std::size_t bitAt = 0;
        unsigned width = 9;
        uint32_t maxCode = 511;
        uint32_t nextCode = 258;
        uint32_t previousCode = 0;
        uint8_t firstByte = 0;
        bool literalNext = true;
        for (;;) {
            if (bitAt + width > bitCount) return ended(out, Stop::truncated);
            uint32_t code = 0;
            for (unsigned i = 0; i < width; ++i, ++bitAt) code = 2 * code + ((data[bitAt / 8] >> (7 - bitAt % 8)) & 1);
            if (code == 257) return ended(out, Stop::endCode);
            if (literalNext) {
                out.push_back(static_cast<uint8_t>(code));
                previousCode = code;
                firstByte = static_cast<uint8_t>(code);
                literalNext = false;
                continue;
            }
            if (code == 256) {
                width = 9;
                maxCode = 511;
                nextCode = 258;
                literalNext = true;
                console += 'C';
                continue;
            }
            if (++codeCount == 1000) {
                console += '.';
                codeCount = 0;
            }
            if (code > nextCode) return ended(out, Stop::corrupt);
            std::size_t top = 0;
            Stop refused;
            if (code == nextCode) {
                stack[0] = firstByte;
                refused = unwind(1, previousCode, nextCode, top);
            } else {
                refused = unwind(0, code, nextCode, top);
            }
            if (refused != Stop::none) return ended(out, refused);
            firstByte = stack[top];
            for (std::size_t i = top + 1; i-- > 0;) out.push_back(stack[i]);
            if (nextCode <= maxCode) {
                prefix[nextCode] = previousCode;
                append[nextCode] = firstByte;
                ++nextCode;
                if (nextCode == maxCode && width < 14) {
                    console += '+';
                    ++width;
                    maxCode = (1u << width) - 1;
                }
            }
            previousCode = code;
        }
    }

private:
    std::array<uint32_t, 16384> prefix{};
    std::array<uint8_t, 16384> append{};
    std::array<uint8_t, 4000> stack{};

    std::vector<uint8_t> ended(std::vector<uint8_t>& out, Stop how)
    {
        stop = how;
        console += how == Stop::endCode   ? "\n"
                   : how == Stop::tooLong ? "Error during code expansion\n"
                                          : "\nCorrupt or truncated input\n";
        return std::move(out);
    }

    // Unwinds code onto the stack from place p; top is the place of the
    // string's first byte. none when the string fits.
    Stop unwind(std::size_t p, uint32_t code, uint32_t nextCode, std::size_t& top)
    {
        while (code > 255) {
            if (code < 258 || code >= nextCode) return Stop::corrupt;
            if (p >= 4000) return Stop::tooLong;
            stack[p++] = append[code];
            code = prefix[code];
        }
        if (p >= 4000) return Stop::tooLong;
        stack[p] = static_cast<uint8_t>(code);
        top = p;
        return Stop::none;
    }
};

}  // namespace quorvin::fuzz
