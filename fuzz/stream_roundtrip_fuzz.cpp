// SPDX-License-Identifier: MIT
// Fuzz target: the streaming encoder of each method, its input and output
// cut where the fuzzer chooses, against the one-shot compression.
#include "stream_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzStreamRoundTrip(data, size);
}
