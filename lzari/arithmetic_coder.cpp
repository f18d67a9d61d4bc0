// Binary arithmetic coder of the LZARI library.
#include "arithmetic_coder.h"

#include "bit_io.h"
#include "models.h"

namespace quorvin::lzari {

CoderState coder;
BitWriter bitWriter;
BitReader bitReader;

namespace {

// Narrows [low, high) to the part [lower, upper) of a total.
inline void narrow(uint32_t lower, uint32_t upper, uint32_t total)
{
    uint32_t range = coder.high - coder.low;
    coder.high = coder.low + range * upper / total;
    coder.low = coder.low + range * lower / total;
}

inline void emitBit(uint32_t bit)
{
    writeBit(bit);
    for (; coder.pendingBits > 0; --coder.pendingBits) writeBit(1 - bit);
}

void renormalizeEncoder()
{
    for (;;) {
        if (coder.high <= kHalf) {
            emitBit(0);
        } else if (coder.low >= kHalf) {
            emitBit(1);
            coder.low -= kHalf;
            coder.high -= kHalf;
        } else if (coder.low >= kQuarter && coder.high <= kThreeQuarters) {
            ++coder.pendingBits;
            coder.low -= kQuarter;
            coder.high -= kQuarter;
        } else {
            return;
        }
        coder.low <<= 1;
        coder.high <<= 1;
    }
}

// The decoder tests the upper half first; the lower half is its fall-through.
void renormalizeDecoder()
{
    for (;;) {
        if (coder.low >= kHalf) {
            coder.value -= kHalf;
            coder.low -= kHalf;
            coder.high -= kHalf;
        } else if (coder.low >= kQuarter && coder.high <= kThreeQuarters) {
            coder.value -= kQuarter;
            coder.low -= kQuarter;
            coder.high -= kQuarter;
        } else if (coder.high > kHalf) {
            return;
        }
        coder.low <<= 1;
        coder.high <<= 1;
        coder.value = (coder.value << 1) + readBit();
    }
}

// Where value lies within the interval, scaled to a total.
inline uint32_t scaledValue(uint32_t total)
{
    uint32_t range = coder.high - coder.low;
    return ((coder.value - coder.low + 1) * total - 1) / range;
}

}  // namespace

void resetCoder()
{
    coder = CoderState{0, kFullRange, 0, 0};
    bitWriter.bitWriterFirstUse = true;
    bitReader.bitReaderFirstUse = true;
}

void encodeCharacter(int ch)
{
    int s = charModel.charToSymbol[ch];
    narrow(charModel.symbolCum[s], charModel.symbolCum[s - 1], charModel.symbolCum[0]);
    renormalizeEncoder();
    updateCharModel(s);
}

void encodeOffset(int offset)
{
    const uint32_t* cum = offsetModel.offsetCum;
    narrow(cum[offset + 1], cum[offset], cum[0]);
    renormalizeEncoder();
}

void finishEncoding()
{
    ++coder.pendingBits;
    emitBit(coder.low < kQuarter ? 0 : 1);
    flushBits();
}

void startDecoding()
{
    for (int i = 0; i < kStartBits; ++i) coder.value = (coder.value << 1) + readBit();
}

int decodeCharacter()
{
    int s = findSymbol(scaledValue(charModel.symbolCum[0]));
    narrow(charModel.symbolCum[s], charModel.symbolCum[s - 1], charModel.symbolCum[0]);
    renormalizeDecoder();
    int ch = charModel.symbolToChar[s];
    updateCharModel(s);
    return ch;
}

int decodeOffset()
{
    const uint32_t* cum = offsetModel.offsetCum;
    int offset = findOffset(scaledValue(cum[0]));
    narrow(cum[offset + 1], cum[offset], cum[0]);
    renormalizeDecoder();
    return offset;
}

}  // namespace quorvin::lzari
