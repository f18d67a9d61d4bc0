// SPDX-License-Identifier: MIT
// Whether an LZH stream that the compressor wrote can start at a byte: the
// stream scanner's fast test before it tries the proof.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzss/lzss_codec.h"
#include "lzss/match_rules.h"

namespace quorvin::lzss {

// The test's working state, one per thread: made once, reused for every
// start.
struct LzhStartFilter {
    MatchRules<kLzhMaxMatch> rules;
};

void initLzhStartFilter(LzhStartFilter& filter);

// Whether bytes[0..size) can start an LZH stream of at least least bytes
// that the compressor writes for its expansion. Never false for such a
// stream: it rejects only on a rule that every such stream keeps (a match
// whose position the tree does not hold, a literal or a short match where a
// longer match exists) and that bounds every stream from here to fewer than
// least bytes. Looks at the first least + 48 bytes.
bool lzhMayStart(LzhStartFilter& filter, const uint8_t* bytes, std::size_t size, std::size_t least);

}  // namespace quorvin::lzss
