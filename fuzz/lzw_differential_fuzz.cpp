// Differential target: the LZW library's expansion of any bytes equals the
// plain expander's, and its console ends with the report of a damaged
// stream exactly when the plain expander stopped before an end code. A
// string too long for the decode stack ends the
// library's process, so such an input is only run through the plain one.
#include "file_library.h"
#include "plain_lzw.h"
#include "quorvin/quorvin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quorvin::fuzz;
    static PlainLzw plain;
    const std::vector<uint8_t> expected = plain.expand(data, size);
    if (plain.stop == PlainLzw::Stop::tooLong) return 0;
    ScratchFiles& files = ScratchFiles::get();
    requireSame(files.expand(LZLZW, std::vector<uint8_t>(data, data + size)), expected);
    const std::string console = files.console();
    const std::string damaged = "\nCorrupt or truncated input\n";
    const bool reported = console.size() >= damaged.size() && console.ends_with(damaged);
    if (reported != (plain.stop != PlainLzw::Stop::endCode)) fail("the library's report of a damaged stream");
    return 0;
}
