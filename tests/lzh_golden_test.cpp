// SPDX-License-Identifier: MIT
// Compressed bytes and console text of the LZH library for small inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "codec_calls.h"
#include "lzss/lzss_codec.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

// An LZH expansion prints nothing.
const GoldenCase kCases[] = {
    {"", "", "", ""},
    {"a", "01 61", "           1\rIn : 1 bytes\nOut: 2 bytes\nOut/In: 2.000\n", ""},
    {"abc", "07 61 62 63", "           3\rIn : 3 bytes\nOut: 4 bytes\nOut/In: 1.333\n", ""},
    {"aaaa", "01 61 EE F0", "           4\rIn : 4 bytes\nOut: 4 bytes\nOut/In: 1.000\n", ""},
    {"abcabcabc", "07 61 62 63 EE F3", "           9\rIn : 9 bytes\nOut: 6 bytes\nOut/In: 0.667\n", ""},
    {"abcdefgh", "FF 61 62 63 64 65 66 67 68", "           8\rIn : 8 bytes\nOut: 9 bytes\nOut/In: 1.125\n", ""},
    {"abcdefghi", "FF 61 62 63 64 65 66 67 68 01 69", "           9\rIn : 9 bytes\nOut: 11 bytes\nOut/In: 1.222\n", ""},
    {"      x", "02 ED F3 78", "           7\rIn : 7 bytes\nOut: 4 bytes\nOut/In: 0.571\n", ""},
    {std::string(21, 'a'), "0D 61 EE FF 61 61", "          19\rIn : 21 bytes\nOut: 6 bytes\nOut/In: 0.286\n", ""},
};

TEST(LzhGolden, CompressesSmallInputsToKnownBytesAndText)
{
    expectGoldenCases(LZLZH, kCases);
}

TEST(LzhGolden, ProgressLinesFollowEachMultipleOf1024)
{
    TempDir dir;
    Bytes input = randomBytes(3000, 5);
    CallResult call = callOnBytes(LZLZH, input, 1, dir);
    // Random bytes code as literals, one byte per step, 18 read ahead.
    EXPECT_EQ(call.printed,
              "          19\r        1025\r        2049\r"
              "In : 3000 bytes\nOut: 3375 bytes\nOut/In: 1.125\n");
}

// Truncations of 01 61 EE F0 ("aaaa"): the expander stops at the first
// missing byte and drops a match of which only B0 arrived.
TEST(LzhGolden, TruncatedFilesExpandToWhatTheyHold)
{
    const struct {
        std::string hex;
        std::string expanded;
    } cases[] = {
        {"", ""},
        {"01", ""},
        {"01 61", "a"},
        {"01 61 EE", "a"},
        {"01 61 EE F0", "aaaa"},
        {"00 ED F3", "      "},  // a match into the initial spaces
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        CallResult call = callOnBytes(LZLZH, fromHex(c.hex), 0, dir);
        EXPECT_EQ(call.output, bytesOf(c.expanded));
        EXPECT_EQ(call.printed, "");
    }
}

}  // namespace
}  // namespace quorvin::test

namespace quorvin::test {
namespace {

// The expander as the format states it, one byte at a time, over a copy of
// the library's ring.
Bytes expandByteAtATime(const Bytes& input, std::vector<uint8_t> ring)
{
    Bytes out;
    for (int i = 0; i < 4078; ++i) ring[static_cast<std::size_t>(i)] = ' ';
    std::size_t at = 0;
    int r = 4078;
    unsigned flags = 0;
    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (at == input.size()) return out;
            flags = input[at++] | 0xFF00u;
        }
        if (flags & 1) {
            if (at == input.size()) return out;
            out.push_back(input[at]);
            ring[static_cast<std::size_t>(r)] = input[at++];
            r = (r + 1) & 4095;
            continue;
        }
        if (at + 2 > input.size()) return out;
        int position = input[at] | ((input[at + 1] & 0xF0) << 4);
        int length = (input[at + 1] & 0x0F) + 3;
        at += 2;
        for (int k = 0; k < length; ++k) {
            uint8_t byte = ring[static_cast<std::size_t>((position + k) & 4095)];
            out.push_back(byte);
            ring[static_cast<std::size_t>(r)] = byte;
            r = (r + 1) & 4095;
        }
    }
}

// The codec's expansion of input, handed over in windows of window bytes,
// with the ring as an earlier run left it.
Bytes expandInWindows(lzss::LzhState& state, const Bytes& input, std::size_t window)
{
    lzss::beginExpansion(state);
    Bytes out;
    std::size_t given = 0;
    InputWindow in{input.data(), input.data(), false};
    for (;;) {
        const CodecStatus status = lzss::lzssExpand(state, in);
        out.insert(out.end(), state.output.bytes, state.output.bytes + state.output.filled);
        state.output.filled = 0;
        if (status == CodecStatus::finished) return out;
        if (status == CodecStatus::needInput) {
            given = std::min(input.size(), given + window);
            in.end = input.data() + given;
            in.ended = given == input.size();
        }
    }
}

// Any bytes are a valid file: random ones, full of matches that overlap,
// wrap around the ring and reach bytes of earlier runs, expand exactly as
// the byte-at-a-time expander says, however the input is cut.
TEST(LzhGolden, ArbitraryBytesExpandAsTheFormatSays)
{
    auto state = std::make_unique<lzss::LzhState>();
    const Bytes earlier = randomBytes(4096, 99);
    std::copy(earlier.begin(), earlier.end(), state->tree.ringBuffer);
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Bytes input = randomBytes(3000 + seed * 700, seed);
        const uint8_t* ring = state->tree.ringBuffer;
        std::vector<uint8_t> before(ring, ring + 4096);
        const Bytes expected = expandByteAtATime(input, before);
        for (std::size_t window : {std::size_t{1}, std::size_t{17}, std::size_t{1000}, input.size()}) {
            std::copy(before.begin(), before.end(), state->tree.ringBuffer);
            ASSERT_EQ(expandInWindows(*state, input, window), expected) << "seed " << seed << " window " << window;
        }
    }
}

}  // namespace
}  // namespace quorvin::test
