// SPDX-License-Identifier: MIT
// A plain LZH expander, written from the format alone for the differential
// targets: one byte at a time, no buffering, nothing shared with the codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvin::fuzz {

struct PlainLzh {
    // Carried from one expansion to the next, as the library's ring is.
    std::array<uint8_t, 4096> ring{};

    std::vector<uint8_t> expand(const uint8_t* data, std::size_t size)
    {
        std::vector<uint8_t> out;
        for (std::size_t i = 0; i < 4078; ++i) ring[i] = ' ';
        unsigned r = 4078;
        std::size_t at = 0;
        unsigned flags = 0;
        for (;;) {
            flags >>= 1;
            if ((flags & 0x100) == 0) {
                if (at == size) return out;
                flags = data[at++] | 0xFF00u;
            }
            if (flags & 1) {
                if (at == size) return out;
                const uint8_t c = data[at++];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) % 4096;
                continue;
            }
            if (size - at < 2) return out;
            const unsigned b0 = data[at++];
            const unsigned b1 = data[at++];
            const unsigned position = b0 | (b1 & 0xF0) << 4;
            const unsigned length = (b1 & 0x0F) + 3;
            for (unsigned k = 0; k < length; ++k) {
                const uint8_t c = ring[(position + k) % 4096];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) % 4096;
            }
        }
    }
};

}  // namespace quorvin::fuzz
