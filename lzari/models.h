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

#include <bit>
#include <cstdint>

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
// frequencies of the symbols after it in its own block. Every count stays
// below 2^15 (kMaxTotal), so both are held as signed 16-bit lanes, eight to
// a register (the compiler's vector type, which every target has).
using CountLanes = int16_t __attribute__((vector_size(16)));
constexpr int kLanes = 8;
constexpr int kSymbolBlock = 2 * kLanes;
constexpr int kSymbolBlocks = (kCharCount + kSymbolBlock) / kSymbolBlock;
constexpr int kSymbolSlots = kSymbolBlocks * kSymbolBlock;
constexpr int kTailRegisters = 3;
static_assert(kTailRegisters * kLanes >= kSymbolBlocks);

struct CharModel {
    uint32_t total;
    uint64_t totalReciprocal;  // see divideByTotal
    // Lanes past the last block, and past symbol kCharCount, hold 0.
    CountLanes blockTail[kTailRegisters];
    CountLanes inBlock[kSymbolSlots / kLanes];
    uint16_t symbolFreq[kSymbolSlots];  // symbolFreq[0] = 0 is a sentinel
    int16_t symbolToChar[kCharCount + 1];
    int16_t charToSymbol[kCharCount];
};

// The sum of the frequencies of the symbols after s; the total for s = 0.
inline uint32_t cumulativeCount(const CharModel& model, int s)
{
    const auto slot = static_cast<unsigned>(s);
    const unsigned block = slot / kSymbolBlock;
    return static_cast<uint32_t>(model.blockTail[block / kLanes][block % kLanes] +
                                 model.inBlock[slot / kLanes][slot % kLanes]);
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

inline CountLanes broadcastLanes(int value)
{
    const auto v = static_cast<int16_t>(value);
    return CountLanes{v, v, v, v, v, v, v, v};
}

// The sum of the eight lanes, for lanes of 0 to 8: the two halves added as
// four lanes each, then the four summed into the top lane by one multiply.
inline int laneSum(CountLanes v)
{
    using Halves = uint64_t __attribute__((vector_size(16)));
    const auto halves = std::bit_cast<Halves>(v);
    const uint64_t quads = halves[0] + halves[1];
    return static_cast<int>((quads * 0x0001000100010001u) >> 48);
}

// Each lane's place in its register, and in the register after.
constexpr CountLanes kLanePlace{0, 1, 2, 3, 4, 5, 6, 7};
constexpr CountLanes kNextLanePlace{8, 9, 10, 11, 12, 13, 14, 15};
constexpr CountLanes kThirdLanePlace{16, 17, 18, 19, 20, 21, 22, 23};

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
// frequency, then adds one to that symbol. That adds one to the counts of
// the symbols before i in its block and to the tails of the blocks before
// its own: a few register steps with no branch. (A comparison sets a lane
// to -1 where it holds.)
inline void updateCharModel(CharModel& m, int s)
{
    if (m.total >= kMaxTotal) halveCharModel(m);
    const uint16_t freq = m.symbolFreq[s];
    int i = s;
    while (m.symbolFreq[i - 1] == freq) --i;
    const int16_t ci = m.symbolToChar[i];
    const int16_t cs = m.symbolToChar[s];
    m.symbolToChar[i] = cs;
    m.symbolToChar[s] = ci;
    m.charToSymbol[ci] = static_cast<int16_t>(s);
    m.charToSymbol[cs] = static_cast<int16_t>(i);
    m.symbolFreq[i] = static_cast<uint16_t>(freq + 1);
    ++m.total;
    m.totalReciprocal = reciprocalOf(m.total);
    const auto slot = static_cast<unsigned>(i);
    const CountLanes place = broadcastLanes(static_cast<int>(slot % kSymbolBlock));
    CountLanes* inner = m.inBlock + slot / kSymbolBlock * 2;
    inner[0] -= kLanePlace < place;
    inner[1] -= kNextLanePlace < place;
    const CountLanes block = broadcastLanes(static_cast<int>(slot / kSymbolBlock));
    m.blockTail[0] -= kLanePlace < block;
    m.blockTail[1] -= kNextLanePlace < block;
    m.blockTail[2] -= kThirdLanePlace < block;
}

// The symbol s with cumulativeCount(s) <= x < cumulativeCount(s - 1), for
// x below the total: the number of symbols, the total included, whose
// count lies above x. A block's last symbol has the block's tail as its
// count, so the blocks whose tail lies above x are those all of whose
// symbols lie above it; within the next block the symbols above x are
// counted the same way.
inline int findSymbol(const CharModel& model, uint32_t x)
{
    const CountLanes target = broadcastLanes(static_cast<int>(x));
    const CountLanes* tail = model.blockTail;
    const int block = laneSum(CountLanes{} - (tail[0] > target) - (tail[1] > target) - (tail[2] > target));
    const CountLanes inner = broadcastLanes(static_cast<int>(x) - tail[block / kLanes][block % kLanes]);
    const CountLanes* counts = model.inBlock + block * 2;
    return block * kSymbolBlock + laneSum(CountLanes{} - (counts[0] > inner) - (counts[1] > inner));
}

// The offset o with offsetCum[o + 1] <= x < offsetCum[o]; 0 for every x at
// or above offsetCum[1].
inline int findOffset(uint32_t x)
{
    return x < kOffsetTotal ? kOffsetModel.offsetOfValue[x] : 0;
}

}  // namespace quorvin::lzari
