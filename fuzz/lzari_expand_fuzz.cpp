// Fuzz target: expansion of arbitrary bytes by the LZARI codec. A header
// above 1 MiB is cut to its low 16 bits, so that a random header does not
// ask for gigabytes of output.
#include "lzari_limits.h"
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return quorvin::fuzz::fuzzExpand(data, size, [](std::vector<uint8_t>& input) {
        if (input.size() >= 4 && quorvin::fuzz::headerLength(input.data()) > (1u << 20)) {
            input[2] = 0;
            input[3] = 0;
        }
    }, quorvin::fuzz::expansionLimit);
}
