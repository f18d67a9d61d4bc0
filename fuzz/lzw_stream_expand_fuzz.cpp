// SPDX-License-Identifier: MIT
// Fuzz target: the LZW streaming decoder on arbitrary bytes, its input and
// output cut where the fuzzer chooses, against the one-shot expansion.
#include "lzw_limits.h"
#include "stream_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzStreamExpand(QUORVIN_LZW, data, size, [](std::vector<uint8_t>&) {},
                                           quorvin::fuzz::expansionLimit);
}
