// Frequency models of the LZARI coder.
//
// CharModel is adaptive over 314 characters (256 byte values, then the match
// lengths 3..60). Characters are ranked as symbols 1..314, the most frequent
// first; symbol s owns [symbolCum[s], symbolCum[s - 1]) of the total
// symbolCum[0], so symbol 1 lies at the top. Counts are halved once the total
// reaches kMaxTotal. OffsetModel is fixed over the 4096 offsets and gives near
// offsets wider parts: offset o owns [offsetCum[o + 1], offsetCum[o]), of
// width 10000 / (o + 201).
#pragma once

#include <cstdint>

namespace quorvin::lzari {

constexpr int kCharCount = 314;
constexpr int kMatchCharBase = 253;
constexpr int kOffsetCount = 4096;
constexpr uint32_t kMaxTotal = 32767;

struct CharModel {
    uint32_t symbolFreq[kCharCount + 1];  // symbolFreq[0] = 0 is a sentinel
    uint32_t symbolCum[kCharCount + 1];
    int32_t symbolToChar[kCharCount + 1];
    int32_t charToSymbol[kCharCount];
};

constexpr uint32_t kOffsetTotal = 28568;

struct OffsetModel {
    uint32_t offsetCum[kOffsetCount + 1];
    // The offset that owns each value below the total, so that decoding an
    // offset takes one look-up instead of a search.
    uint16_t offsetOfValue[kOffsetTotal];
};

// The offset model never changes: one table, made by the compiler.
extern const OffsetModel kOffsetModel;

// The character model in its start state: character ch is symbol ch + 1,
// every frequency 1, total 314.
void initCharModel(CharModel& model);

// Counts the symbol s that was just coded: halves first when the total has
// reached kMaxTotal, moves s's character to the lowest symbol of its
// frequency, then adds one to that symbol.
void updateCharModel(CharModel& model, int s);

// The symbol s with symbolCum[s] <= x < symbolCum[s - 1].
int findSymbol(const CharModel& model, uint32_t x);

// The offset o with offsetCum[o + 1] <= x < offsetCum[o]; 0 for every x at
// or above offsetCum[1].
inline int findOffset(uint32_t x)
{
    return x < kOffsetTotal ? kOffsetModel.offsetOfValue[x] : 0;
}

}  // namespace quorvin::lzari
