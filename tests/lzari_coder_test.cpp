// SPDX-License-Identifier: MIT
// The LZARI models and arithmetic coder, driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lzari/arithmetic_coder.h"
#include "lzari/bit_io.h"
#include "lzari/models.h"
#include "test_support.h"

namespace quorvin::lzari {
namespace {

using test::Bytes;

// An item of the code stream: a character, with an offset when it is a match.
struct Item {
    int ch;
    int offset;
};

// A bit writer whose bytes end up in a vector: it spills its small block
// there whenever it is full, and the rest at the end.
struct CollectedBits {
    uint8_t block[64];
    Bytes bytes;
    OutputSink sink{[](OutputSink& self, const uint8_t* data, std::size_t count) {
                        auto* bits = static_cast<CollectedBits*>(self.context);
                        bits->bytes.insert(bits->bytes.end(), data, data + count);
                    },
                    this};

    BitWriter writer() { return BitWriter{0, 0, block, block, block + sizeof block, &sink, 0}; }

    Bytes finish(const BitWriter& w)
    {
        bytes.insert(bytes.end(), block, w.out);
        return bytes;
    }
};

Bytes encode(const std::vector<Item>& items)
{
    CollectedBits bits;
    CharModel model;
    initCharModel(model);
    Encoder encoder{kStartCoder, bits.writer()};
    for (const Item& item : items) {
        encodeCharacter(encoder, model, item.ch);
        if (item.ch >= 256) encodeOffset(encoder, item.offset);
    }
    finishEncoding(encoder);
    return bits.finish(encoder.writer);
}

std::vector<Item> decode(const Bytes& bytes, std::size_t count)
{
    CharModel model;
    initCharModel(model);
    Decoder decoder{kStartCoder, BitReader{{}, InputWindow{bytes.data(), bytes.data() + bytes.size(), true}, 0}};
    startDecoding(decoder);
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        Item item{decodeCharacter(decoder, model), 0};
        if (item.ch >= 256) item.offset = decodeOffset(decoder);
        items.push_back(item);
    }
    return items;
}

TEST(LzariModels, StartState)
{
    CharModel charModel;
    initCharModel(charModel);
    EXPECT_EQ(charModel.charToSymbol[97], 98);
    EXPECT_EQ(cumulativeCount(charModel, 97), 217u);
    EXPECT_EQ(cumulativeCount(charModel, 98), 216u);
    EXPECT_EQ(charModel.total, 314u);
    EXPECT_EQ(kOffsetModel.offsetCum[0], 28568u);
    EXPECT_EQ(kOffsetModel.offsetCum[1], 28519u);
    const std::pair<int, uint32_t> widths[] = {{0, 49}, {3, 49}, {4, 48}, {99, 33}, {799, 10}, {4094, 2}, {4095, 2}};
    for (auto [offset, width] : widths)
        EXPECT_EQ(kOffsetModel.offsetCum[offset] - kOffsetModel.offsetCum[offset + 1], width) << offset;
}

TEST(LzariModels, FirstUpdateMovesTheCharacterToTheTop)
{
    CharModel charModel;
    initCharModel(charModel);
    updateCharModel(charModel, 98);
    EXPECT_EQ(charModel.charToSymbol[97], 1);
    EXPECT_EQ(charModel.symbolToChar[1], 97);
    EXPECT_EQ(charModel.charToSymbol[0], 98);
    EXPECT_EQ(charModel.symbolToChar[98], 0);
    EXPECT_EQ(charModel.symbolFreq[1], 2u);
    EXPECT_EQ(charModel.total, 315u);
}

TEST(LzariModels, HalvesAtTheUpdateAfterTheTotalReaches32767)
{
    CharModel charModel;
    initCharModel(charModel);
    for (int i = 0; i < 20000; ++i) updateCharModel(charModel, 1 + i % 7);
    while (charModel.total < 32766) updateCharModel(charModel, charModel.charToSymbol[200]);
    updateCharModel(charModel, 5);
    EXPECT_EQ(charModel.total, 32767u);
    std::vector<int> order(charModel.symbolToChar + 1, charModel.symbolToChar + 1 + kCharCount);
    updateCharModel(charModel, kCharCount);
    const uint16_t* freq = charModel.symbolFreq;
    EXPECT_LT(charModel.total, 17000u);
    EXPECT_TRUE(std::all_of(freq + 1, freq + kCharCount + 1, [](uint16_t f) { return f >= 1; }));
    EXPECT_TRUE(std::is_sorted(freq + 1, freq + kCharCount + 1, std::greater<>()));
    uint32_t sum = 0;
    for (int s = kCharCount; s >= 1; --s) {
        EXPECT_EQ(cumulativeCount(charModel, s), sum);
        sum += freq[s];
    }
    EXPECT_EQ(charModel.total, sum);
    // Only the update itself may have moved a character (the last symbol's
    // moves to the lowest symbol of its frequency).
    int moved = 0;
    for (int s = 1; s <= kCharCount; ++s) moved += charModel.symbolToChar[s] != order[static_cast<std::size_t>(s - 1)];
    EXPECT_LE(moved, 2);
}

TEST(LzariModels, SearchesReturnTheOwnerAtBothEnds)
{
    CharModel charModel;
    initCharModel(charModel);
    EXPECT_EQ(findOffset(28567), 0);
    EXPECT_EQ(findOffset(28519), 0);
    EXPECT_EQ(findOffset(28518), 1);
    EXPECT_EQ(findOffset(1), 4095);
    EXPECT_EQ(findOffset(0), 4095);
    EXPECT_EQ(findSymbol(charModel, 313), 1);
    EXPECT_EQ(findSymbol(charModel, 0), 314);
}

TEST(LzariCoder, KnownByteSequences)
{
    EXPECT_EQ(test::toHex(encode({{97, 0}, {98, 0}, {99, 0}})), "B0 A8 C2 00");
    EXPECT_EQ(test::toHex(encode({{90, 0}})), "B6 00");
    EXPECT_EQ(test::toHex(encode({{263, 0}})), "29 93 C0");
}

TEST(LzariCoder, DecodesWhatItEncoded)
{
    std::vector<Item> items;
    Bytes noise = test::randomBytes(60000, 11);
    for (std::size_t i = 0; i + 2 < noise.size(); i += 3) {
        int ch = noise[i] % 3 == 0 ? 256 + noise[i + 1] % 58 : noise[i + 1] % 40;
        items.push_back({ch, ch >= 256 ? (noise[i + 2] * 16 + noise[i] % 16) : 0});
    }
    std::vector<Item> back = decode(encode(items), items.size());
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(back[i].ch, items[i].ch) << i;
        ASSERT_EQ(back[i].offset, items[i].offset) << i;
    }
}

