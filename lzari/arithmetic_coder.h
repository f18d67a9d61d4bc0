// Binary arithmetic coder of 17-bit precision over the LZARI models.
//
// The interval [low, high) lives in a range of 0x20000. After every
// narrowing it is widened again: a half it has settled in is sent as a bit,
// and an interval straddling the middle inside the two middle quarters is
// put off as a pending bit, sent (inverted) once the next bit is known.
#pragma once

#include <cstdint>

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

void encodeCharacter(int ch);
void encodeOffset(int offset);
void finishEncoding();

void startDecoding();
int decodeCharacter();
int decodeOffset();

}  // namespace quorvin::lzari
