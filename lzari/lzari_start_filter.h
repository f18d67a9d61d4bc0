// SPDX-License-Identifier: MIT
// Whether an LZARI stream that the compressor wrote can start at a byte:
// the stream scanner's fast test before it tries the proof.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzari/lzari_codec.h"
#include "lzari/models.h"
#include "lzss/match_rules.h"

namespace quorvin::lzari {

// The items the test decodes at most.
constexpr int kStartFilterItems = 64;

// The test's working state, one per thread: made once, reused for every
// start. The character model is copied from its start state for each
// start; the items decoded never reach its halving.
struct LzariStartFilter {
    CharModel startModel;
    CharModel model;
    lzss::MatchRules<kLzariMaxMatch> rules;
};

void initLzariStartFilter(LzariStartFilter& filter);

// Whether bytes[0..size) can start an LZARI stream that the compressor
// writes, whose header announces at most mostLength bytes. Never false for
// such a stream: it rejects an empty or too long header, a match that
// passes the header's length, a match from a position the tree does not
// hold, a literal or a short match where a longer match exists, and a
// stream whose first items need more bits than bytes holds.
bool lzariMayStart(LzariStartFilter& filter, const uint8_t* bytes, std::size_t size, uint64_t mostLength);

}  // namespace quorvin::lzari