// The decoder's widening a step at a time, as the format states it: the
// upper half first, then the two middle quarters, then the lower half.
CoderState widenStepByStep(CoderState c, uint64_t bits)
{
    int taken = 0;
    for (;;) {
        uint32_t cut;
        if (c.low >= kHalf) {
            cut = kHalf;
        } else if (c.low >= kQuarter && c.high <= kThreeQuarters) {
            cut = kQuarter;
        } else if (c.high <= kHalf) {
            cut = 0;
        } else {
            return c;
        }
        const auto bit = static_cast<uint32_t>(bits >> (63 - taken)) & 1;
        ++taken;
        c.low = (c.low - cut) << 1;
        c.high = (c.high - cut) << 1;
        c.value = ((c.value - cut) << 1) + bit;
    }
}

// Intervals of every width, from one value to the whole range, anywhere in
// the range, with any value inside; the reader holds 64 bits to take from.
TEST(LzariCoder, DecoderWidensAsTheStepsDo)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
        const auto width = static_cast<uint32_t>(std::min<uint64_t>(kFullRange, 1 + random() % (uint64_t{1} << (random() % 18))));
        const auto low = static_cast<uint32_t>(random() % (kFullRange - width + 1));
        const CoderState before{low, low + width, low + static_cast<uint32_t>(random() % width), 0};
        const uint64_t bits = random();
        Decoder decoder{before, BitReader{BitInput{bits, 64}, InputWindow{nullptr, nullptr, true}, 0}};
        renormalizeDecoder(decoder);
        const CoderState expected = widenStepByStep(before, bits);
        ASSERT_EQ(decoder.state.low, expected.low) << low << " " << width;
        ASSERT_EQ(decoder.state.high, expected.high) << low << " " << width;
        ASSERT_EQ(decoder.state.value, expected.value) << low << " " << width;
    }
}

// The encoder's widening a step at a time, as the format states it: the
// lower half first, then the upper half, then the two middle quarters;
// the bits it sends are appended to sent.
CoderState widenAndSendStepByStep(CoderState c, std::vector<uint8_t>& sent)
{
    const auto send = [&](uint8_t bit) {
        sent.push_back(bit);
        for (; c.pendingBits > 0; --c.pendingBits) sent.push_back(static_cast<uint8_t>(1 - bit));
    };
    for (;;) {
        if (c.high <= kHalf) {
            send(0);
        } else if (c.low >= kHalf) {
            send(1);
            c.low -= kHalf;
            c.high -= kHalf;
        } else if (c.low >= kQuarter && c.high <= kThreeQuarters) {
            ++c.pendingBits;
            c.low -= kQuarter;
            c.high -= kQuarter;
        } else {
            return c;
        }
        c.low <<= 1;
        c.high <<= 1;
    }
}

// The same intervals, with some bits pending: the encoder ends in the same
// state and its bytes carry the same bits.
TEST(LzariCoder, EncoderWidensAsTheStepsDo)
{
    std::mt19937_64 random(8);
    CollectedBits bits;
    Encoder encoder{kStartCoder, bits.writer()};
    std::vector<uint8_t> sent;
    for (int i = 0; i < 200000; ++i) {
        const auto width = static_cast<uint32_t>(std::min<uint64_t>(kFullRange, 1 + random() % (uint64_t{1} << (random() % 18))));
        const auto low = static_cast<uint32_t>(random() % (kFullRange - width + 1));
        const CoderState before{low, low + width, 0, static_cast<int32_t>(random() % 4)};
        encoder.state = before;
        renormalizeEncoder(encoder);
        const CoderState expected = widenAndSendStepByStep(before, sent);
        ASSERT_EQ(encoder.state.low, expected.low) << low << " " << width;
        ASSERT_EQ(encoder.state.high, expected.high) << low << " " << width;
        ASSERT_EQ(encoder.state.pendingBits, expected.pendingBits) << low << " " << width;
        // Each interval starts afresh: what it leaves pending is dropped.
        encoder.state.pendingBits = 0;
    }
    flushBits(encoder.writer);
    const Bytes written = bits.finish(encoder.writer);
    ASSERT_EQ(written.size(), (sent.size() + 7) / 8);
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ((written[i / 8] >> (7 - i % 8)) & 1, sent[i]) << "bit " << i;
}

TEST(LzariBitIo, EveryBitPastTheEndReadsAsOne)
{
    const uint8_t zero = 0x00;
    BitReader reader{{}, InputWindow{&zero, &zero + 1, true}, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(readBits(reader, 1), 0u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(readBits(reader, 1), 1u);
    EXPECT_EQ(reader.consumedBits, 28u);
}

}  // namespace
}  // namespace quorvin::lzari
