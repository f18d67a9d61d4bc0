// SPDX-License-Identifier: MIT
// Failed reads and writes: LZH and LZW report them after the run, LZARI
// ends the process with the first one it meets.
#include <gtest/gtest.h>

#include <algorithm>

#include "io_failures.h"

namespace quorvin::test {
namespace {

TEST(IoFailures, LzhAndLzwReportThemInBothDirections)
{
    for (const LibraryCalls* library : {&lzhLibrary, &lzwLibrary}) {
        SCOPED_TRACE(library == &lzhLibrary ? "LZH" : "LZW");
        expectFailuresReported(*library);
    }
}

TEST(IoFailures, LzariEndsTheProcessWithTheirMessage)
{
    const Bytes text = ioFailureInput();
    const Bytes packed = compressedInput(lzariLibrary, text);
    for (const IoFailure& failure : ioFailures()) {
        SCOPED_TRACE(failure.name);
        const Bytes& input = failure.mode == kModeCompress ? text : packed;
        ProcessResult r = runInChild([&] {
            runOnStreams(lzariLibrary, openReadStream(input.data(), input.size(), failure.readFailsAfter),
                         openWriteStream(nullptr, nullptr, failure.writeFailsAfter), failure.mode);
        });
        // The first failure met ends the run. Compressing, the bit writer
        // meets a failing destination once it hands on its first 64 KiB
        // block, and the source's failure is met in the checks after the
        // run; expanding, a failing source is met first, at the header or
        // in the checks after the run, since the expander ignores its writes.
        const bool readFails = failure.readFailsAfter < input.size();
        const bool writeFails = failure.writeFailsAfter != kNeverFail;
        const Bytes read(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(failure.readFailsAfter, input.size())));
        const bool spills = compressedInput(lzariLibrary, read).size() > (std::size_t{1} << 16);
        const bool writeFirst = failure.mode == kModeCompress ? writeFails && (spills || !readFails) : !readFails;
        const std::string expected = writeFirst ? "\nWrite Error\n" : "\nRead Error\n";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.ends_with(expected)) << r.out;
    }
}

}  // namespace
}  // namespace quorvin::test
