// SPDX-License-Identifier: MIT
// The bound of an LZARI expansion and its header, for the fuzz targets.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "lzari/lzari_header.h"

namespace quorvin::fuzz {

using lzari::kHeaderSize;

// Cuts a header above bound down to a length below it.
inline void boundHeader(uint8_t* data, std::size_t bound)
{
    const uint32_t length = lzari::readHeader(data);
    if (length <= bound) return;
    lzari::writeHeader(data, static_cast<uint32_t>(length % (bound + 1)));
}

// The bound of the targets' headers: 64 bytes per input byte, and 64, so
// that every run is short and the fuzzer sees many inputs. With
// QUORVIN_FUZZ_LARGE_HEADERS set in the environment, as CTest sets it for
// the replays of the LZARI expander corpora, headers are cut above 1 MiB
// only, so that seeds with large headers (corpus/lzari_expand_large) run
// long expansions. The differential target's replay runs without it, so
// that a saved finding replays with the header the fuzzer used.
inline void boundFuzzedHeader(std::vector<uint8_t>& input)
{
    if (input.size() < kHeaderSize) return;
    static const bool large = std::getenv("QUORVIN_FUZZ_LARGE_HEADERS") != nullptr;
    boundHeader(input.data(), large ? std::size_t{1} << 20 : 64 * input.size() + 64);
}

// The header's length, and at most 59 bytes more from the last match.
inline std::size_t expansionLimit(const uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize) return 0;
    const uint32_t length = lzari::readHeader(data);
    return length == 0 ? 0 : std::size_t{length} + 59;
}

}  // namespace quorvin::fuzz
