// LZW code stream: codes of codeWidth bits (9..14), most significant bit
// first, packed without gaps into bytes whose first bit is their most
// significant one.
//
// The writer keeps a 32-bit accumulator, left-aligned, emits every whole
// byte it holds and drops what is left at the end of a call (the three zero
// codes after the end code push every meaningful bit out). The reader takes
// its bits from a BitInput, topped up whenever it runs short of a code; a
// missing byte reads as eight one bits in its own place, and the bits
// already held stay as they came. The reader also counts the bits that
// really came from the input, so the expander can tell a code that runs
// past the end of a truncated stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bit_input.h"

namespace quorvin::lzw {

constexpr uint32_t kResetCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr int kMinCodeWidth = 9;
constexpr int kMaxCodeWidth = 14;

extern int32_t codeWidth;
extern uint32_t maxCode;

struct CodeWriter {
    uint32_t outputBits;
    int32_t outputBitCount;
    bool writerFirstUse;
    uint32_t segmentBytesOut;  // bytes written since the start or the last reset
};

// A reader lives in the expander's run; every run starts with an empty one.
struct CodeReader {
    BitInput input;
    int32_t inputBitsFromFile;  // of the bits held, those the input really had
    bool codePastEnd;           // the code read last needed a bit beyond the input
};

extern CodeWriter codeWriter;

// The per-call start of the writer: its accumulator empty on first use, no
// bytes counted, width kMinCodeWidth.
void resetCodeStream();

inline CodeReader startCodeReader(std::FILE* in)
{
    return {startBitInput(in), 0, false};
}

inline uint32_t maxCodeOf(int32_t width)
{
    return (uint32_t{1} << width) - 1;
}

// Appends code (below 2^codeWidth; not masked) and writes the whole bytes.
inline void writeCode(std::FILE* out, uint32_t code)
{
    CodeWriter& w = codeWriter;
    if (w.writerFirstUse) {
        w.writerFirstUse = false;
        w.outputBits = 0;
        w.outputBitCount = 0;
    }
    w.outputBits |= code << (32 - codeWidth - w.outputBitCount);
    w.outputBitCount += codeWidth;
    while (w.outputBitCount >= 8) {
        putc_unlocked(static_cast<int>(w.outputBits >> 24), out);
        w.outputBits <<= 8;
        w.outputBitCount -= 8;
        ++w.segmentBytesOut;
    }
}

// Takes the next code of width bits; codePastEnd tells whether any of its
// bits lay beyond the end of the input.
inline uint32_t readCode(CodeReader& rd, int32_t width)
{
    if (rd.input.count < width) rd.inputBitsFromFile += topUpBits(rd.input);
    const uint32_t code = takeBits(rd.input, width);
    rd.codePastEnd = rd.inputBitsFromFile < width;
    rd.inputBitsFromFile = rd.codePastEnd ? 0 : rd.inputBitsFromFile - width;
    return code;
}

}  // namespace quorvin::lzw
