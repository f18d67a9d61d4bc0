// SPDX-License-Identifier: MIT
// LZH compression from matches recorded by the parallel match finder.
#pragma once

#include "common/observer.h"
#include "lzss/group_writer.h"
#include "lzss/lzss_codec.h"
#include "lzss/parallel_matcher.h"

namespace quorvin::lzss {

using LzhMatcher = ParallelMatcher<FirstLongestRule, kLzhMaxMatch>;
constexpr int kLzhCodingThreads = kCodingThreads<GroupWriter>;
static_assert(kLzhCodingThreads == kPlainPassThreads, "the method table counts LZH's coding pass as plain");

// lzssCompress with the matches of matcher instead of state's tree: the
// same groups, the same status and the same figures, on a state that
// beginCompression started from a fresh LzhState (its ring all zero).
// needInput means that matcher has no more segments to code yet.
CodecStatus lzssCompressRecorded(LzhState& state, LzhMatcher& matcher, Observer& observer);

}  // namespace quorvin::lzss
