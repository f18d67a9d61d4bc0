// SPDX-License-Identifier: MIT
// Counters of one codec run.
#pragma once

#include <cstdint>

namespace quorvin {

// Bytes taken and written by a run; both wrap modulo 2^32, as the figures
// the libraries print do.
struct RunStats {
    uint32_t bytesIn;
    uint32_t bytesOut;
};

}  // namespace quorvin
