// SPDX-License-Identifier: MIT
// LZSS codec of the LZH library: flag-byte groups of literals and matches.
#pragma once

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "common/run_stats.h"
#include "lzss/match_driver.h"
#include "lzss/match_tree.h"

namespace quorvin::lzss {

constexpr int kLzhMaxMatch = 18;
// The longest group: a flag byte and eight matches.
constexpr int kGroupCapacity = 17;

// The group being collected: its flag byte first, then its items.
struct GroupBuffer {
    uint8_t bytes[kGroupCapacity];
    uint8_t flagMask;
    int32_t length;
};

// Everything an LZH run keeps. The tree and its ring carry over from one run
// to the next; the rest is set up again by beginCompression and
// beginExpansion.
struct LzhState {
    MatchTree<kLzhMaxMatch> tree;
    RunStats runStats;
    MatchRun run;
    GroupBuffer group;
    bool hadInput;
    // The expander's position: ring position and the flags of the group
    // (as they stand before the next item).
    int32_t expandPosition;
    uint32_t flagRegister;
    OutputBlock output;
};

// The start of a compression or expansion run on state.
void beginCompression(LzhState& state);
void beginExpansion(LzhState& state);

// Compresses what the window holds, as far as it can serve whole steps,
// into state.output; progress goes to observer. finished once the input
// has ended and is all coded: state.hadInput then tells whether there was
// any, and runStats holds the figures.
CodecStatus lzssCompress(LzhState& state, InputWindow& in, Observer& observer);

// Expands what the window holds into state.output; finished once the input
// has ended and is used up. Any byte sequence is accepted.
CodecStatus lzssExpand(LzhState& state, InputWindow& in);

}  // namespace quorvin::lzss
