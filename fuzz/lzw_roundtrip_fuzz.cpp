// SPDX-License-Identifier: MIT
// Fuzz target: compression then expansion by the LZW codec gives back
// the input.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzRoundTrip(QUORVIN_LZW, data, size);
}
