// SPDX-License-Identifier: MIT
// The LZW code stream, string table and decode stack, driven directly.
#include <gtest/gtest.h>

#include "lzw/code_stream.h"
#include "lzw/string_table.h"
#include "lzw_codes.h"
#include "test_support.h"

namespace quorvin::lzw {
namespace {

using test::Bytes;

// Returns only the whole bytes the writer has put out; bits still short of a byte stay in the
// writer and are lost. Callers therefore append zero codes to push the last real code out.
Bytes codesAtNineBits(const std::vector<uint32_t>& codes)
{
    // Nothing here checks for the end of the block, so the code lists must stay short.
    uint8_t block[64];
    uint8_t* out = block;
    CodeWriter writer{};
    for (uint32_t code : codes) writeCode(writer, out, code, kMinCodeWidth);
    return Bytes(block, out);
}

TEST(LzwCodeStream, PacksNineBitCodesMostSignificantFirst)
{
    // 257 is 100000001, so its first eight bits give 80 and its last bit leads the second byte.
    // Four codes make 36 bits: four bytes come back and four zero bits are left behind.
    EXPECT_EQ(test::toHex(codesAtNineBits({257, 0, 0, 0})), "80 80 00 00");
    EXPECT_EQ(test::toHex(codesAtNineBits({65, 257, 0, 0, 0})), "20 C0 40 00 00");
    EXPECT_EQ(test::toHex(codesAtNineBits({97, 258, 257, 0, 0, 0})), "30 C0 A0 20 00 00");
}

TEST(LzwCodeStream, ReadsCodesBackAndTellsCodesPastTheEnd)
{
    const Bytes bytes = test::fromHex("30 C0 A0 20 00 00");
    InputWindow in{bytes.data(), bytes.data() + bytes.size(), true};
    CodeReader reader{};
    bool pastEnd;
    for (uint32_t expected : {97u, 258u, 257u}) {
        EXPECT_EQ(readCode(reader, in, 9, pastEnd), expected);
        EXPECT_FALSE(pastEnd);
    }
    // 27 bits are taken; the remaining 21 came from the input, the rest of
    // the accumulator is one bits.
    EXPECT_EQ(readCode(reader, in, 14, pastEnd), 0u);
    EXPECT_FALSE(pastEnd);
    EXPECT_EQ(readCode(reader, in, 9, pastEnd), 3u);  // seven zero bits, two one bits
    EXPECT_TRUE(pastEnd);

    // With no input at all, the code consists of one bits only, 511 at nine bits, and is still
    // flagged as past the end.
    for (int width : {9, 14}) {
        InputWindow empty{nullptr, nullptr, true};
        CodeReader fromEmpty{};
        EXPECT_EQ(readCode(fromEmpty, empty, width, pastEnd), maxCodeOf(width));
        EXPECT_TRUE(pastEnd);
    }
}

class StringTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(allocateStringTable(table));
        emptyStringTable(table);
    }
    void TearDown() override { releaseStringTable(table); }

    // Fills a slot of the caller's choice without probing, so a test can stage collisions; a later
    // findSlot must be able to reach that slot.
    void enter(uint32_t slot, uint32_t key, uint32_t code)
    {
        table.slotKey[slot] = key;
        table.codeValue[slot] = static_cast<uint16_t>(code);
    }

    // The first byte's position, or the refusal.
    int unwind(int start, uint32_t code, uint32_t definedLimit)
    {
        // A stack position is never negative, so the two refusals can share the return value with
        // it.
        int top = -1;
        const Refusal refusal = unwindString(table, decodeStack, start, code, definedLimit, top);
        return refusal == Refusal::none ? top : refusal == Refusal::undefinedCode ? kUndefinedCode : kStackOverflow;
    }

    static constexpr int kUndefinedCode = -1;
    static constexpr int kStackOverflow = -2;
    StringTable table{};
    uint8_t decodeStack[kDecodeStackSize];
};

