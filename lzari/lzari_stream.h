// SPDX-License-Identifier: MIT
// The LZARI codec behind the StreamCodec interface, for libquorvin's method
// table: its factories, its bound and its header's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/stream_codec.h"

namespace quorvin::lzari {

// Fresh codecs, or null when memory is short.
std::unique_ptr<StreamCodec> makeLzariCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzariExpander();

// The largest LZARI stream of n bytes: the header; a literal narrows the
// interval to no less than one of its 2^17 steps, which then takes at most
// 17 doublings; a match takes at most 34 bits for three bytes or more. Two
// bits and the padding end the stream.
std::size_t lzariBound(std::size_t n);

// The length that the header at header announces (lzari/lzari_header.h).
uint64_t announcedLength(const uint8_t* header);

}  // namespace quorvin::lzari
