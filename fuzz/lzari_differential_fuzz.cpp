// Differential target: the LZARI library's expansion of any stream of four
// bytes or more (shorter ones end the process) equals the plain
// expander's, its header bounded by boundFuzzedHeader, and it prints the
// same progress and closing lines. Both first expand the library's
// compression of 4096 bytes, so that the 60 places of their rings that an
// offset reaches before the call writes them hold the same 60 distinct
// bytes, none of them a space.
#include "file_library.h"
#include "lzari_limits.h"
#include "plain_lzari.h"
#include "quorvin/quorvin.h"

namespace {

using namespace quorvin::fuzz;

std::vector<uint8_t> ringFiller(PlainLzari& plain)
{
    std::vector<uint8_t> source(4096);
    for (std::size_t n = 0; n < source.size(); ++n) source[n] = static_cast<uint8_t>(n * 151 + 89);
    std::vector<uint8_t> stream = ScratchFiles::get().run(LZLZARI, kModeCompress, source);
    if (plain.expand(stream.data(), stream.size()) != source) fail("the plain expander misreads the library's stream");
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    static PlainLzari plain;
    static const std::vector<uint8_t> filler = ringFiller(plain);
    ScratchFiles& files = ScratchFiles::get();
    requireSame(files.expand(LZLZARI, filler), plain.expand(filler.data(), filler.size()));
    std::vector<uint8_t> input(data, data + size);
    boundFuzzedHeader(input);
    requireSame(files.expand(LZLZARI, input), plain.expand(input.data(), input.size()));
    requireConsole(plain.console);
    return 0;
}