// A key whose probe starts at the last slot goes on at the first.
TEST_F(StringTableTest, ProbesStepForwardAndWrapAround)
{
    uint32_t key = keyOf(0, 0);
    while (findSlot(table, key) != kSlotCount - 1) ++key;
    // The slot is now taken by a different key, so the probe for key has to move on.
    enter(kSlotCount - 1, key + 1, 300);
    EXPECT_EQ(findSlot(table, key), 0u);
    enter(0, key + 2, 301);
    EXPECT_EQ(findSlot(table, key), 1u);
    enter(1, key, 302);
    // Slot 1 was the free slot before; now it is returned because it holds the key itself.
    EXPECT_EQ(findSlot(table, key), 1u);
}

TEST_F(StringTableTest, AFullTableFindsEveryStringUntilEmptied)
{
    // Codes 258 to 16383 make 16126 strings. Each prefix takes 86 bytes (0, 3, up to 255), so
    // prefixes 0 to 187 are used.
    uint32_t code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix) {
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code) {
            const uint32_t slot = findSlot(table, keyOf(prefix, byte));
            ASSERT_EQ(table.slotKey[slot], kEmptyKey);
            enter(slot, keyOf(prefix, byte), code);
        }
    }
    // This pass must repeat the loops above exactly, since the expected code follows from the
    // order of entry.
    code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix)
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code)
            ASSERT_EQ(table.codeValue[findSlot(table, keyOf(prefix, byte))], code);
    emptyStringTable(table);
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) ASSERT_EQ(table.slotKey[slot], kEmptyKey);
}

// A chain of codes 258.. each one byte longer than the last: code 258 + k
// stands for k + 2 bytes.
void defineChain(StringTable& table, uint32_t last)
{
    // A prefix below 256 is a plain byte and ends the walk: 258 is "xy", 259 is "xyy".
    table.prefixCode[kFirstFreeCode] = 'x';
    table.appendByte[kFirstFreeCode] = 'y';
    for (uint32_t code = kFirstFreeCode + 1; code <= last; ++code) {
        table.prefixCode[code] = code - 1;
        table.appendByte[code] = 'y';
    }
}

TEST_F(StringTableTest, UnwindsStringsThatFitTheStack)
{
    // A plain byte needs no table entry.
    EXPECT_EQ(unwind(0, 'q', kFirstFreeCode), 0);
    EXPECT_EQ(decodeStack[0], 'q');
    defineChain(table, kFirstFreeCode + 3998);
    EXPECT_EQ(unwind(0, kFirstFreeCode + 3998, 16384), 3999);  // 4000 bytes
    // The string lies reversed, with its first byte at the highest position.
    EXPECT_EQ(decodeStack[3999], 'x');
    EXPECT_EQ(unwind(1, kFirstFreeCode + 3997, 16384), 3999);  // 3999 bytes from 1
}

TEST_F(StringTableTest, RefusesCodesThatAreNotDefined)
{
    defineChain(table, 300);
    // The limit is exclusive: 300 is refused although its entry is filled in.
    EXPECT_EQ(unwind(0, 300, 300), kUndefinedCode);
    EXPECT_EQ(unwind(0, kResetCode, 400), kUndefinedCode);
    EXPECT_EQ(unwind(0, kEndCode, 400), kUndefinedCode);
    // The walk from 290 reaches 280 and then 500, which is over the limit of 301, so prefixes are
    // checked as well as the starting code.
    table.prefixCode[280] = 500;
    EXPECT_EQ(unwind(0, 290, 301), kUndefinedCode);
}

TEST_F(StringTableTest, StringsLongerThanTheStackAreRefused)
{
    defineChain(table, kFirstFreeCode + 3999);
    // The limit lies above every code of the chain, so only the length can cause the refusal.
    EXPECT_EQ(unwind(0, kFirstFreeCode + 3999, 16384), kStackOverflow);  // 4001 bytes
    EXPECT_EQ(unwind(1, kFirstFreeCode + 3998, 16384), kStackOverflow);  // 4000 from 1
}

}  // namespace
}  // namespace quorvin::lzw
