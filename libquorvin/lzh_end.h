// SPDX-License-Identifier: MIT
// The end of an LZH stream followed by padding, by proof.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvin::api {

// An LZH stream has no end mark, but its compressor is deterministic. When
// src ends in a run of one byte value, 0x00 or 0xFF, and does not re-encode
// to itself as a whole, while a prefix of it does and is followed only by
// that run, the stream ends at the shortest such prefix (one that ends at
// most kRunReach bytes into the run): its size. size otherwise.
uint64_t lzhProvenEnd(const uint8_t* src, std::size_t size);

// How far into the final run a proven end may lie.
constexpr std::size_t kRunReach = 512;

}  // namespace quorvin::api
