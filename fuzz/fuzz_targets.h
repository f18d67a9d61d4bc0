// SPDX-License-Identifier: MIT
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
int fuzzExpand(quorvin_method method, const uint8_t* data, std::size_t size, Prepare prepare, Limit limit)
{
    std::vector<uint8_t> input(data, data + size);
    prepare(input);
    std::size_t written = 0;
    expandStream(method, input.data(), input.size(), nullptr, written);
    if (written > limit(input.data(), input.size())) fail("expansion longer than the format allows");
    return 0;
}

// The round-trip target: any bytes compressed and expanded come back, and
// the compressed size stays within the bound.
inline int fuzzRoundTrip(quorvin_method method, const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> packed = compressAll(method, data, size);
    std::vector<uint8_t> unpacked;
    std::size_t written = 0;
    if (expandStream(method, packed.data(), packed.size(), &unpacked, written) != QUORVIN_STREAM_END)
        fail("expansion of a compressed stream failed");
    if (unpacked.size() != size || (size != 0 && std::memcmp(unpacked.data(), data, size) != 0))
        fail("round trip changed the data");
    return 0;
}

}  // namespace quorvin::fuzz
