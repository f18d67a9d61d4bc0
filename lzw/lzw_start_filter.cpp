// SPDX-License-Identifier: MIT
// The LZW start test.
#include "lzw/lzw_start_filter.h"

#include <cstring>

#include "lzw/code_stream.h"

namespace quorvin::lzw {

namespace {

// The 9-bit code that starts at bit (most significant first) of bytes; the
// caller has checked that its bits lie within them.
uint32_t codeAt(const uint8_t* bytes, uint64_t bit)
{
    const uint8_t* p = bytes + bit / 8;
    const uint32_t pair = uint32_t{p[0]} << 8 | p[1];
    return (pair >> (7 - bit % 8)) & 0x1FF;
}

bool enterPair(LzwStartFilter& f, uint32_t key)
{
    constexpr uint32_t kMask = LzwStartFilter::kSlots - 1;
    for (uint32_t slot = (key * 0x9E3779B1u) >> 22;; slot = (slot + 1) & kMask) {
        LzwStartFilter::Slot& s = f.slots[slot];
        if (s.stamp != f.stamp) {
            s = {f.stamp, key};
            return true;
        }
        if (s.key == key) return false;
    }
}

// Whether the bits from bit to the end of the stream's last whole byte are
// all zero.
bool trailerIsZero(const uint8_t* bytes, uint64_t bit, uint64_t streamBytes)
{
    for (; bit < 8 * streamBytes; ++bit)
        if ((bytes[bit / 8] >> (7 - bit % 8)) & 1) return false;
    return true;
}

}  // namespace

void initLzwStartFilter(LzwStartFilter& filter)
{
    std::memset(filter.slots, 0, sizeof filter.slots);
    filter.stamp = 0;
}

bool lzwMayStart(LzwStartFilter& f, const uint8_t* bytes, std::size_t size, std::size_t least)
{
    constexpr int kWidth = kMinCodeWidth;
    if (++f.stamp == 0) {
        std::memset(f.slots, 0, sizeof f.slots);
        f.stamp = 1;
    }
    const uint64_t bits = 8 * uint64_t{size};
    uint32_t nextCode = kFirstFreeCode;
    uint32_t previous = 0;
    for (int k = 0; k < kStartFilterCodes; ++k) {
        const uint64_t bit = uint64_t{kWidth} * static_cast<uint64_t>(k);
        if (bit + kWidth > bits) return false;
        const uint32_t code = codeAt(bytes, bit);
        if (code == kEndCode) {
            // The end code, three zero codes, no partial byte.
            const uint64_t streamBits = bit + 4 * kWidth;
            const uint64_t streamBytes = streamBits / 8;
            return streamBytes <= size && streamBytes >= least && trailerIsZero(bytes, bit + kWidth, streamBytes);
        }
        if (k == 0) {
            if (code >= kResetCode) return false;
            previous = code;
            continue;
        }
        if (code == kResetCode || code > nextCode) return false;
        const auto firstOf = [&f](uint32_t c) {
            return c < kResetCode ? static_cast<uint8_t>(c) : f.firstByte[c & 0x1FF];
        };
        const uint8_t first = firstOf(code == nextCode ? previous : code);
        // The compressor sent previous because previous + first was no
        // string yet.
        if (!enterPair(f, previous << 8 | first)) return false;
        f.firstByte[nextCode & 0x1FF] = firstOf(previous);
        ++nextCode;
        previous = code;
    }
    return true;
}

}  // namespace quorvin::lzw
