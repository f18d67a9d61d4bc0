// SPDX-License-Identifier: MIT
// The LZARI expander's count near 2^32, at the codec: it counts in 64 bits
// and stops once it has the header's length, instead of wrapping and going
// on for another 4 GiB. The run starts its count and progress mark just
// below 2^32, so that only the last megabyte is expanded; the whole 4 GiB
// through the file library is lzari_long_header_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec_calls.h"
#include "common/byte_window.h"
#include "common/observer.h"
#include "lzari/lzari_codec.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

constexpr uint64_t kLargestHeader = 0xFFFFFFFF;
constexpr uint32_t kReportStep = 1024;

lzari::LzariState state;

TEST(LzariCount, ExpansionStopsAtTheLargestHeaderLength)
{
    // A run of one byte codes as matches of the longest length, so that the
    // count moves in steps of kLzariMaxMatch and the last match passes
    // 2^32 - 1 when the count is set half a match off it.
    TempDir dir;
    Bytes packed = callOnBytes(LZLZARI, Bytes(4u << 20, 'a'), 1, dir).output;
    ASSERT_GT(packed.size(), 4u);
    for (int i = 0; i < 4; ++i) packed[i] = 0xFF;
    InputWindow in{packed.data(), packed.data() + packed.size(), true};

    std::vector<uint32_t> reports;
    Observer observer = silentObserver();
    observer.context = &reports;
    observer.progress = [](Observer& self, uint32_t count) {
        static_cast<std::vector<uint32_t>*>(self.context)->push_back(count);
        self.nextReport += kReportStep;
    };

    lzari::beginExpansion(state);
    ASSERT_EQ(lzari::lzariExpand(state, in, observer), CodecStatus::needOutput);
    ASSERT_EQ(state.headerLength, kLargestHeader);
    const uint64_t left = 20000 * lzari::kLzariMaxMatch + lzari::kLzariMaxMatch / 2;
    state.expandedCount = kLargestHeader - left;
    observer.nextReport = static_cast<uint32_t>(state.expandedCount);

    // Enough blocks for the bytes left, and a few over: a count that wraps
    // would need 4000 times as many.
    const uint64_t mostCalls = left / kBlockSize + 4;
    CodecStatus status = CodecStatus::needOutput;
    for (uint64_t calls = 0; status == CodecStatus::needOutput && calls < mostCalls; ++calls) {
        state.output.drained = state.output.filled = 0;
        status = lzari::lzariExpand(state, in, observer);
    }
    ASSERT_EQ(status, CodecStatus::finished);
    EXPECT_GT(state.expandedCount, kLargestHeader);
    EXPECT_LT(state.expandedCount, kLargestHeader + lzari::kLzariMaxMatch);

    // Progress went on from the mark and stopped where its 32-bit count
    // wraps, rather than report a count near 0.
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i) ASSERT_GT(reports[i], reports[i - 1]);
    EXPECT_GE(reports.back(), kLargestHeader - kReportStep - lzari::kLzariMaxMatch);
}

}  // namespace
}  // namespace quorvin::test
