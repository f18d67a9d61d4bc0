// The bound of an LZARI expansion and its header, for the fuzz targets.
#pragma once

#include <cstdint>
#include <cstddef>

namespace quorvin::fuzz {

inline uint32_t headerLength(const uint8_t* data)
{
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

// The header's length, and at most 59 bytes more from the last match.
inline std::size_t expansionLimit(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    uint32_t length = headerLength(data);
    return length == 0 ? 0 : std::size_t{length} + 59;
}

}  // namespace quorvin::fuzz
