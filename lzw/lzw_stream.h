// SPDX-License-Identifier: MIT
// The LZW codec behind the StreamCodec interface, for libquorvin's method
// table: its factories and its bound.
#pragma once

#include <cstddef>
#include <memory>

#include "common/stream_codec.h"

namespace quorvin::lzw {

// Fresh codecs, or null when memory is short. The compressor finds its
// strings on the calling thread whatever the settings.
std::unique_ptr<StreamCodec> makeLzwCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzwExpander();

// The largest LZW stream of n bytes: a code of at most 14 bits per byte, a
// reset code per 100 bytes, the last string, the end code and the three
// zero codes.
std::size_t lzwBound(std::size_t n);

}  // namespace quorvin::lzw
