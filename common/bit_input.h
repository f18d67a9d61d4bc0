// SPDX-License-Identifier: MIT
// Bits taken most significant first from an input window, for the codecs'
// bit and code readers.
//
// The bits wait left-aligned in a 64-bit accumulator, which is topped up a
// byte at a time to more than 56 bits, or until a window that has not
// ended runs dry. A top-up thus takes at most eight bytes. Once the input
// has ended, every further byte reads as the window's fill byte, 0xFF
// (eight one bits) unless its owner chose another.
#pragma once

#include <cstdint>

#include "common/byte_window.h"

namespace quorvin {

// The most bytes one top-up takes from the window.
constexpr std::size_t kTopUpBytes = 8;

struct BitInput {
    uint64_t bits;
    int32_t count;
};

// Tops the accumulator up to more than 56 bits and returns how many of the
// bits it added came from the input.
inline int32_t topUpBits(BitInput& bi, InputWindow& in)
{
    int32_t fromInput = 0;
    while (bi.count <= 56) {
        int c;
        if (readByte(in, c))
            fromInput += 8;
        else if (in.ended)
            c = in.fill;
        else
            break;
        bi.bits |= static_cast<uint64_t>(c) << (56 - bi.count);
        bi.count += 8;
    }
    return fromInput;
}

// Takes the next count bits (0..32) that the accumulator holds, the first
// as the most significant.
inline uint32_t takeBits(BitInput& bi, int32_t count)
{
    const auto taken = static_cast<uint32_t>((bi.bits >> 32) >> (32 - count));
    bi.bits <<= count;
    bi.count -= count;
    return taken;
}

}  // namespace quorvin
