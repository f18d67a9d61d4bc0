// SPDX-License-Identifier: MIT
// The LZARI library through its entry function: golden bytes and text,
// round trips, the fatal exits and the sources the header cannot describe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "codec_calls.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

// Each row holds the source, its packed bytes in hex, and the text printed when compressing and
// when expanding. The first four packed bytes are the source length, low byte first: 40 00 00 00
// is 64. Out counts them too, so "abc" gives 8 and 8/3 prints as 2.667. The compressor's last
// progress count can trail the source, as in 61 for the 64 a's, while the expander's ends at the
// full length.
const GoldenCase kCases[] = {
    {"", "00 00 00 00", "", ""},
    {"Z", "01 00 00 00 B6 00", "           1\rIn : 1 bytes\nOut: 6 bytes\nOut/In: 6.000\n",
     "           1\r           1\n"},
    {"abc", "03 00 00 00 B0 A8 C2 00", "           3\rIn : 3 bytes\nOut: 8 bytes\nOut/In: 2.667\n",
     "           1\r           3\n"},
    {std::string(10, ' '), "0A 00 00 00 29 93 C0", "          10\rIn : 10 bytes\nOut: 7 bytes\nOut/In: 0.700\n",
     "          10\r          10\n"},
    {std::string(64, 'a'), "40 00 00 00 B0 1A A8 C3 2C 68",
     "          61\rIn : 64 bytes\nOut: 10 bytes\nOut/In: 0.156\n", "           1\r          64\n"},
};

TEST(LzariGolden, CompressesAndExpandsSmallInputs)
{
    expectGoldenCases(LZLZARI, kCases);
}

TEST(LzariRoundTrip, VariedInputsAndOutEqualsTheFileSize)
{
    TempDir dir;
    Bytes runs;
    // Stretches of 2500 equal bytes alternate with 2500 bytes that step by 7 and so repeat every
    // 256.
    for (int i = 0; i < 50000; ++i) runs.push_back(static_cast<uint8_t>(i % 5000 < 2500 ? 'r' : i * 7));
    Bytes mixed = textBytes(120000, 8);
    Bytes noise = randomBytes(80000, 9);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const std::pair<const char*, Bytes> samples[] = {
        {"one byte", {0xFF}},     {"two bytes", {7, 7}},           {"run", Bytes(200000, 'q')},
        {"runs", runs},           {"binary", randomBytes(70000, 3)}, {"text", textBytes(300000, 4)},
        {"text and noise", mixed}};
    for (const auto& [name, bytes] : samples) {
        SCOPED_TRACE(name);
        CallResult packed = callOnBytes(LZLZARI, bytes, 1, dir);
        EXPECT_NE(packed.printed.find("\nOut: " + std::to_string(packed.output.size()) + " bytes\n"), std::string::npos);
        // Mode -1 expands just as the 0 used by the other tests does.
        CallResult unpacked = callOnBytes(LZLZARI, packed.output, -1, dir);
        EXPECT_EQ(unpacked.output, bytes);
        EXPECT_TRUE(unpacked.printed.ends_with(std::to_string(bytes.size()) + "\n"));
    }
}

// Model state or counters left over from the first call would change the second call's code bytes
// or its printed totals.
TEST(LzariRoundTrip, TwoCallsInOneProcessCountOnlyTheirOwnBytes)
{
    TempDir dir;
    CallResult first = callOnBytes(LZLZARI, bytesOf("abc"), 1, dir);
    CallResult second = callOnBytes(LZLZARI, bytesOf("abc"), 1, dir);
    EXPECT_EQ(toHex(second.output), "03 00 00 00 B0 A8 C2 00");
    EXPECT_EQ(first.printed, second.printed);
}

TEST(LzariDamaged, TruncatedFileStillExpandsToTheHeaderLength)
{
    TempDir dir;
    Bytes source = textBytes(20000, 5);
    CallResult packed = callOnBytes(LZLZARI, source, 1, dir);
    // Keeping 4 bytes leaves the bare header and no code at all; the bits the decoder then reads
    // past the end are all ones.
    for (std::size_t keep : {std::size_t{4}, std::size_t{5}, packed.output.size() / 2, packed.output.size() - 1}) {
        SCOPED_TRACE(keep);
        Bytes cut(packed.output.begin(), packed.output.begin() + static_cast<std::ptrdiff_t>(keep));
        CallResult unpacked = callOnBytes(LZLZARI, cut, 0, dir);
        EXPECT_GE(unpacked.output.size(), source.size());
        // The length is checked between items, so a last match may overshoot. The longest match is
        // 60 bytes: begun with one byte still due, it writes 59 too many.
        EXPECT_LE(unpacked.output.size(), source.size() + 59);
        EXPECT_EQ(unpacked.printed.find("Error"), std::string::npos);
    }
}

