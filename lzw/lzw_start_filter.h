// SPDX-License-Identifier: MIT
// Whether an LZW stream that the compressor wrote can start at a byte: the
// stream scanner's fast test before it tries the proof.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvin::lzw {

// The codes the test reads at most: all of them 9 bits wide, before the
// first widening.
constexpr int kStartFilterCodes = 252;

// The test's working state, one per thread: made once, reused for every
// start. The strings entered so far, as (prefix code, byte) pairs in a set
// whose slots belong to the test that stamped them.
struct LzwStartFilter {
    static constexpr uint32_t kSlots = 1024;
    struct Slot {
        uint32_t stamp;
        uint32_t key;
    };
    uint32_t stamp;
    Slot slots[kSlots];
    uint8_t firstByte[512];  // of each table code's string
};

void initLzwStartFilter(LzwStartFilter& filter);

// Whether bytes[0..size) can start an LZW stream of at least least bytes
// that the compressor writes. Never false for such a stream: it rejects a
// first code that is no byte, a reset code before the table is full, a
// code above the next one, a string the compressor would have extended
// (its pair is in the table already), nonzero trailer bits after the end
// code, and a stream cut by the end of bytes or shorter than least.
bool lzwMayStart(LzwStartFilter& filter, const uint8_t* bytes, std::size_t size, std::size_t least);

}  // namespace quorvin::lzw
