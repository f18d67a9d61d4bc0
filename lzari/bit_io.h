// SPDX-License-Identifier: MIT
// Bit output and input of the LZARI code stream: bits go most significant
// first into bytes of the output block and come back from an input window.
//
// A run works on local copies of the writer and the reader (see Encoder and
// Decoder in arithmetic_coder.h), so that the per-bit work stays in
// registers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/bit_input.h"
#include "common/byte_window.h"
#include "common/output_sink.h"

namespace quorvin::lzari {

// Zero bits written at the end to complete the last byte.
constexpr int kFlushBits = 7;

// The writer holds the bits of the byte it is filling, the first in its
// highest place, and writes every byte it completes at out. Once out reaches
// spillLimit, the bytes from spillStart on go to sink and writing starts
// over at spillStart: a long run of pending bits can write any number of
// bytes in one step.
struct BitWriter {
    uint32_t outBits;
    int32_t outBitCount;  // 0..7 between calls of writeBits
    uint8_t* out;
    uint8_t* spillStart;
    uint8_t* spillLimit;
    OutputSink* sink;
    uint32_t spills;  // how often the block went to the sink
};

[[gnu::noinline]] inline uint8_t* spillBits(BitWriter& w)
{
    w.sink->take(*w.sink, w.spillStart, static_cast<std::size_t>(w.out - w.spillStart));
    ++w.spills;
    return w.spillStart;
}

// Appends the low count bits (0..24) of bits, the highest first, and
// writes every completed byte.
inline void writeBits(BitWriter& w, uint32_t bits, int count)
{
    w.outBits = (w.outBits << count) | (bits & ((uint32_t{1} << count) - 1));
    w.outBitCount += count;
    while (w.outBitCount >= 8) {
        w.outBitCount -= 8;
        if (w.out == w.spillLimit) w.out = spillBits(w);
        *w.out++ = static_cast<uint8_t>(w.outBits >> w.outBitCount);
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

// The reader takes its bits from a window; past the end of the input every
// bit is 1. consumedBits counts the bits taken, for the stream's length.
struct BitReader {
    BitInput input;
    InputWindow in;
    uint64_t consumedBits;
};

// The most bytes one decoded item can take from the window: two top-ups.
constexpr std::size_t kItemInputBytes = 2 * kTopUpBytes;

// topUpBits, where the window holds eight bytes or more, without a branch
// on the bits held: the whole bytes that fit are added from one read of
// eight, the first the most significant.
inline void topUpFromWindow(BitInput& bi, InputWindow& in)
{
    uint64_t next;
    std::memcpy(&next, in.next, sizeof next);
    if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
    const int bytes = (64 - bi.count) >> 3;
    bi.bits |= bi.count < 64 ? next >> bi.count : 0;
    bi.count += 8 * bytes;
    in.next += bytes;
}

// Returns the next count bits (0..17), the first as the most significant.
// The reader tops up before every read where the window holds eight bytes,
// so that no branch waits on count.
inline uint32_t readBits(BitReader& rd, int count)
{
    if (rd.in.available() >= 8)
        topUpFromWindow(rd.input, rd.in);
    else if (rd.input.count < count)
        topUpBits(rd.input, rd.in);
    rd.consumedBits += static_cast<uint32_t>(count);
    return takeBits(rd.input, count);
}

}  // namespace quorvin::lzari
