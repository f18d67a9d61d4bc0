// SPDX-License-Identifier: MIT
// Fuzz target: expansion of arbitrary bytes by the LZW codec.
#include "lzw_limits.h"
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzExpand(QUORVIN_LZW, data, size, [](std::vector<uint8_t>&) {}, quorvin::fuzz::expansionLimit);
}
