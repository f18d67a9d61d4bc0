// Bits taken most significant first from a block-buffered input, for the
// LZARI bit reader and the LZW code reader.
//
// The bits wait left-aligned in a 64-bit accumulator, which is topped up a
// byte at a time to more than 56 bits. Once the input has ended, every
// further byte reads as 0xFF, eight one bits, and the input stays ended.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_io.h"

namespace quorvin {

struct BitInput {
    InputSpan source;
    uint64_t bits;
    int32_t count;
    bool ended;
};

inline BitInput startBitInput(std::FILE* stream)
{
    return {startInput(stream), 0, 0, false};
}

// Tops the accumulator up to more than 56 bits and returns how many of the
// bits it added came from the input.
inline int32_t topUpBits(BitInput& in)
{
    int32_t fromInput = 0;
    while (in.count <= 56) {
        int c = 0xFF;
        if (!in.ended && readByte(in.source, c)) {
            fromInput += 8;
        } else {
            in.ended = true;
            c = 0xFF;
        }
        in.bits |= static_cast<uint64_t>(c) << (56 - in.count);
        in.count += 8;
    }
    return fromInput;
}

// Takes the next count bits (0..32) that the accumulator holds, the first
// as the most significant.
inline uint32_t takeBits(BitInput& in, int32_t count)
{
    const auto taken = static_cast<uint32_t>((in.bits >> 32) >> (32 - count));
    in.bits <<= count;
    in.count -= count;
    return taken;
}

}  // namespace quorvin
