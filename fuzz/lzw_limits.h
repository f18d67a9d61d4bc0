// SPDX-License-Identifier: MIT
// The bound of an LZW expansion, for the fuzz targets.
#pragma once

#include "lzw/string_table.h"

namespace quorvin::fuzz {

// Every code takes at least 9 input bits and stands for at most 4000 bytes.
inline std::size_t expansionLimit(const uint8_t*, std::size_t size)
{
    return (size * 8 / 9 + 1) * lzw::kDecodeStackSize;
}

}  // namespace quorvin::fuzz
