// Differential target: the LZARI library's expansion of any stream of four
// bytes or more (shorter ones end the process) equals the plain
// expander's, its header bounded by boundFuzzedHeader, and its console
// ends with the count of the bytes written. A stream that asks
// for 4096 bytes first fills the ring of both, so that offsets into
// positions not yet written this call read the same.
#include "file_library.h"
#include "lzari_limits.h"
#include "plain_lzari.h"
#include "quorvin/quorvin.h"

namespace {

std::vector<uint8_t> ringFiller()
{
    std::vector<uint8_t> stream{0x00, 0x10, 0x00, 0x00};
    for (unsigned n = 0; n < 2048; ++n) stream.push_back(static_cast<uint8_t>(n * 151 + 89));
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quorvin::fuzz;
    if (size < 4) return 0;
    static const std::vector<uint8_t> filler = ringFiller();
    static PlainLzari plain;
    ScratchFiles& files = ScratchFiles::get();
    requireSame(files.expand(LZLZARI, filler), plain.expand(filler.data(), filler.size()));
    std::vector<uint8_t> input(data, data + size);
    boundFuzzedHeader(input);
    const std::vector<uint8_t> expected = plain.expand(input.data(), input.size());
    requireSame(files.expand(LZLZARI, input), expected);
    if (!expected.empty()) {
        char count[32];
        std::snprintf(count, sizeof count, "%12zu\n", expected.size());
        if (!files.console().ends_with(count)) fail("the library's count of the bytes written");
    }
    return 0;
}
