// Binary arithmetic coder of 17-bit precision over the LZARI models.
//
// The interval [low, high) lives in a range of 0x20000. After every
// narrowing it is widened again: a half it has settled in is sent as a bit,
// and an interval straddling the middle inside the two middle quarters is
// put off as a pending bit, sent (inverted) once the next bit is known.
//
// The registers live in the static CoderState between runs. A run takes a
// local Encoder or Decoder from beginEncoding or beginDecoding, codes
// through it, and stores it back with endEncoding or endDecoding; the
// coding functions are inline so that the registers stay in the machine's.
#pragma once

#include <cstdint>

#include "bit_io.h"
#include "models.h"

namespace quorvin::lzari {

constexpr uint32_t kQuarter = 0x8000;
constexpr uint32_t kHalf = 0x10000;
constexpr uint32_t kThreeQuarters = 0x18000;
constexpr uint32_t kFullRange = 0x20000;
constexpr int kStartBits = 17;

struct CoderState {
    uint32_t low;
    uint32_t high;
    uint32_t value;
    int32_t pendingBits;
};

extern CoderState coder;

// The per-call reset: the interval, the decoder value, the pending bits, and
// the bit writer and reader, so that the call starts new bytes.
void resetCoder();

struct Encoder {
    CoderState state;
    BitWriter writer;
};

struct Decoder {
    CoderState state;
    BitReader reader;
};

inline Encoder beginEncoding()
{
    return {coder, bitWriter};
}

inline void endEncoding(const Encoder& e)
{
    coder = e.state;
    bitWriter = e.writer;
}

inline Decoder beginDecoding()
{
    return {coder, bitReader};
}

inline void endDecoding(const Decoder& d)
{
    coder = d.state;
    bitReader = d.reader;
}

// Narrows [low, high) to the part [lower, upper) of a total.
inline void narrow(CoderState& c, uint32_t lower, uint32_t upper, uint32_t total)
{
    uint32_t range = c.high - c.low;
    c.high = c.low + range * upper / total;
    c.low = c.low + range * lower / total;
}

inline void emitBit(Encoder& e, uint32_t bit)
{
    writeBit(e.writer, bit);
    for (; e.state.pendingBits > 0; --e.state.pendingBits) writeBit(e.writer, 1 - bit);
}

inline void renormalizeEncoder(Encoder& e)
{
    CoderState& c = e.state;
    for (;;) {
        if (c.high <= kHalf) {
            emitBit(e, 0);
        } else if (c.low >= kHalf) {
            emitBit(e, 1);
            c.low -= kHalf;
            c.high -= kHalf;
        } else if (c.low >= kQuarter && c.high <= kThreeQuarters) {
            ++c.pendingBits;
            c.low -= kQuarter;
            c.high -= kQuarter;
        } else {
            return;
        }
        c.low <<= 1;
        c.high <<= 1;
    }
}

// The decoder tests the upper half first; the lower half is its
// fall-through. Each round picks what to subtract without a branch (the
// half, a quarter or nothing), which leaves one branch a round to predict.
inline void renormalizeDecoder(Decoder& d)
{
    CoderState& c = d.state;
    for (;;) {
        const bool upper = c.low >= kHalf;
        const bool middle = c.low >= kQuarter && c.high <= kThreeQuarters;
        if (!upper && !middle && c.high > kHalf) return;
        const uint32_t cut = upper ? kHalf : middle ? kQuarter : 0;
        c.value -= cut;
        c.low -= cut;
        c.high -= cut;
        c.low <<= 1;
        c.high <<= 1;
        c.value = (c.value << 1) + readBit(d.reader);
    }
}

// Where value lies within the interval, scaled to a total.
inline uint32_t scaledValue(const CoderState& c, uint32_t total)
{
    uint32_t range = c.high - c.low;
    return ((c.value - c.low + 1) * total - 1) / range;
}

inline void encodeCharacter(Encoder& e, int ch)
{
    int s = charModel.charToSymbol[ch];
    narrow(e.state, charModel.symbolCum[s], charModel.symbolCum[s - 1], charModel.symbolCum[0]);
    renormalizeEncoder(e);
    updateCharModel(s);
}

inline void encodeOffset(Encoder& e, int offset)
{
    const uint32_t* cum = offsetModel.offsetCum;
    narrow(e.state, cum[offset + 1], cum[offset], cum[0]);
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
    for (int i = 0; i < kStartBits; ++i) d.state.value = (d.state.value << 1) + readBit(d.reader);
}

inline int decodeCharacter(Decoder& d)
{
    int s = findSymbol(scaledValue(d.state, charModel.symbolCum[0]));
    narrow(d.state, charModel.symbolCum[s], charModel.symbolCum[s - 1], charModel.symbolCum[0]);
    renormalizeDecoder(d);
    int ch = charModel.symbolToChar[s];
    updateCharModel(s);
    return ch;
}

inline int decodeOffset(Decoder& d)
{
    const uint32_t* cum = offsetModel.offsetCum;
    int offset = findOffset(scaledValue(d.state, cum[0]));
    narrow(d.state, cum[offset + 1], cum[offset], cum[0]);
    renormalizeDecoder(d);
    return offset;
}

}  // namespace quorvin::lzari
