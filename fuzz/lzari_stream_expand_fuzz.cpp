// SPDX-License-Identifier: MIT
// Fuzz target: the LZARI streaming decoder on arbitrary bytes, its input
// and output cut where the fuzzer chooses, against the one-shot expansion.
// The header is bounded as in the expander target.
#include "lzari_limits.h"
#include "stream_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzStreamExpand(QUORVIN_LZARI, data, size, quorvin::fuzz::boundFuzzedHeader,
                                           quorvin::fuzz::expansionLimit);
}
