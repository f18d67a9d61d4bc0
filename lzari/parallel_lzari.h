// SPDX-License-Identifier: MIT
// LZARI compression from matches recorded by the parallel match finder.
#pragma once

#include "common/observer.h"
#include "lzari/item_encoder.h"
#include "lzari/lzari_codec.h"
#include "lzari/nearest_longest_rule.h"
#include "lzss/parallel_matcher.h"

namespace quorvin::lzari {

using LzariMatcher = lzss::ParallelMatcher<NearestLongestRule, kLzariMaxMatch>;
constexpr int kLzariCodingThreads = lzss::kCodingThreads<ItemEncoder>;
static_assert(kLzariCodingThreads == lzss::kStagedPassThreads, "the method table counts LZARI's coding pass as staged");

// lzariCompress with the matches of matcher instead of state's tree: the
// same bits, the same status and the same figures, on a state that
// beginCompression started from a fresh LzariState (its ring all zero).
// needInput means that matcher has no more segments to code yet.
CodecStatus lzariCompressRecorded(LzariState& state, LzariMatcher& matcher, Observer& observer);

}  // namespace quorvin::lzari
