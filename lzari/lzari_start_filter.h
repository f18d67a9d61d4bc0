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

// The character model over a stream's first items, in the few numbers
// they change: equal to CharModel (symbols, characters, counts) as long as
// no halving occurs, which takes thousands of items. In the start state
// every frequency is 1 and symbol s holds character s - 1; each count
// raises the lowest symbol of the counted one's frequency. So the symbols
// 1..promoted have frequencies above 1 (held here, non-increasing), the
// others 1, and those others hold their start characters but for a few
// that a count moved (held here too).
struct FirstItemsModel {
    static constexpr int kMost = kStartFilterItems + 1;
    int32_t promoted;
    int32_t movedCount;
    uint32_t total;
    uint16_t freq[kMost + 1];
    int16_t chars[kMost + 1];
    int16_t movedSymbol[kMost];
    int16_t movedChar[kMost];
};

void startFirstItems(FirstItemsModel& model);
// The character of symbol s (1..kCharCount).
int characterOf(const FirstItemsModel& model, int s);
// cumulativeCount of CharModel: the frequencies of the symbols after s.
uint32_t cumulativeOf(const FirstItemsModel& model, int s);
// updateCharModel: counts symbol s, at most kMost times after the start.
void countSymbol(FirstItemsModel& model, int s);

// The test's working state, one per thread: made once, reused for every
// start.
struct LzariStartFilter {
    FirstItemsModel model;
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
