// Fuzz target: expansion of arbitrary bytes by the LZARI codec. Built for
// libFuzzer, a header is bounded by the input's size (64 bytes per input
// byte, and 64), so that every run is short and the fuzzer sees many
// inputs; the replay program of the saved inputs only cuts headers above
// 1 MiB, so the seeds with large headers still run long expansions.
#include "fuzz_targets.h"
#include "lzari_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzExpand(
        QUORVIN_LZARI, data, size,
        [](std::vector<uint8_t>& input) {
#ifdef QUORVIN_FUZZING
            if (input.size() >= 4) quorvin::fuzz::boundHeader(input.data(), 64 * input.size() + 64);
#else
            if (input.size() >= 4) quorvin::fuzz::boundHeader(input.data(), std::size_t{1} << 20);
#endif
        },
        quorvin::fuzz::expansionLimit);
}
