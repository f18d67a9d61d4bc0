// SPDX-License-Identifier: MIT
// Fuzz target: expansion of arbitrary bytes by the LZARI codec, its header
// bounded by boundFuzzedHeader.
#include "fuzz_targets.h"
#include "lzari_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzExpand(QUORVIN_LZARI, data, size, quorvin::fuzz::boundFuzzedHeader,
                                     quorvin::fuzz::expansionLimit);
}
