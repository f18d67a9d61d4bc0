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

    void enter(int slot, uint32_t code, uint32_t prefix, uint8_t byte)
    {
        codeValue[slot] = static_cast<int32_t>(code);
        prefixCode[slot] = prefix;
        appendByte[slot] = byte;
    }
};

TEST_F(StringTableTest, ProbesFollowTheirFixedSteps)
{
    EXPECT_EQ(findSlot(0, 0), 0);
    enter(0, 300, 5, 5);
    EXPECT_EQ(findSlot(0, 0), 18040);
    enter(18040, 301, 6, 6);
    EXPECT_EQ(findSlot(0, 0), 18039);

    EXPECT_EQ(findSlot(100, 1), 36);
    enter(36, 302, 7, 7);
    EXPECT_EQ(findSlot(100, 1), 72);
    enter(72, 303, 100, 1);
    EXPECT_EQ(findSlot(100, 1), 72);
}

TEST_F(StringTableTest, AnEmptiedSlotIsFreeWhateverItHolds)
{
    enter(36, 302, 100, 1);
    codeValue[36] = kEmptySlot;
    EXPECT_EQ(findSlot(100, 1), 36);
}

TEST_F(StringTableTest, AFullTableFindsEveryString)
{
    uint32_t code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix) {
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code) {
            int slot = findSlot(prefix, byte);
            ASSERT_EQ(codeValue[slot], kEmptySlot);
            enter(slot, code, prefix, static_cast<uint8_t>(byte));
        }
    }
    code = kFirstFreeCode;
    for (uint32_t prefix = 0; code <= 16383; ++prefix)
        for (uint32_t byte = 0; byte < 256 && code <= 16383; byte += 3, ++code)
            ASSERT_EQ(codeValue[findSlot(prefix, byte)], static_cast<int32_t>(code));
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
