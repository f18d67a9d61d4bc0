// Bit output and input of the LZARI code stream: bits go most significant
// first into bytes of destinationStream and come back from sourceStream.
//
// The static bitWriter and bitReader carry the state between runs; a run
// works on a local copy (see Encoder and Decoder in arithmetic_coder.h), so
// that the per-bit work stays in registers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bit_input.h"
#include "entry_frame.h"

namespace quorvin::lzari {

// Zero bits written at the end to complete the last byte.
constexpr int kFlushBits = 7;

// The writer holds the bits of the byte it is filling, the first in its
// highest place, and writes every byte it completes.
struct BitWriter {
    uint32_t outBits;
    int32_t outBitCount;  // 0..7 between calls of writeBits
    bool bitWriterFirstUse;
};

struct BitReader {
    BitInput input;
    bool bitReaderFirstUse;
};

extern BitWriter bitWriter;
extern BitReader bitReader;

// Appends the low count bits (0..24) of bits, the highest first; every
// completed byte is written and counted in bytesOut, and a byte that cannot
// be written ends the process with "Write Error".
inline void writeBits(BitWriter& w, uint32_t bits, int count)
{
    if (w.bitWriterFirstUse) {
        w.outBits = 0;
        w.outBitCount = 0;
        w.bitWriterFirstUse = false;
    }
    w.outBits = (w.outBits << count) | (bits & ((uint32_t{1} << count) - 1));
    w.outBitCount += count;
    while (w.outBitCount >= 8) {
        w.outBitCount -= 8;
        const auto byte = static_cast<int>((w.outBits >> w.outBitCount) & 0xFF);
        if (putc_unlocked(byte, destinationStream) == EOF) fatalError("Write Error");
        ++runStats.bytesOut;
    }
    w.outBits &= (uint32_t{1} << w.outBitCount) - 1;
}

inline void writeBit(BitWriter& w, uint32_t bit)
{
    writeBits(w, bit, 1);
}

// Appends count copies of bit.
inline void writeRun(BitWriter& w, uint32_t bit, int32_t count)
{
    constexpr int kChunk = 16;
    const uint32_t chunk = bit != 0 ? (uint32_t{1} << kChunk) - 1 : 0;
    for (; count >= kChunk; count -= kChunk) writeBits(w, chunk, kChunk);
    writeBits(w, chunk, count);
}

// Completes a byte that holds at least one bit with 0 bits and writes it;
// writes nothing when no bit is pending.
inline void flushBits(BitWriter& w)
{
    writeBits(w, 0, kFlushBits);
}

// Returns the next count bits (0..32), the first as the most significant;
// past the end of the input every bit is 1.
inline uint32_t readBits(BitReader& rd, int count)
{
    if (rd.bitReaderFirstUse) {
        rd.input = startBitInput(sourceStream);
        rd.bitReaderFirstUse = false;
    }
    if (rd.input.count < count) topUpBits(rd.input);
    return takeBits(rd.input, count);
}

}  // namespace quorvin::lzari