// The fatal exits end the whole process, so the call runs in a child and the test sees its exit
// code and output. The temporaries made by wide live until the call returns, which keeps both
// pointers valid.
ProcessResult callInChild(const std::string& source, const std::string& destination, int32_t mode)
{
    return runInChild([&] { LZLZARI(wide(source).c_str(), wide(destination).c_str(), mode); });
}

TEST(LzariFatal, ShortHeaderEndsTheProcessWithReadError)
{
    TempDir dir;
    // Zero to three bytes, all short of the four-byte header. An empty file fails as well, since
    // even an empty source packs to four zero bytes.
    for (const char* hex : {"", "01", "01 00", "01 00 00"}) {
        SCOPED_TRACE(hex);
        writeFile(dir.path("in"), fromHex(hex));
        ProcessResult r = callInChild(dir.path("in"), dir.path("out"), 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "\nRead Error\n");
    }
}

TEST(LzariFatal, FullDiskEndsTheProcessWithWriteError)
{
    TempDir dir;
    writeFile(dir.path("small"), "abc");
    // /dev/full opens normally but fails writes with "no space". Eight bytes stay buffered until
    // the run is over, so the totals come out before the error.
    ProcessResult small = callInChild(dir.path("small"), "/dev/full", 1);
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_EQ(small.out, "           3\rIn : 3 bytes\nOut: 8 bytes\nOut/In: 2.667\n\nWrite Error\n");

    // Random bytes barely shrink, so the output outgrows the 64 KiB block and the failing write is
    // met before any totals are printed.
    writeFile(dir.path("large"), randomBytes(400000, 2));
    ProcessResult large = callInChild(dir.path("large"), "/dev/full", 1);
    EXPECT_EQ(large.exitCode, 1);
    EXPECT_TRUE(large.out.ends_with("\nWrite Error\n"));
    EXPECT_EQ(large.out.find("In : "), std::string::npos);  // ended inside the run

    writeFile(dir.path("packed"), fromHex("03 00 00 00 B0 A8 C2 00"));
    // The expander ignores failed writes while it runs, so both progress counts appear before the
    // check at the end reports the error.
    ProcessResult expand = callInChild(dir.path("packed"), "/dev/full", 0);
    EXPECT_EQ(expand.exitCode, 1);
    EXPECT_EQ(expand.out, "           1\r           3\n\nWrite Error\n");
}

TEST(LzariLimits, SourceThatCannotBeMeasuredWritesNothing)
{
    TempDir dir;
    ProcessResult r = runInChild([&] {
        int fds[2];
        // Exit code 3 keeps a failed setup apart from the library's own 1 and from a normal
        // return.
        if (pipe(fds) != 0) _exit(3);
        if (write(fds[1], "abc", 3) != 3) _exit(3);
        close(fds[1]);
        // The /proc path lets the library open the pipe by name; a pipe cannot seek, so its length
        // is unknown.
        std::string source = "/proc/self/fd/" + std::to_string(fds[0]);
        LZLZARI(wide(source).c_str(), wide(dir.path("out")).c_str(), 1);
    });
    // Unlike the fatal errors, this refusal returns to the caller, so the child ends with 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\nCannot measure source length\n");
    EXPECT_TRUE(readFile(dir.path("out")).empty());
}

TEST(LzariLimits, SourceOf4GiBOrMoreWritesNothing)
{
    TempDir dir;
    const std::string source = dir.path("sparse");
    int fd = open(source.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file sets its length without writing data. 2^32 is one more than the largest
    // length four header bytes can hold.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
    close(fd);
    std::string printed = captureStdout([&] { LZLZARI(wide(source).c_str(), wide(dir.path("out")).c_str(), 1); });
    EXPECT_EQ(printed, "\nSource is 4 GiB or larger\n");
    EXPECT_TRUE(readFile(dir.path("out")).empty());
}

}  // namespace
}  // namespace quorvin::test
