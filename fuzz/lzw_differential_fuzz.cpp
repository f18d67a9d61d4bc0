// Differential target: the LZW library's expansion of any bytes equals the
// plain expander's, and its console ends with the report of a damaged
// stream exactly when the plain expander stopped before an end code. A
// string too long for the decode stack ends the library's process, so such
// an input runs in a child process, which must end with status 1 and the
// message after the bytes before that string.
#include "file_library.h"
#include "plain_lzw.h"
#include "quorvin/quorvin.h"

namespace {

using namespace quorvin::fuzz;

void requireConsoleEnd(const std::string& end, const char* what)
{
    const std::string console = ScratchFiles::get().console();
    if (!console.ends_with(end)) failCall(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static PlainLzw plain;
    const std::vector<uint8_t> expected = plain.expand(data, size);
    ScratchFiles& files = ScratchFiles::get();
    const std::vector<uint8_t> input(data, data + size);
    if (plain.stop == PlainLzw::Stop::tooLong) {
        std::vector<uint8_t> expanded;
        if (files.expandInChild(LZLZW, input, expanded) != 1) failCall("a string too long did not end the process");
        requireSame(expanded, expected);
        requireConsoleEnd("Error during code expansion\n", "the library's message for a string too long");
        return 0;
    }
    requireSame(files.expand(LZLZW, input), expected);
    const std::string console = files.console();
    const bool reported = console.ends_with("\nCorrupt or truncated input\n");
    if (reported != (plain.stop != PlainLzw::Stop::endCode)) failCall("the library's report of a damaged stream");
    return 0;
}
