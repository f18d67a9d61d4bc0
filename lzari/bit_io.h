// Bit output and input of the LZARI code stream: bits go most significant
// first into bytes of destinationStream and come back from sourceStream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "entry_frame.h"

namespace quorvin::lzari {

// Zero bits written at the end to complete the last byte.
constexpr int kFlushBits = 7;

struct BitWriter {
    uint32_t outByte;  // only the low 8 bits are ever set
    uint32_t outMask;  // the bit of outByte the next bit sets: 128 .. 1
    bool bitWriterFirstUse;
};

struct BitReader {
    int32_t inByte;    // the last value read: 0..255, or -1 past the end
    uint32_t inMask;   // the bit of inByte read last; 0: fetch a byte first
    bool bitReaderFirstUse;
};

extern BitWriter bitWriter;
extern BitReader bitReader;

// Appends one bit; every completed byte is written and counted in bytesOut,
// and a byte that cannot be written ends the process with "Write Error".
inline void writeBit(uint32_t bit)
{
    uint32_t mask;
    if (bitWriter.bitWriterFirstUse) {
        bitWriter.outByte = 0;
        mask = 128;
        bitWriter.bitWriterFirstUse = false;
    } else {
        mask = bitWriter.outMask;
    }
    if (bit != 0) bitWriter.outByte |= mask;
    bitWriter.outMask = mask >> 1;
    if (bitWriter.outMask != 0) return;
    if (putc_unlocked(static_cast<int>(bitWriter.outByte), destinationStream) == EOF) fatalError("Write Error");
    bitWriter.outByte = 0;
    bitWriter.outMask = 128;
    ++runStats.bytesOut;
}

// Completes a byte that holds at least one bit with 0 bits and writes it;
// writes nothing when no bit is pending.
inline void flushBits()
{
    for (int i = 0; i < kFlushBits; ++i) writeBit(0);
}

// Returns the next bit; past the end of the input every bit is 1.
inline uint32_t readBit()
{
    uint32_t mask;
    if (bitReader.bitReaderFirstUse) {
        bitReader.inByte = 0;
        mask = 0;
        bitReader.bitReaderFirstUse = false;
    } else {
        mask = bitReader.inMask;
    }
    bitReader.inMask = mask >> 1;
    if (bitReader.inMask == 0) {
        bitReader.inByte = getc_unlocked(sourceStream);
        bitReader.inMask = 128;
    }
    return (static_cast<uint32_t>(bitReader.inByte) & bitReader.inMask) != 0 ? 1 : 0;
}

}  // namespace quorvin::lzari
