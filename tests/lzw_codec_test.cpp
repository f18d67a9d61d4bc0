// SPDX-License-Identifier: MIT
// The LZW library through its entry function: golden bytes and console
// marks, width growth, resets, long strings and damaged streams.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codec_calls.h"
#include "lzw_codes.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

TEST(LzwGolden, CompressesSmallInputsToKnownBytes)
{
    const GoldenCase cases[] = {
        {"", "80 80 00 00", "Compressing\n\n", "Expanding\n\n"},
        {"A", "20 C0 40 00 00", "Compressing\n\n", "Expanding\n\n"},
        {"ab", "30 98 A0 20 00 00", "Compressing\n\n", "Expanding\n\n"},
        {"aaa", "30 C0 A0 20 00 00", "Compressing\n\n", "Expanding\n\n"},
    };
    expectGoldenCases(LZLZW, cases);
}

TEST(LzwMarks, DotsCountSourceBytesAfterTheFirst)
{
    TempDir dir;
    EXPECT_EQ(callOnBytes(LZLZW, Bytes(1000, 'z'), 1, dir).printed, "Compressing\n\n");
    EXPECT_EQ(callOnBytes(LZLZW, Bytes(1001, 'z'), 1, dir).printed, "Compressing\n.\n");
}

// 254 distinct bytes: every code after the first enters a string, so the
// source ends with the next code at 511, the largest 9-bit code.
TEST(LzwMarks, EndCodeOneBitWiderWhenTheSourceEndsAtTheLargestCode)
{
    TempDir dir;
    Bytes source;
    for (int i = 0; i < 254; ++i) source.push_back(static_cast<uint8_t>(i));
    CallResult packed = callOnBytes(LZLZW, source, 1, dir);
    EXPECT_EQ(packed.printed, "Compressing\n+\n");
    // 254 codes of 9 bits, then the end code and the trailer at 10 bits.
    EXPECT_EQ(packed.output.size(), (254 * 9 + 4 * 10) / 8);
    CallResult unpacked = callOnBytes(LZLZW, packed.output, 0, dir);
    EXPECT_EQ(unpacked.printed, "Expanding\n+\n");
    EXPECT_EQ(unpacked.output, source);
}

long count(const std::string& text, char mark)
{
    return std::count(text.begin(), text.end(), mark);
}

TEST(LzwMarks, RandomDataResetsOnBothSides)
{
    TempDir dir;
    Bytes source = randomBytes(300000, 7);
    CallResult packed = callOnBytes(LZLZW, source, 1, dir);
    CallResult unpacked = callOnBytes(LZLZW, packed.output, 0, dir);
    EXPECT_EQ(unpacked.output, source);
    ASSERT_TRUE(packed.printed.starts_with("Compressing\n+"));
    ASSERT_TRUE(unpacked.printed.starts_with("Expanding\n+"));
    const std::string packMarks = packed.printed.substr(12);
    const std::string unpackMarks = unpacked.printed.substr(10);
    EXPECT_GT(count(packMarks, 'C'), 2);
    EXPECT_EQ(count(packMarks, 'C'), count(unpackMarks, 'C'));
    EXPECT_EQ(count(packMarks, '+'), count(unpackMarks, '+'));
    // Every segment widens five times before its table is full and it resets.
    EXPECT_GE(count(packMarks, '+'), 5 * count(packMarks, 'C'));
    EXPECT_LE(count(packMarks, '+'), 5 * (count(packMarks, 'C') + 1));
    // The compressor's dots start again after each reset, the expander's not.
    EXPECT_LT(count(packMarks, '.'), 299);
    EXPECT_GT(count(unpackMarks, '.'), 0);
}

TEST(LzwRoundTrip, VariedInputs)
{
    TempDir dir;
    Bytes mixed = textBytes(200000, 1);
    Bytes noise = randomBytes(100000, 2);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    Bytes moreText = textBytes(150000, 3);
    mixed.insert(mixed.end(), moreText.begin(), moreText.end());
    const std::pair<const char*, Bytes> samples[] = {
        {"one byte", {0}}, {"text", textBytes(400000, 5)}, {"zeros", Bytes(300000, 0)}, {"text noise text", mixed}};
    for (const auto& [name, bytes] : samples) {
        SCOPED_TRACE(name);
        CallResult packed = callOnBytes(LZLZW, bytes, 1, dir);
        CallResult unpacked = callOnBytes(LZLZW, packed.output, 2, dir);
        EXPECT_EQ(unpacked.output, bytes);
        EXPECT_EQ(unpacked.printed.find("Corrupt"), std::string::npos);
    }
}

