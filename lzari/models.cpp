// SPDX-License-Identifier: MIT
// Frequency models of the LZARI coder.
#include "lzari/models.h"

#include <algorithm>

namespace quorvin::lzari {

namespace {

// Offset o owns a part of width 10000 / (o + 201), the nearest the widest.
constexpr OffsetModel makeOffsetModel()
{
    OffsetModel o{};
    o.offsetCum[kOffsetCount] = 0;
    for (uint32_t i = kOffsetCount; i >= 1; --i) o.offsetCum[i - 1] = o.offsetCum[i] + 10000 / (i + 200);
    for (int offset = 0; offset < kOffsetCount; ++offset)
        for (uint32_t x = o.offsetCum[offset + 1]; x < o.offsetCum[offset]; ++x)
            o.offsetOfValue[x] = static_cast<uint16_t>(offset);
    return o;
}

}  // namespace

constexpr OffsetModel kOffsetModel = makeOffsetModel();
static_assert(kOffsetModel.offsetCum[0] == kOffsetTotal);

namespace {

// Puts count into lane k of a row of words.
void setLane(uint64_t* words, int k, uint32_t count)
{
    const int shift = 16 * (k % kLanesPerWord);
    uint64_t& word = words[k / kLanesPerWord];
    word = (word & ~(uint64_t{0xFFFF} << shift)) | (uint64_t{kLaneBias + count} << shift);
}

// Sets every cumulative count, the total and the lowest symbol of each
// frequency from the frequencies.
void sumFrequencies(CharModel& model)
{
    for (int b = 0; b < kTailWords * kLanesPerWord; ++b) setLane(model.blockTail, b, 0);
    uint32_t tail = 0;
    for (int b = kSymbolBlocks - 1; b >= 0; --b) {
        setLane(model.blockTail, b, tail);
        uint32_t inner = 0;
        for (int s = (b + 1) * kSymbolBlock - 1; s >= b * kSymbolBlock; --s) {
            setLane(model.inBlock, s, inner);
            inner += model.symbolFreq[s];
        }
        tail += inner;
    }
    model.total = tail;
    for (int s = kCharCount; s >= 1; --s)
        model.lowestWithFrequency[std::min<int>(model.symbolFreq[s], kListedFrequencies)] = static_cast<int16_t>(s);
    model.totalReciprocal = reciprocalOf(model.total);
}

}  // namespace

void halveCharModel(CharModel& model)
{
    for (uint16_t& freq : model.symbolFreq) freq = static_cast<uint16_t>((freq + 1) >> 1);
    sumFrequencies(model);
}

void initCharModel(CharModel& model)
{
    for (uint16_t& freq : model.symbolFreq) freq = 0;
    for (int s = 1; s <= kCharCount; ++s) {
        model.charToSymbol[s - 1] = static_cast<int16_t>(s);
        model.symbolToChar[s] = static_cast<int16_t>(s - 1);
        model.symbolFreq[s] = 1;
    }
    model.symbolToChar[0] = 0;
    sumFrequencies(model);
}

}  // namespace quorvin::lzari
