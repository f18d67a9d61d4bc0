// Bit output and input of the LZARI code stream: bits go most significant
// first into bytes of destinationStream and come back from sourceStream.
//
// The static bitWriter and bitReader carry the state between runs; a run
// works on a local copy (see Encoder and Decoder in arithmetic_coder.h), so
// that the per-bit work stays in registers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_io.h"
#include "entry_frame.h"

namespace quorvin::lzari {

// Zero bits written at the end to complete the last byte.
constexpr int kFlushBits = 7;

struct BitWriter {
    uint32_t outByte;  // only the low 8 bits are ever set
    uint32_t outMask;  // the bit of outByte the next bit sets: 128 .. 1
    bool bitWriterFirstUse;
};

// The reader takes the input a block at a time and holds up to 64 bits of
// it, left-aligned.
struct BitReader {
    uint64_t inBits;
    int32_t inBitCount;
    bool bitReaderFirstUse;
    InputSpan input;
};

extern BitWriter bitWriter;
extern BitReader bitReader;

// Appends one bit; every completed byte is written and counted in bytesOut,
// and a byte that cannot be written ends the process with "Write Error".
inline void writeBit(BitWriter& w, uint32_t bit)
{
    uint32_t mask;
    if (w.bitWriterFirstUse) {
        w.outByte = 0;
        mask = 128;
        w.bitWriterFirstUse = false;
    } else {
        mask = w.outMask;
    }
    if (bit != 0) w.outByte |= mask;
    w.outMask = mask >> 1;
    if (w.outMask != 0) return;
    if (putc_unlocked(static_cast<int>(w.outByte), destinationStream) == EOF) fatalError("Write Error");
    w.outByte = 0;
    w.outMask = 128;
    ++runStats.bytesOut;
}

// Completes a byte that holds at least one bit with 0 bits and writes it;
// writes nothing when no bit is pending.
inline void flushBits(BitWriter& w)
{
    for (int i = 0; i < kFlushBits; ++i) writeBit(w, 0);
}

// Tops the reader up to more than 56 bits; past the end of the input every
// bit is 1.
inline void refillBits(BitReader& rd)
{
    while (rd.inBitCount <= 56) {
        int c;
        const uint64_t byte = readByte(rd.input, c) ? static_cast<uint64_t>(c) : 0xFF;
        rd.inBits |= byte << (56 - rd.inBitCount);
        rd.inBitCount += 8;
    }
}

// Returns the next count bits (0..32), the first as the most significant.
inline uint32_t readBits(BitReader& rd, int count)
{
    if (rd.bitReaderFirstUse) {
        rd.inBits = 0;
        rd.inBitCount = 0;
        rd.bitReaderFirstUse = false;
        rd.input = startInput(sourceStream);
    }
    if (rd.inBitCount < count) refillBits(rd);
    const auto bits = static_cast<uint32_t>((rd.inBits >> 32) >> (32 - count));
    rd.inBits <<= count;
    rd.inBitCount -= count;
    return bits;
}

inline uint32_t readBit(BitReader& rd)
{
    return readBits(rd, 1);
}

}  // namespace quorvin::lzari
