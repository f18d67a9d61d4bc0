// LZW code stream: codes of codeWidth bits (9..14), most significant bit
// first, packed without gaps into bytes whose first bit is their most
// significant one.
//
// Each direction keeps a 32-bit accumulator, left-aligned. The writer emits
// every whole byte it holds and drops what is left at the end of a call (the
// three zero codes after the end code push every meaningful bit out). The
// reader keeps 25 to 32 bits before it takes a code, so it reads up to four
// bytes ahead; a missing byte reads as eight one bits in its own place, and
// the bits already held stay as they came. The reader also counts the bits
// that really came from the input, so the expander can tell a code that
// runs past the end of a truncated stream.
#pragma once

#include <cstdint>
#include <cstdio>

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

struct CodeReader {
    uint32_t inputBits;
    int32_t inputBitCount;
    bool readerFirstUse;
    int32_t inputBitsFromFile;  // of inputBitCount, the bits the input really held
    bool inputEnded;
    bool codePastEnd;  // the code read last needed a bit beyond the input
};

extern CodeWriter codeWriter;
extern CodeReader codeReader;

// The per-call start: both accumulators empty on first use, no bytes
// counted, width kMinCodeWidth.
void resetCodeStream();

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

// Takes the next code of codeWidth bits; codePastEnd tells whether any of
// its bits lay beyond the end of the input.
inline uint32_t readCode(std::FILE* in)
{
    CodeReader& rd = codeReader;
    if (rd.readerFirstUse) {
        rd.readerFirstUse = false;
        rd.inputBits = 0;
        rd.inputBitCount = 0;
        rd.inputBitsFromFile = 0;
        rd.inputEnded = false;
    }
    while (rd.inputBitCount <= 24) {
        int c = getc_unlocked(in);
        if (c == EOF) rd.inputEnded = true;
        if (!rd.inputEnded) rd.inputBitsFromFile += 8;
        const uint32_t byte = rd.inputEnded ? 0xFF : static_cast<uint32_t>(c);
        rd.inputBits |= byte << (24 - rd.inputBitCount);
        rd.inputBitCount += 8;
    }
    uint32_t code = rd.inputBits >> (32 - codeWidth);
    rd.inputBits <<= codeWidth;
    rd.inputBitCount -= codeWidth;
    rd.codePastEnd = rd.inputBitsFromFile < codeWidth;
    rd.inputBitsFromFile = rd.codePastEnd ? 0 : rd.inputBitsFromFile - codeWidth;
    return code;
}

}  // namespace quorvin::lzw
