// SPDX-License-Identifier: MIT
// The bound of an LZH expansion, for the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvin::fuzz {

// Every item consumes at least one input byte and yields at most 18 bytes
// for two, so nine bytes per input byte at most.
inline std::size_t expansionLimit(const uint8_t*, std::size_t size)
{
    return size * 9;
}

}  // namespace quorvin::fuzz
