// The two kinds of fuzz target.
#pragma once

#include <cstring>
#include <vector>

#include "fuzz_harness.h"

namespace quorvin::fuzz {

// The expander target: any bytes in; the expansion must end, stay in
// bounds and write no more than the format allows for that input.
// prepare may adjust the input first; limit(data, size) is the most that
// the format lets the input expand to.
template <typename Prepare, typename Limit>
int fuzzExpand(const uint8_t* data, std::size_t size, Prepare prepare, Limit limit)
{
    silenceStdout();
    std::vector<uint8_t> input(data, data + size);
    prepare(input);
    std::size_t written = 0;
    convert(input.data(), input.size(), 0, nullptr, &written);
    if (written > limit(input.data(), input.size())) fail("expansion longer than the format allows");
    return 0;
}

// The round-trip target: any bytes compressed and expanded come back.
inline int fuzzRoundTrip(const uint8_t* data, std::size_t size)
{
    silenceStdout();
    std::vector<uint8_t> packed;
    if (!convert(data, size, 1, &packed, nullptr)) fail("compression ended fatally");
    std::vector<uint8_t> unpacked;
    if (!convert(packed.data(), packed.size(), 0, &unpacked, nullptr)) fail("expansion ended fatally");
    if (unpacked.size() != size || (size != 0 && std::memcmp(unpacked.data(), data, size) != 0))
        fail("round trip changed the data");
    return 0;
}

}  // namespace quorvin::fuzz
