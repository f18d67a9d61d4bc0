// SPDX-License-Identifier: MIT
// LZW code stream: codes of 9..14 bits, most significant bit first, packed
// without gaps into bytes whose first bit is their most significant one.
//
// The writer keeps a 32-bit accumulator, left-aligned, emits every whole
// byte it holds and drops what is left at the end of a run (the three zero
// codes after the end code push every meaningful bit out). The reader takes
// its bits from a BitInput, topped up whenever it runs short of a code; a
// missing byte reads as eight one bits in its own place, and the bits
// already held stay as they came. The reader also counts the bits that
// really came from the input, so the expander can tell a code that runs
// past the end of a truncated stream.
#pragma once

#include <cstdint>

#include "common/bit_input.h"

namespace quorvin::lzw {

constexpr uint32_t kResetCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr int kMinCodeWidth = 9;
constexpr int kMaxCodeWidth = 14;
// The most bytes one code can complete.
constexpr int kCodeBytes = 2;

struct CodeWriter {
    uint32_t outputBits;
    int32_t outputBitCount;
    uint32_t segmentBytesOut;  // bytes written since the start or the last reset
};

struct CodeReader {
    BitInput input;
    int32_t inputBitsFromFile;  // of the bits held, those the input really had
};

inline uint32_t maxCodeOf(int32_t width)
{
    return (uint32_t{1} << width) - 1;
}

// Appends code (below 2^width; not masked) and writes the whole bytes at out.
inline void writeCode(CodeWriter& w, uint8_t*& out, uint32_t code, int32_t width)
{
    w.outputBits |= code << (32 - width - w.outputBitCount);
    w.outputBitCount += width;
    while (w.outputBitCount >= 8) {
        *out++ = static_cast<uint8_t>(w.outputBits >> 24);
        w.outputBits <<= 8;
        w.outputBitCount -= 8;
        ++w.segmentBytesOut;
    }
}

// Takes the next code of width bits from the reader, topping it up from in
// (at most kTopUpBytes); pastEnd tells whether any of its bits lay beyond
// the end of the input.
inline uint32_t readCode(CodeReader& rd, InputWindow& in, int32_t width, bool& pastEnd)
{
    if (rd.input.count < width) rd.inputBitsFromFile += topUpBits(rd.input, in);
    const uint32_t code = takeBits(rd.input, width);
    pastEnd = rd.inputBitsFromFile < width;
    rd.inputBitsFromFile = pastEnd ? 0 : rd.inputBitsFromFile - width;
    return code;
}

}  // namespace quorvin::lzw
