// Failed reads and writes of the LZARI codec end the process.
#include <gtest/gtest.h>

#include "io_failures.h"

namespace quorvin::test {
namespace {

TEST(LzariIoFailures, EndTheProcessWithTheirMessage)
{
    const Bytes text = ioFailureInput();
    const Bytes packed = compressedInput(text);
    for (const IoFailure& failure : ioFailures()) {
        SCOPED_TRACE(failure.name);
        const Bytes& input = failure.mode == kModeCompress ? text : packed;
        ProcessResult r = runInChild([&] {
            convertOnStreams(openReadStream(input.data(), input.size(), failure.readFailsAfter),
                             openWriteStream(nullptr, nullptr, failure.writeFailsAfter), failure.mode);
        });
        // The first failure met ends the run. Compressing, the bit writer
        // meets a failing destination before the source has failed (or at
        // all); expanding, a failing source is met first, at the header or
        // in the checks after the run, since the expander ignores its writes.
        const bool readFails = failure.readFailsAfter < input.size();
        const bool writeFails = failure.writeFailsAfter != kNeverFail;
        const bool writeFirst = failure.mode == kModeCompress ? writeFails : !readFails;
        const std::string expected = writeFirst ? "\nWrite Error\n" : "\nRead Error\n";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.ends_with(expected)) << r.out;
    }
}

}  // namespace
}  // namespace quorvin::test
