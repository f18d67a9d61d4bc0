// SPDX-License-Identifier: MIT
// Differential target: the LZW library's expansion of any bytes equals the
// plain expander's, and it prints the same marks and the same end (the
// report of a damaged stream exactly when the expansion stopped before an
// end code). A string too long for the decode stack ends the library's
// process, so such an input runs in a child process, which must end with
// status 1 after the bytes before that string and the message.
#include "file_library.h"
#include "plain_lzw.h"
#include "quorvin/quorvin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quorvin::fuzz;
    static PlainLzw plain;
    const std::vector<uint8_t> expected = plain.expand(data, size);
    ScratchFiles& files = ScratchFiles::get();
    const std::vector<uint8_t> input(data, data + size);
    if (plain.stop == PlainLzw::Stop::tooLong) {
        std::vector<uint8_t> expanded;
        if (files.expandInChild(LZLZW, input, expanded) != 1) failCall("a string too long did not end the process");
        requireSame(expanded, expected);
    } else {
        requireSame(files.expand(LZLZW, input), expected);
    }
    requireConsole(plain.console);
    return 0;
}
