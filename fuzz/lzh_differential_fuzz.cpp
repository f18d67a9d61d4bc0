// Differential target: the LZH library's expansion of any bytes equals the
// plain expander's, and it prints nothing. Both first expand 4096
// literals, so that the 18 places of their rings that a match reaches
// before the call writes them hold the same 18 distinct bytes, none of
// them a space.
#include "file_library.h"
#include "plain_lzh.h"
#include "quorvin/quorvin.h"

namespace {

std::vector<uint8_t> ringFiller()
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
    static const std::vector<uint8_t> filler = ringFiller();
    static PlainLzh plain;
    ScratchFiles& files = ScratchFiles::get();
    requireSame(files.expand(LZLZH, filler), plain.expand(filler.data(), filler.size()));
    const std::vector<uint8_t> input(data, data + size);
    requireSame(files.expand(LZLZH, input), plain.expand(input.data(), input.size()));
    requireConsole("");
    return 0;
}
