// SPDX-License-Identifier: MIT
// Differential target: the LZARI library's expansion of any stream of four
// bytes or more (shorter ones end the process) equals the plain
// expander's, its header bounded by boundFuzzedHeader, and it prints the
// same progress and closing lines. Before each input the library expands
// its own compression of 4096 bytes and the plain expander's ring is set
// to what that leaves (RingFiller), so that the 60 places of both rings
// that an offset reaches before the call writes them hold the same 60
// distinct bytes, none of them a space.
#include "file_library.h"
#include "lzari_limits.h"
#include "plain_lzari.h"
#include "quorvin/quorvin.h"

namespace {

using namespace quorvin::fuzz;

// The library's compression of 4096 bytes, the plain expander having
// expanded it to them.
RingFiller<PlainLzari> compressedBytes(PlainLzari& plain)
{
    std::vector<uint8_t> source(4096);
    for (std::size_t n = 0; n < source.size(); ++n) source[n] = static_cast<uint8_t>(n * 151 + 89);
    RingFiller<PlainLzari> filler(plain, ScratchFiles::get().run(LZLZARI, kModeCompress, source));
    if (filler.expanded != source) fail("the plain expander misreads the library's stream");
    return filler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    static PlainLzari plain;
    static const RingFiller<PlainLzari> filler = compressedBytes(plain);
    filler.refill(LZLZARI, plain);
    std::vector<uint8_t> input(data, data + size);
    boundFuzzedHeader(input);
    requireSame(ScratchFiles::get().expand(LZLZARI, input), plain.expand(input.data(), input.size()));
    requireConsole(plain.console);
    return 0;
}
