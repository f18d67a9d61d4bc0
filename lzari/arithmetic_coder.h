// SPDX-License-Identifier: MIT
// Binary arithmetic coder of 17-bit precision over the LZARI models.
//
// The interval [low, high) lives in a range of 0x20000. After every
// narrowing it is widened again: a half it has settled in is sent as a bit,
// and an interval straddling the middle inside the two middle quarters is
// put off as a pending bit, sent (inverted) once the next bit is known.
//
// The registers live in a CoderState between runs. A run copies them with
// its bit writer or reader into a local Encoder or Decoder, codes through
// it and stores it back; the coding functions are inline so that the
// registers stay in the machine's.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "lzari/bit_io.h"
#include "lzari/models.h"

namespace quorvin::lzari {

constexpr uint32_t kQuarter = 0x8000;
constexpr uint32_t kHalf = 0x10000;
constexpr uint32_t kThreeQuarters = 0x18000;
constexpr uint32_t kFullRange = 0x20000;
constexpr int kStartBits = 17;
// The low bits of the decoder's value that are the code bits it read last
// as they came: what it takes off value (a half or a quarter, doubled on)
// is a multiple of 2^15.
constexpr int kOwnValueBits = 15;

struct CoderState {
    uint32_t low;
    uint32_t high;
    uint32_t value;
    int32_t pendingBits;
};

// The start of every run: the whole range, nothing pending.
constexpr CoderState kStartCoder{0, kFullRange, 0, 0};

struct Encoder {
    CoderState state;
    BitWriter writer;
};

// The decoder's quotient by its range, taken as a multiplication (see
// quotientByWidth): the range is the width of the last narrowing shifted
// left by the doublings that followed it, and a quotient by w << k is the
// quotient by w shifted right by k, so the multiplier comes from the width
// while the renormalization runs, off the decoder's chain of steps.
#if defined(__SIZEOF_INT128__)
// (2^64 - 1) / width rounded down: 2^64 / width rounded down, less one
// for a width that is a power of two.
inline uint64_t reciprocalOfWidth(uint32_t width)
{
    return UINT64_MAX / width;
}

// n / width rounded down, for n below 2^32 and a width at most 2^17, with
// m the width's reciprocal: m * width = 2^64 - 1 - r for some r below the
// width, so with n = q * width + t (t below the width), (n + 1) * m / 2^64
// = q + ((t + 1) - (n + 1) * (1 + r) / 2^64) / width. The part subtracted
// lies in (0, 2^49 / 2^64], so the bracket over the width lies in (0, 1)
// and the top 64 bits of (n + 1) * m are q.
inline uint32_t quotientByWidth(uint32_t nPlusOne, uint64_t reciprocal, uint32_t)
{
    __extension__ using Wide = unsigned __int128;
    return static_cast<uint32_t>((Wide{reciprocal} * nPlusOne) >> 64);
}
#else
inline uint64_t reciprocalOfWidth(uint32_t)
{
    return 0;
}

inline uint32_t quotientByWidth(uint32_t nPlusOne, uint64_t, uint32_t width)
{
    return (nPlusOne - 1) / width;
}
#endif

struct Decoder {
    CoderState state;
    BitReader reader;
    // The range is width << widthShift, widthReciprocal the width's
    // multiplier (of 1 for the empty range of a state never started, which
    // no decision reads).
    uint32_t width = state.high - state.low;
    uint64_t widthReciprocal = reciprocalOfWidth(width != 0 ? width : 1);
    int32_t widthShift = 0;
    // The last bit of the code stream, counted as reader.consumedBits
    // counts them, that a decision so far rests on: every decision comes
    // out the same whatever the bits after it are.
    uint64_t decidedBits = 0;
};

// Narrows [low, high) to the part [lower, upper) of a total.
inline void narrow(CoderState& c, uint32_t lower, uint32_t upper, uint32_t total)
{
    uint32_t range = c.high - c.low;
    c.high = c.low + range * upper / total;
    c.low = c.low + range * lower / total;
}

// narrow over the character model's total.
inline void narrowCharacter(CoderState& c, uint32_t lower, uint32_t upper, const CharModel& model)
{
    uint32_t range = c.high - c.low;
    c.high = c.low + divideByTotal(model, range * upper);
    c.low = c.low + divideByTotal(model, range * lower);
}

inline void emitBit(Encoder& e, uint32_t bit)
{
    writeBit(e.writer, bit);
    writeRun(e.writer, 1 - bit, e.state.pendingBits);
    e.state.pendingBits = 0;
}

// The encoder widens the interval in one go, as the decoder does below:
// with g = high - 1, the leading bits low and g share (of their 17) are
// sent, the first followed by the pending bits inverted, and each following
// bit position where low holds 1 and g holds 0 (the interval inside the two
// middle quarters) adds a pending bit. After those doublings low is below
// the middle: the low 16 bits of low shifted, and the width shifted as well.
inline void renormalizeEncoder(Encoder& e)
{
    CoderState& c = e.state;
    const uint32_t width = c.high - c.low;
    const uint32_t g = c.high - 1;
    constexpr int kUnusedBits = 32 - kStartBits;
    const int shared = std::min(kStartBits, std::countl_zero((c.low ^ g) << kUnusedBits));
    if (shared > 0) {
        const uint32_t sent = c.low >> (kStartBits - shared);
        emitBit(e, sent >> (shared - 1));
        writeBits(e.writer, sent, shared - 1);
    }
    const uint32_t inMiddle = ((c.low & ~g) << (shared + 1)) & (kFullRange - 1);
    const int middleBits = shared == kStartBits ? 0 : std::countl_one(inMiddle << kUnusedBits);
    c.pendingBits += middleBits;
    const int doublings = shared + middleBits;
    c.low = (c.low << doublings) & 0xFFFF;
    c.high = c.low + (width << doublings);
}

// After a narrowing, before the widening: the decision just taken holds for
// every value of the last m bits read (value's m lowest) when value with
// them all 0 is at least low and with them all 1 below high, that is while
// value >> m differs from (low - 1) >> m and from high >> m. So it rests on
// the bits up to consumedBits less the largest such m (at most the bits
// that value holds as they came).
inline void noteDecision(Decoder& d)
{
    const CoderState& c = d.state;
    const int belowLow = std::bit_width(c.value ^ (c.low - 1)) - 1;
    const int belowHigh = std::bit_width(c.value ^ c.high) - 1;
    const int free = std::min({belowLow, belowHigh, kOwnValueBits});
    d.decidedBits = std::max(d.decidedBits, d.reader.consumedBits - static_cast<uint64_t>(free));
}

// The number of leading zeros of the low kBits bits of v (kBits when all
// are 0), counted on 32 bits with a 1 below them, so that no zero needs a
// test.
template <int kBits>
inline int leadingZeros(uint32_t v)
{
    return std::countl_zero((v << (32 - kBits)) | (uint32_t{1} << (31 - kBits)));
}

// The decoder widens the interval in one go. Doubling it step by step
// (taking off the half or the quarter the interval has settled in) only
// ever changes its top bit, bit 16, between steps: after n doublings low
// is (low << n) mod 2^16 plus 0 or 2^16, the width is (high - low) << n,
// and value stands (value - low) << n plus the n bits read above low. The
// steps stop at the first n where the interval straddles the middle
// without lying inside the two middle quarters; there low is below the
// middle, so its top bit is 0. With x the low 16 bits of low and y = x +
// width - 1 (below 2^17), that n is: the number of leading bits x and y
// share as 17-bit numbers, then one more for each following bit position
// where x holds 1 and y holds 0.
inline void renormalizeDecoder(Decoder& d)
{
    noteDecision(d);
    CoderState& c = d.state;
    const uint32_t width = c.high - c.low;
    const uint32_t x = c.low & 0xFFFF;
    const uint32_t y = x + width - 1;
    const int settled = leadingZeros<17>(x ^ y);
    const int doublings = settled + leadingZeros<16>(~((x & ~y) << settled));
    d.width = width;
    d.widthReciprocal = reciprocalOfWidth(width);
    d.widthShift = doublings;
    const uint32_t low = (x << doublings) & 0xFFFF;
    c.value = low + ((c.value - c.low) << doublings) + readBits(d.reader, doublings);
    c.low = low;
    c.high = low + (width << doublings);
}

// Where value lies within the interval, scaled to a total: ((value - low
// + 1) * total - 1) / (high - low) rounded down.
inline uint32_t scaledValue(const Decoder& d, uint32_t total)
{
    const uint32_t nPlusOne = (d.state.value - d.state.low + 1) * total;
    return quotientByWidth(nPlusOne, d.widthReciprocal, d.width) >> d.widthShift;
}

[[gnu::always_inline]] inline void encodeCharacter(Encoder& e, CharModel& model, int ch)
{
    int s = model.charToSymbol[ch];
    narrowCharacter(e.state, cumulativeCount(model, s), cumulativeCount(model, s - 1), model);
    renormalizeEncoder(e);
    updateCharModel(model, s);
}

inline void encodeOffset(Encoder& e, int offset)
{
    const uint32_t* cum = kOffsetModel.offsetCum;
    narrow(e.state, cum[offset + 1], cum[offset], kOffsetTotal);
    renormalizeEncoder(e);
}

inline void finishEncoding(Encoder& e)
{
    ++e.state.pendingBits;
    emitBit(e, e.state.low < kQuarter ? 0 : 1);
    flushBits(e.writer);
}

inline void startDecoding(Decoder& d)
{
    d.state.value = (d.state.value << kStartBits) + readBits(d.reader, kStartBits);
}

[[gnu::always_inline]] inline int decodeCharacter(Decoder& d, CharModel& model)
{
    uint32_t lower;
    const int s = findSymbol(model, scaledValue(d, model.total), lower);
    narrowCharacter(d.state, lower, lower + model.symbolFreq[s], model);
    renormalizeDecoder(d);
    int ch = model.symbolToChar[s];
    updateCharModel(model, s);
    return ch;
}

inline int decodeOffset(Decoder& d)
{
    const uint32_t* cum = kOffsetModel.offsetCum;
    int offset = findOffset(scaledValue(d, kOffsetTotal));
    narrow(d.state, cum[offset + 1], cum[offset], kOffsetTotal);
    renormalizeDecoder(d);
    return offset;
}

}  // namespace quorvin::lzari
