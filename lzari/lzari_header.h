// SPDX-License-Identifier: MIT
// The LZARI stream's header: the expanded length in 4 bytes, least
// significant first. Everything that reads or writes it comes here.
#pragma once

#include <cstdint>

namespace quorvin::lzari {

constexpr int kHeaderSize = 4;
// The longest source the header can announce.
constexpr uint64_t kLargestLength = 0xFFFFFFFF;

// The length that the kHeaderSize bytes at header announce.
constexpr uint32_t readHeader(const uint8_t* header)
{
    uint32_t length = 0;
    for (int i = kHeaderSize - 1; i >= 0; --i) length = (length << 8) | header[i];
    return length;
}

// Writes the header of length into the kHeaderSize bytes at header.
constexpr void writeHeader(uint8_t* header, uint32_t length)
{
    for (int i = 0; i < kHeaderSize; ++i) header[i] = static_cast<uint8_t>(length >> (8 * i));
}

}  // namespace quorvin::lzari
