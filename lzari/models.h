// SPDX-License-Identifier: MIT
// Frequency models of the LZARI coder.
//
// CharModel is adaptive over 314 characters (256 byte values, then the match
// lengths 3..60). Characters are ranked as symbols 1..314, the most frequent
// first; symbol s owns [cumulativeCount(s), cumulativeCount(s - 1)) of the
// total cumulativeCount(0), the sum of the frequencies of the symbols after
// s, so symbol 1 lies at the top. Counts are halved once the total reaches
// kMaxTotal. OffsetModel is fixed over the 4096 offsets and gives near
// offsets wider parts: offset o owns [offsetCum[o + 1], offsetCum[o]), of
// width 10000 / (o + 201).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvin::lzari {

constexpr int kCharCount = 314;
constexpr int kMatchCharBase = 253;
constexpr int kOffsetCount = 4096;
constexpr uint32_t kMaxTotal = 32767;

// The symbols 0..314 (0 standing for the total) lie in blocks of
// kSymbolBlock. A symbol's cumulative count is the sum of two parts, so
// that a count takes the same few steps to find and to update for every
// symbol, not one step per symbol above it: blockTail, for each block, the
// frequencies of all blocks after it, and inBlock, for each symbol, the
// frequencies of the symbols after it in its own block.
//
// Both are held as 16-bit lanes, four to a 64-bit word (lane k in bits
// 16k..16k + 15), so that plain integer steps compare or add four at a
// time. Every count stays below 2^15 (kMaxTotal); each lane holds its count
// plus kLaneBias, whose top bit lets a subtraction compare all four lanes
// without a borrow crossing from one to the next.
constexpr int kLanesPerWord = 4;
constexpr int kSymbolBlock = 16;
constexpr int kSymbolBlocks = (kCharCount + kSymbolBlock) / kSymbolBlock;
constexpr int kSymbolSlots = kSymbolBlocks * kSymbolBlock;
constexpr int kTailWords = 5;
constexpr int kBlockWords = kSymbolBlock / kLanesPerWord;
static_assert(kTailWords * kLanesPerWord >= kSymbolBlocks);
constexpr uint64_t kLaneOnes = 0x0001000100010001u;
constexpr uint64_t kLaneTops = 0x8000800080008000u;
constexpr uint32_t kLaneBias = 0x8000;

// The frequencies whose lowest symbol the model keeps in a table; a
// higher one, which few symbols have and fewer share, is found by a walk
// down from the symbol.
constexpr int kListedFrequencies = 1024;

struct CharModel {
    uint32_t total;
    uint64_t totalReciprocal;  // see divideByTotal
    // Lanes past the last block, and past symbol kCharCount, count 0.
    uint64_t blockTail[kTailWords];
    uint64_t inBlock[kSymbolSlots / kLanesPerWord];
    uint16_t symbolFreq[kSymbolSlots];  // symbolFreq[0] = 0 is a sentinel
    int16_t symbolToChar[kCharCount + 1];
    int16_t charToSymbol[kCharCount];
    // For every frequency below kListedFrequencies that some symbol has,
    // the lowest symbol of that frequency (equal frequencies lie side by
    // side); other entries are left as they fall. Entry 0 belongs to no
    // symbol, nor does entry kListedFrequencies: they take the writes that
    // are not needed.
    int16_t lowestWithFrequency[kListedFrequencies + 1];
};

// The count in lane k of a row of words, read as the 16 bits it takes in
// memory: lane k of a word lies at its byte 2k on a little-endian machine,
// at byte 6 - 2k on a big-endian one.
inline uint32_t laneCount(const uint64_t* words, unsigned k)
{
    constexpr unsigned kFlip = std::endian::native == std::endian::little ? 0 : kLanesPerWord - 1;
    uint16_t lane;
    std::memcpy(&lane, reinterpret_cast<const unsigned char*>(words) + sizeof lane * (k ^ kFlip), sizeof lane);
    return lane & (kLaneBias - 1);
}

// The sum of the frequencies of the symbols after s; the total for s = 0.
inline uint32_t cumulativeCount(const CharModel& model, int s)
{
    const auto slot = static_cast<unsigned>(s);
    return laneCount(model.blockTail, slot / kSymbolBlock) + laneCount(model.inBlock, slot);
}

// How many lanes of the words count more than x (below 2^15): lane by lane,
// (count + 2^15) - (x + 1) keeps its top bit exactly when count > x; the
// top bits, brought down to 0 or 1 a lane, are added up across the words
// and then across the four lanes by one multiply.
template <int kWords>
inline unsigned lanesAbove(const uint64_t* words, uint32_t x)
{
    const uint64_t probe = (x + 1) * kLaneOnes;
    uint64_t sums = 0;
    for (int j = 0; j < kWords; ++j) sums += ((words[j] - probe) & kLaneTops) >> 15;
    return static_cast<unsigned>((sums * kLaneOnes) >> 48);
}