// One byte value repeated: the strings grow by one byte per code, and would
// pass the 4000-byte decode stack without the compressor's bound.
TEST(LzwRoundTrip, LongRunsOfOneByteExpand)
{
    TempDir dir;
    for (std::size_t size : {std::size_t{8006000}, std::size_t{8006001}, std::size_t{20000000}}) {
        SCOPED_TRACE(size);
        Bytes source(size, 'a');
        CallResult packed = callOnBytes(LZLZW, source, 1, dir);
        CallResult unpacked = callOnBytes(LZLZW, packed.output, 0, dir);
        EXPECT_TRUE(unpacked.output == source);
        EXPECT_TRUE(unpacked.printed.ends_with("\n") && unpacked.printed.find("Error") == std::string::npos);
    }
}

TEST(LzwDamaged, AStreamWithoutTheBoundEndsWithTheFatalMessage)
{
    // 97, then 258, 259, ...: code 258 + k stands for k + 2 bytes of 'a';
    // code 4257 needs 4001.
    std::vector<uint32_t> codes{97};
    for (uint32_t code = 258; code <= 4257; ++code) codes.push_back(code);
    TempDir dir;
    writeFile(dir.path("in"), writeExpanderCodes(codes));
    ProcessResult r = runInChild(
        [&] { LZLZW(wide(dir.path("in")).c_str(), wide(dir.path("out")).c_str(), 0); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.starts_with("Expanding\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with(".Error during code expansion\n")) << r.out;
    // Every string before the one that does not fit reached the file.
    EXPECT_EQ(readFile(dir.path("out")), Bytes(4000u * 4001u / 2, 'a'));

    codes.pop_back();  // up to 4000 bytes the stack holds the string
    writeFile(dir.path("in"), writeExpanderCodes(codes));
    CallResult unpacked = callOnBytes(LZLZW, readFile(dir.path("in")), 0, dir);
    EXPECT_EQ(unpacked.output.size(), 4000u * 4001u / 2);
}

TEST(LzwDamaged, TruncatedStreamsStopWithTheCorruptLine)
{
    TempDir dir;
    Bytes source = textBytes(50000, 6);
    Bytes packed = callOnBytes(LZLZW, source, 1, dir).output;
    for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{700}, packed.size() / 2, packed.size() - 5}) {
        SCOPED_TRACE(keep);
        Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep));
        CallResult unpacked = callOnBytes(LZLZW, cut, 0, dir);
        EXPECT_EQ(unpacked.result, 999);
        EXPECT_TRUE(unpacked.printed.ends_with("\nCorrupt or truncated input\n")) << unpacked.printed;
        ASSERT_LE(unpacked.output.size(), source.size());
        EXPECT_TRUE(std::equal(unpacked.output.begin(), unpacked.output.end(), source.begin()));
    }
    // Losing trailer bytes alone loses nothing: the end code is whole.
    CallResult shortTrailer = callOnBytes(LZLZW, fromHex("20 C0 40"), 0, dir);
    EXPECT_EQ(shortTrailer.printed, "Expanding\n\n");
    EXPECT_EQ(shortTrailer.output, Bytes{0x41});
}

