// SPDX-License-Identifier: MIT
// Round trips through the LZH library, and what carries over between calls.
#include <gtest/gtest.h>

#include "codec_calls.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

struct Sample {
    const char* name;
    Bytes bytes;
};

std::vector<Sample> samples()
{
    Bytes runs;
    for (int i = 0; i < 40000; ++i) runs.push_back(static_cast<uint8_t>((i / 1000) % 3 == 0 ? 'x' : i % 7));
    Bytes mixed = textBytes(150000, 3);
    Bytes noise = randomBytes(150000, 4);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    return {
        {"one byte", {0x00}},
        {"short text", bytesOf("hello, hello, hello world")},
        {"long run", Bytes(100000, 'a')},
        {"zeros", Bytes(70000, 0)},
        {"runs", runs},
        {"binary", randomBytes(50000, 1)},
        {"text", textBytes(300000, 2)},
        {"text then noise", mixed},
    };
}

TEST(LzhRoundTrip, ExpandsToTheSourceForVariedInputs)
{
    TempDir dir;
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        CallResult packed = callOnBytes(LZLZH, sample.bytes, 1, dir);
        CallResult unpacked = callOnBytes(LZLZH, packed.output, 0, dir);
        EXPECT_EQ(unpacked.output, sample.bytes);
        EXPECT_NE(packed.printed.find("Out: " + std::to_string(packed.output.size()) + " bytes\n"),
                  std::string::npos);
    }
}

TEST(LzhRoundTrip, EveryModeOtherThanOneExpands)
{
    TempDir dir;
    Bytes source = textBytes(5000, 9);
    CallResult packed = callOnBytes(LZLZH, source, 1, dir);
    for (int32_t mode : {0, 2, -1, 1000, INT32_MIN}) {
        SCOPED_TRACE(mode);
        CallResult unpacked = callOnBytes(LZLZH, packed.output, mode, dir);
        EXPECT_EQ(unpacked.result, 999);
        EXPECT_EQ(unpacked.output, source);
    }
}

TEST(LzhRoundTrip, EachCallCountsOnlyItsOwnBytes)
{
    TempDir dir;
    CallResult first = callOnBytes(LZLZH, bytesOf("abc"), 1, dir);
    CallResult second = callOnBytes(LZLZH, bytesOf("abc"), 1, dir);
    EXPECT_EQ(first.printed, second.printed);
    EXPECT_EQ(second.printed, "           3\rIn : 3 bytes\nOut: 4 bytes\nOut/In: 1.333\n");
}

// A short input leaves the ring behind its last byte as the previous call
// left it; those bytes may pick the match, never change the expansion.
TEST(LzhRoundTrip, BytesLeftByAnEarlierCallTakePartInMatching)
{
    TempDir dir;
    callOnBytes(LZLZH, bytesOf("bcdefghijklmnopqrs"), 1, dir);
    CallResult packed = callOnBytes(LZLZH, bytesOf("a"), 1, dir);
    EXPECT_EQ(toHex(packed.output), "01 61");
    // A match that reaches ring positions the run has not written copies
    // what an earlier call left there: 4078.. hold "a" then "cdefghijklmnopqrs".
    CallResult damaged = callOnBytes(LZLZH, fromHex("00 EE F1"), 0, dir);
    EXPECT_EQ(damaged.output, bytesOf("acde"));
}

}  // namespace
}  // namespace quorvin::test
