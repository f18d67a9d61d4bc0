// SPDX-License-Identifier: MIT
// The bound of an LZARI expansion and its header, for the fuzz targets.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace quorvin::fuzz {

inline uint32_t headerLength(const uint8_t* data)
{
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

// Cuts a header above bound down to a length below it.
inline void boundHeader(uint8_t* data, std::size_t bound)
{
    const uint32_t length = headerLength(data);
    if (length <= bound) return;
    const auto cut = static_cast<uint32_t>(length % (bound + 1));
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(cut >> (8 * i));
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
    if (input.size() < 4) return;
    static const bool large = std::getenv("QUORVIN_FUZZ_LARGE_HEADERS") != nullptr;
    boundHeader(input.data(), large ? std::size_t{1} << 20 : 64 * input.size() + 64);
}

// The header's length, and at most 59 bytes more from the last match.
inline std::size_t expansionLimit(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    uint32_t length = headerLength(data);
    return length == 0 ? 0 : std::size_t{length} + 59;
}

}  // namespace quorvin::fuzz