TEST(LzwDamaged, CodesTheCompressorNeverSendsStopTheExpansion)
{
    const struct {
        const char* name;
        std::vector<uint32_t> codes;
        std::string printed;
        Bytes written;
    } cases[] = {
        {"code above the next code", {97, 300}, "Expanding\n", {'a'}},
        {"reset code handed on as the previous code", {256, 258}, "Expanding\n", {0}},
        {"undefined code handed on after a reset", {98, 256, 300, 258}, "Expanding\nC", {'b', 0x2C}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallResult unpacked = callOnBytes(LZLZW, writeExpanderCodes(c.codes), 0, dir);
        EXPECT_EQ(unpacked.printed, c.printed + "\nCorrupt or truncated input\n");
        EXPECT_EQ(unpacked.output, c.written);
    }
}

// The expander as the format states it: every string unwound from the
// table, a code at a time. Returns the bytes written and whether every code
// was taken (the end code follows them in the stream).
std::pair<Bytes, bool> expandByUnwinding(const std::vector<uint32_t>& codes)
{
    std::vector<uint32_t> prefix(16384);
    std::vector<uint8_t> append(16384);
    Bytes out;
    uint32_t nextCode = 258;
    uint32_t maxCode = 511;
    uint32_t previous = 0;
    uint8_t first = 0;
    bool literalNext = true;
    for (uint32_t code : codes) {
        if (literalNext) {
            out.push_back(static_cast<uint8_t>(code));
            previous = code;
            first = static_cast<uint8_t>(code);
            literalNext = false;
            continue;
        }
        if (code == 256) {
            nextCode = 258;
            maxCode = 511;
            literalNext = true;
            continue;
        }
        Bytes string;
        uint32_t c = code;
        if (code == nextCode) {
            string.push_back(first);
            c = previous;
        } else if (code > nextCode) {
            return {out, false};
        }
        for (; c > 255; c = prefix[c]) {
            if (c < 258 || c >= nextCode) return {out, false};
            string.push_back(append[c]);
        }
        string.push_back(static_cast<uint8_t>(c));
        out.insert(out.end(), string.rbegin(), string.rend());
        first = string.back();
        if (nextCode <= maxCode) {
            prefix[nextCode] = previous;
            append[nextCode] = first;
            if (++nextCode == maxCode && maxCode < 16383) maxCode = maxCode * 2 + 1;
        }
        previous = code;
    }
    return {out, true};
}

// Random code streams: mostly recent and old table codes, now and then a
// code one above the table, a reset, or a first code after a reset that is
// no byte. Their strings reach far back beyond what the expander keeps of
// its output, and some stop at an undefined code.
TEST(LzwExpander, WritesWhatUnwindingTheTableGives)
{
    TempDir dir;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint32_t> codes;
        uint32_t nextCode = 258;
        uint32_t maxCode = 511;
        bool literalNext = true;
        while (codes.size() < 60000) {
            uint32_t code;
            const uint32_t pick = random() % 100000;
            if (literalNext) {
                code = pick < 99000 ? random() % 256 : 256 + random() % (maxCode - 255);
            } else if (pick < 4) {
                code = 256;
            } else if (pick < 3000) {
                code = nextCode;
            } else if (pick < 50000) {
                code = nextCode - 1 - random() % std::min<uint32_t>(nextCode, 8);
            } else {
                code = random() % nextCode;
            }
            if (code == 257 || code > maxCode) continue;
            codes.push_back(code);
            if (literalNext) {
                literalNext = false;
            } else if (code == 256) {
                nextCode = 258;
                maxCode = 511;
                literalNext = true;
            } else if (nextCode <= maxCode && ++nextCode == maxCode && maxCode < 16383) {
                maxCode = maxCode * 2 + 1;
            }
        }
        const auto [expected, ends] = expandByUnwinding(codes);
        ASSERT_LT(expected.size(), 4000u * codes.size());
        CallResult unpacked = callOnBytes(LZLZW, writeExpanderCodes(codes), 0, dir);
        ASSERT_EQ(unpacked.output, expected) << "seed " << seed;
        EXPECT_EQ(unpacked.printed.ends_with("\nCorrupt or truncated input\n"), !ends) << "seed " << seed;
    }
}

TEST(LzwDamaged, RandomBytesEndInBoundedOutput)
{
    TempDir dir;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Bytes noise = randomBytes(5000 + seed * 100, seed);
        CallResult unpacked = callOnBytes(LZLZW, noise, 0, dir);
        EXPECT_EQ(unpacked.result, 999);
        EXPECT_LE(unpacked.output.size(), noise.size() * 8 / 9 * 4000);
    }
}

}  // namespace
}  // namespace quorvin::test

namespace quorvin::test {
namespace {

// With no address space left for the string table the call opens neither
// file. The child caps its data segment at what it already uses and takes
// up what its heap still has free.
TEST(LzwLimits, TableThatCannotBeAllocatedOpensNoFile)
{
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves its own memory";
    const char* emulator = std::getenv("QUORVIN_EMULATOR");
    if (emulator != nullptr && *emulator != '\0') GTEST_SKIP() << "qemu-user does not apply RLIMIT_DATA";
    TempDir dir;
    writeFile(dir.path("in"), "abc");
    ProcessResult r = runInChild([&] {
        std::wstring source = wide(dir.path("in"));
        std::wstring destination = wide(dir.path("out"));
        struct rlimit limit {0, 0};
        setrlimit(RLIMIT_DATA, &limit);
        void* volatile taken = nullptr;
        do {
            taken = std::malloc(1024);
        } while (taken != nullptr);
        LZLZW(source.c_str(), destination.c_str(), 1);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\nOut of memory\n");
    EXPECT_FALSE(fileExists(dir.path("out")));
}

}  // namespace
}  // namespace quorvin::test
