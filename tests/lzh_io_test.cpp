// Failed reads and writes of the LZH codec are reported after the run.
#include <gtest/gtest.h>

#include "entry_frame.h"
#include "io_failures.h"

namespace quorvin::test {
namespace {

std::string runFailing(const Bytes& input, const IoFailure& failure)
{
    return captureStdout([&] {
        beginCall();
        sourceStream = openReadStream(input.data(), input.size(), failure.readFailsAfter);
        destinationStream = openWriteStream(nullptr, nullptr, failure.writeFailsAfter);
        convertOpenStreams(failure.mode);
        closeCallStreams();
        endCall();
    });
}

TEST(LzhIoFailures, AreReportedInBothDirections)
{
    Bytes text = ioFailureInput();
    std::vector<uint8_t> packed;
    sourceStream = openReadStream(text.data(), text.size());
    destinationStream = openWriteStream(&packed);
    captureStdout([] {
        beginCall();
        convertOpenStreams(kModeCompress);
        closeCallStreams();
    });
    for (const IoFailure& failure : ioFailures()) {
        SCOPED_TRACE(failure.name);
        const Bytes& input = failure.mode == kModeCompress ? text : packed;
        std::string printed = runFailing(input, failure);
        std::string expected = failureLines(failure, input.size());
        ASSERT_TRUE(printed.ends_with(expected)) << printed;
        EXPECT_EQ(printed.substr(0, printed.size() - expected.size()).find("Error"), std::string::npos);
    }
    EXPECT_EQ(runFailing(packed, {"no failure", 0, kNeverFail, kNeverFail}), "");
}

}  // namespace
}  // namespace quorvin::test
