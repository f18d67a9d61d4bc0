// SPDX-License-Identifier: MIT
// The LZH codec behind the StreamCodec interface, for libquorvin's method
// table: its factories and its bound.
#pragma once

#include <cstddef>
#include <memory>

#include "common/stream_codec.h"

namespace quorvin::lzss {

// Fresh codecs, or null when memory is short.
std::unique_ptr<StreamCodec> makeLzhCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzhExpander();

// The largest LZH stream of n bytes: all literals, a flag byte for every
// eight. Exact: a source without a repeat of three bytes is coded so.
std::size_t lzhBound(std::size_t n);

}  // namespace quorvin::lzss
