// SPDX-License-Identifier: MIT
// Differential target: the LZH library's expansion of any bytes equals the
// plain expander's, and it prints nothing. Before each input the library
// expands 4096 literals and the plain expander's ring is set to what they
// leave (RingFiller), so that the 18 places of both rings that a match
// reaches before the call writes them hold the same 18 distinct bytes,
// none of them a space.
#include "file_library.h"
#include "plain_lzh.h"
#include "quorvin/quorvin.h"

namespace {

// 4096 literals of distinct-looking bytes.
std::vector<uint8_t> literals()
{
    std::vector<uint8_t> stream;
    for (unsigned n = 0; n < 4096; ++n) {
        if (n % 8 == 0) stream.push_back(0xFF);
        stream.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quorvin::fuzz;
    static PlainLzh plain;
    static const RingFiller filler(plain, literals());
    filler.refill(LZLZH, plain);
    const std::vector<uint8_t> input(data, data + size);
    requireSame(ScratchFiles::get().expand(LZLZH, input), plain.expand(input.data(), input.size()));
    requireConsole("");
    return 0;
}