// kLaneFill[kFillZero + c], for any c: a word with 1 in each lane below c.
constexpr int kFillZero = kTailWords * kLanesPerWord;
struct LaneFill {
    uint64_t words[2 * kFillZero + 1];
};
constexpr LaneFill makeLaneFill()
{
    LaneFill fill{};
    for (int c = -kFillZero; c <= kFillZero; ++c)
        for (int k = 0; k < kLanesPerWord && k < c; ++k) fill.words[kFillZero + c] |= uint64_t{1} << (16 * k);
    return fill;
}
constexpr LaneFill kLaneFill = makeLaneFill();

// Adds one to lanes 0..n-1 of a row of words.
template <int kWords>
inline void addBelow(uint64_t* words, int n)
{
    const uint64_t* fill = kLaneFill.words + kFillZero + n;
    for (int j = 0; j < kWords; ++j) words[j] += fill[-kLanesPerWord * j];
}

#if defined(__SIZEOF_INT128__)
__extension__ using WideProduct = unsigned __int128;

// 2^64 / total rounded up, for divideByTotal.
inline uint64_t reciprocalOf(uint32_t total)
{
    return UINT64_MAX / total + 1;
}

// n / model.total rounded down, as a multiplication: with m = 2^64 / d
// rounded up, the top 64 bits of m * n are n / d for every 32-bit n and d.
// The reciprocal is taken when the total changes, away from the coder's
// chain of steps.
inline uint32_t divideByTotal(const CharModel& model, uint32_t n)
{
    return static_cast<uint32_t>((WideProduct{model.totalReciprocal} * n) >> 64);
}
#else
inline uint64_t reciprocalOf(uint32_t)
{
    return 0;
}

inline uint32_t divideByTotal(const CharModel& model, uint32_t n)
{
    return n / model.total;
}
#endif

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

// Halves every frequency, rounding up so that none becomes 0 (the empty
// slots stay 0); the order of the symbols is unchanged.
void halveCharModel(CharModel& model);

// Counts the symbol s that was just coded: halves first when the total has
// reached kMaxTotal, moves s's character to the lowest symbol i of its
// frequency f (listed, or found by a walk), then adds one to that symbol.
// i becomes the highest symbol of frequency f + 1, and the lowest one when
// no symbol before it had f + 1; i + 1 the lowest of frequency f, if it
// has f. The count adds one to the counts of the symbols before i in its
// block and to the tails of the blocks before its own, a word of four
// lanes at a time.
inline void updateCharModel(CharModel& m, int s)
{
    if (m.total >= kMaxTotal) halveCharModel(m);
    const int f = m.symbolFreq[s];
    int i = f < kListedFrequencies ? m.lowestWithFrequency[f] : s;
    while (m.symbolFreq[i - 1] == f) --i;
    const int above = std::min(f + 1, kListedFrequencies);
    m.lowestWithFrequency[m.symbolFreq[i - 1] == f + 1 ? 0 : above] = static_cast<int16_t>(i);
    m.lowestWithFrequency[std::min(f, kListedFrequencies)] = static_cast<int16_t>(i + 1);
    const int16_t ci = m.symbolToChar[i];
    const int16_t cs = m.symbolToChar[s];
    m.symbolToChar[i] = cs;
    m.symbolToChar[s] = ci;
    m.charToSymbol[ci] = static_cast<int16_t>(s);
    m.charToSymbol[cs] = static_cast<int16_t>(i);
    ++m.symbolFreq[i];
    ++m.total;
    m.totalReciprocal = reciprocalOf(m.total);
    const int block = i / kSymbolBlock;
    addBelow<kBlockWords>(m.inBlock + block * kBlockWords, i % kSymbolBlock);
    addBelow<kTailWords>(m.blockTail, block);
}

// The symbol s with cumulativeCount(s) <= x < cumulativeCount(s - 1), for
// x below the total, with count set to cumulativeCount(s): the number of
// symbols, the total included, whose count lies above x. A block's last
// symbol has the block's tail as its count, so the blocks whose tail lies
// above x are those all of whose symbols lie above it; within the next
// block the symbols above x are counted the same way.
inline int findSymbol(const CharModel& model, uint32_t x, uint32_t& count)
{
    const unsigned block = lanesAbove<kTailWords>(model.blockTail, x);
    const uint32_t tail = laneCount(model.blockTail, block);
    const uint64_t* words = model.inBlock + block * kBlockWords;
    const unsigned inner = lanesAbove<kBlockWords>(words, x - tail);
    count = tail + laneCount(words, inner);
    return static_cast<int>(block * kSymbolBlock + inner);
}

inline int findSymbol(const CharModel& model, uint32_t x)
{
    uint32_t count;
    return findSymbol(model, x, count);
}

// The offset o with offsetCum[o + 1] <= x < offsetCum[o]; 0 for every x at
// or above offsetCum[1].
inline int findOffset(uint32_t x)
{
    return x < kOffsetTotal ? kOffsetModel.offsetOfValue[x] : 0;
}

}  // namespace quorvin::lzari
