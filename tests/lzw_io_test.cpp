// Failed reads and writes of the LZW codec are reported after the run.
#include <gtest/gtest.h>

#include "entry_frame.h"
#include "io_failures.h"

namespace quorvin::test {
namespace {

std::string runOnStreams(std::FILE* in, std::FILE* out, int32_t mode)
{
    return captureStdout([&] {
        ASSERT_TRUE(beginCall());
        sourceStream = in;
        destinationStream = out;
        convertOpenStreams(mode);
        closeCallStreams();
        endCall();
    });
}

TEST(LzwIoFailures, AreReportedInBothDirections)
{
    Bytes text = ioFailureInput();
    std::vector<uint8_t> packed;
    runOnStreams(openReadStream(text.data(), text.size()), openWriteStream(&packed), 1);
    for (const IoFailure& failure : ioFailures()) {
        SCOPED_TRACE(failure.name);
        const Bytes& input = failure.mode == kModeCompress ? text : packed;
        std::string printed = runOnStreams(openReadStream(input.data(), input.size(), failure.readFailsAfter),
                                           openWriteStream(nullptr, nullptr, failure.writeFailsAfter), failure.mode);
        std::string expected = failureLines(failure, input.size());
        ASSERT_TRUE(printed.ends_with(expected)) << printed;
        EXPECT_EQ(printed.substr(0, printed.size() - expected.size()).find("Error"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvin::test
