// The LZW code stream, string table and decode stack, driven directly.
#include <gtest/gtest.h>

#include "code_stream.h"
#include "lzw_codes.h"
#include "string_table.h"
#include "test_support.h"

namespace quorvin::lzw {
namespace {

using test::Bytes;

Bytes codesAtNineBits(const std::vector<uint32_t>& codes)
{
    std::FILE* out = std::tmpfile();
    resetCodeStream();
    for (uint32_t code : codes) writeCode(out, code);
    return test::drainAndClose(out);
}

std::FILE* streamOf(const Bytes& bytes)
{
    std::FILE* in = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    return in;
}

TEST(LzwCodeStream, PacksNineBitCodesMostSignificantFirst)
{
    EXPECT_EQ(test::toHex(codesAtNineBits({257, 0, 0, 0})), "80 80 00 00");
    EXPECT_EQ(test::toHex(codesAtNineBits({65, 257, 0, 0, 0})), "20 C0 40 00 00");
    EXPECT_EQ(test::toHex(codesAtNineBits({97, 258, 257, 0, 0, 0})), "30 C0 A0 20 00 00");
}

TEST(LzwCodeStream, ReadsCodesBackAndTellsCodesPastTheEnd)
{
    std::FILE* in = streamOf(test::fromHex("30 C0 A0 20 00 00"));
    CodeReader reader = startCodeReader(in);
    for (uint32_t expected : {97u, 258u, 257u}) {
        EXPECT_EQ(readCode(reader, 9), expected);
        EXPECT_FALSE(reader.codePastEnd);
    }
    // 27 bits are taken; the remaining 21 came from the file, the rest of
    // the accumulator is one bits.
    EXPECT_EQ(readCode(reader, 14), 0u);
    EXPECT_FALSE(reader.codePastEnd);
    EXPECT_EQ(readCode(reader, 9), 3u);  // seven zero bits, two one bits
    EXPECT_TRUE(reader.codePastEnd);
    std::fclose(in);

    for (int width : {9, 14}) {
        std::FILE* empty = streamOf({});
        CodeReader fromEmpty = startCodeReader(empty);
        EXPECT_EQ(readCode(fromEmpty, width), maxCodeOf(width));
        EXPECT_TRUE(fromEmpty.codePastEnd);
        std::fclose(empty);
    }
}

class StringTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(allocateStringTable());
        emptyStringTable();
    }
    void TearDown() override { releaseStringTable(); }

    void enter(uint32_t slot, uint32_t key, uint32_t code)
    {
        slotKey[slot] = key;
        codeValue[slot] = static_cast<uint16_t>(code);
    }
};

// A key whose probe starts at the last slot goes on at the first.
TEST_F(StringTableTest, ProbesStepForwardAndWrapAround)
{
    uint32_t key = keyOf(0, 0);
    while (findSlot(key) != kSlotCount - 1) ++key;
    enter(kSlotCount - 1, key + 1, 300);
    EXPECT_EQ(findSlot(key), 0u);
    enter(0, key + 2, 301);
    EXPECT_EQ(findSlot(key), 1u);
    enter(1, key, 302);
    EXPECT_EQ(findSlot(key), 1u);
}

TEST_F(StringTableTest, AFullTableFindsEveryStringUntilEmptied)
{
    uint32_t code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix) {
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code) {
            const uint32_t slot = findSlot(keyOf(prefix, byte));
            ASSERT_EQ(slotKey[slot], kEmptyKey);
            enter(slot, keyOf(prefix, byte), code);
        }
    }
    code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix)
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code)
            ASSERT_EQ(codeValue[findSlot(keyOf(prefix, byte))], code);
    emptyStringTable();
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) ASSERT_EQ(slotKey[slot], kEmptyKey);
}

// A chain of codes 258.. each one byte longer than the last: code 258 + k
// stands for k + 2 bytes.
void defineChain(uint32_t last)
{
    prefixCode[kFirstFreeCode] = 'x';
    appendByte[kFirstFreeCode] = 'y';
    for (uint32_t code = kFirstFreeCode + 1; code <= last; ++code) {
        prefixCode[code] = code - 1;
        appendByte[code] = 'y';
    }
}

TEST_F(StringTableTest, UnwindsStringsThatFitTheStack)
{
    EXPECT_EQ(unwindString(0, 'q', kFirstFreeCode), 0);
    EXPECT_EQ(decodeStack[0], 'q');
    defineChain(kFirstFreeCode + 3998);
    EXPECT_EQ(unwindString(0, kFirstFreeCode + 3998, 16384), 3999);  // 4000 bytes
    EXPECT_EQ(decodeStack[3999], 'x');
    EXPECT_EQ(unwindString(1, kFirstFreeCode + 3997, 16384), 3999);  // 3999 bytes from 1
}

TEST_F(StringTableTest, RefusesCodesThatAreNotDefined)
{
    defineChain(300);
    EXPECT_EQ(unwindString(0, 300, 300), kUndefinedCode);
    EXPECT_EQ(unwindString(0, kResetCode, 400), kUndefinedCode);
    EXPECT_EQ(unwindString(0, kEndCode, 400), kUndefinedCode);
    prefixCode[280] = 500;
    EXPECT_EQ(unwindString(0, 290, 301), kUndefinedCode);
}

TEST_F(StringTableTest, StringsLongerThanTheStackAreRefused)
{
    defineChain(kFirstFreeCode + 3999);
    EXPECT_EQ(unwindString(0, kFirstFreeCode + 3999, 16384), kStackOverflow);  // 4001 bytes
    EXPECT_EQ(unwindString(1, kFirstFreeCode + 3998, 16384), kStackOverflow);  // 4000 from 1
}

}  // namespace
}  // namespace quorvin::lzw
