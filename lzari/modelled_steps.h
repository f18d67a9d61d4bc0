// SPDX-License-Identifier: MIT
// LZARI's coding steps with the character model taken apart from the
// coder. The model depends on the characters alone, never on the coder's
// registers, so that the thread that decides the steps can also find each
// character's part and count it; the coder then only narrows and widens.
#pragma once

#include <cstdint>

#include "lzari/arithmetic_coder.h"
#include "lzari/models.h"
#include "lzss/parallel_matcher.h"

namespace quorvin::lzari {

// A step as the coder takes it, in 64 bits: the character's part [lower,
// upper) of total (15 bits each), the offset of a match (12 bits) and the
// step's length in bytes (1 for a literal).
struct ModelledSteps {
    static constexpr int kTotalShift = 30;
    static constexpr int kOffsetShift = 45;
    static constexpr int kLengthShift = 57;
    static constexpr uint64_t kCountMask = 0x7FFF;

    CharModel model;

    ModelledSteps() { initCharModel(model); }

    // Counts the step's character, as encodeCharacter does, and packs its
    // part before the count.
    uint64_t operator()(lzss::CodingStep step)
    {
        const uint64_t length = step >> 16;
        const bool literal = length == 1;
        const int ch = literal ? static_cast<int>(step & 0xFF) : kMatchCharBase + static_cast<int>(length);
        const uint64_t offset = literal ? 0 : (step & 0xFFFF) - 1;
        const int s = model.charToSymbol[ch];
        const uint64_t part = cumulativeCount(model, s) | uint64_t{cumulativeCount(model, s - 1)} << 15 |
                              uint64_t{model.total} << kTotalShift;
        updateCharModel(model, s);
        return part | offset << kOffsetShift | length << kLengthShift;
    }

    static uint64_t length(uint64_t step) { return step >> kLengthShift; }

    template <typename Coder>
    static void code(Coder& coder, uint64_t step)
    {
        Encoder& e = coder.encoder;
        narrow(e.state, static_cast<uint32_t>(step & kCountMask), static_cast<uint32_t>(step >> 15 & kCountMask),
               static_cast<uint32_t>(step >> kTotalShift & kCountMask));
        renormalizeEncoder(e);
        if (length(step) != 1) encodeOffset(e, static_cast<int>(step >> kOffsetShift & 0xFFF));
    }
};

}  // namespace quorvin::lzari
