// SPDX-License-Identifier: MIT
// The entry frame: files that cannot be opened, source and destination the
// same file, and the result of every call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec_calls.h"
#include "quorvin/quorvin.h"

namespace quorvin::test {
namespace {

// Every call must return 999, whether it succeeds or fails, so the captured console text is what
// tells the outcomes apart. The check is EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string call(const std::wstring& source, const std::wstring& destination, int32_t mode = 1)
{
    int32_t result = 0;
    std::string printed = captureStdout([&] { result = LZLZH(source.c_str(), destination.c_str(), mode); });
    EXPECT_EQ(result, 999);
    return printed;
}

TEST(EntryFrame, MissingOrDirectorySourceIsReportedAndNoDestinationIsMade)
{
    TempDir dir;
    const std::string missing = dir.path("missing");
    const std::string destination = dir.path("out");
    EXPECT_EQ(call(wide(missing), wide(destination)),
              "\nCannot open source " + missing + ": No such file or directory\n");
    EXPECT_FALSE(fileExists(destination));
    // Linux lets a directory be opened for reading and fails only the read, yet the refusal must
    // come before a destination is created. Mode 0 covers the expanding direction.
    EXPECT_EQ(call(wide(dir.root()), wide(destination), 0),
              "\nCannot open source " + dir.root() + ": Is a directory\n");
    EXPECT_FALSE(fileExists(destination));
}

TEST(EntryFrame, UnreadableSourceIsReported)
{
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempDir dir;
    const std::string source = dir.path("secret");
    writeFile(source, "abc");
    chmod(source.c_str(), 0);
    EXPECT_EQ(call(wide(source), wide(dir.path("out"))),
              "\nCannot open source " + source + ": Permission denied\n");
}

TEST(EntryFrame, DestinationThatCannotBeOpenedIsReported)
{
    TempDir dir;
    const std::string source = dir.path("in");
    writeFile(source, "abc");
    // Opening for writing creates a missing file but not its missing parent folders, so this path
    // fails with "No such file or directory".
    const std::string inMissingFolder = dir.path("no/such/out");
    EXPECT_EQ(call(wide(source), wide(inMissingFolder)),
              "\nCannot open destination " + inMissingFolder + ": No such file or directory\n");
    EXPECT_EQ(call(wide(source), wide(dir.root())),
              "\nCannot open destination " + dir.root() + ": Is a directory\n");
}

TEST(EntryFrame, PathsThatAreNotUnicodeCannotBeOpened)
{
    TempDir dir;
    const std::string source = dir.path("in");
    writeFile(source, "abc");
    // A lone surrogate encodes no character, so the message shows U+FFFD (EF BF BD) in its place.
    std::wstring surrogate = wide(dir.path("bad")) + L'\xD800';
    EXPECT_EQ(call(surrogate, wide(dir.path("out"))),
              "\nCannot open source " + dir.path("bad") + "\xEF\xBF\xBD: Invalid or incomplete multibyte or wide character\n");
    // One past U+10FFFF, the last code point; it fits because wchar_t has 32 bits here.
    std::wstring tooLarge = wide(dir.path("big")) + static_cast<wchar_t>(0x110000);
    EXPECT_EQ(call(wide(source), tooLarge),
              "\nCannot open destination " + dir.path("big") + "\xEF\xBF\xBD: Invalid or incomplete multibyte or wide character\n");
    // Would exist if the bad character were dropped and the rest of the path opened.
    EXPECT_FALSE(fileExists(dir.path("big")));
}

TEST(EntryFrame, NullPathsCannotBeOpened)
{
    TempDir dir;
    writeFile(dir.path("in"), "abc");
    // Calls the entry directly, since the helper takes wstrings, which cannot hold a null pointer.
    std::string printed = captureStdout([&] { EXPECT_EQ(LZLZH(nullptr, wide(dir.path("out")).c_str(), 1), 999); });
    EXPECT_EQ(printed, "\nCannot open source (null): Invalid argument\n");
    printed = captureStdout([&] { EXPECT_EQ(LZLZH(wide(dir.path("in")).c_str(), nullptr, 0), 999); });
    EXPECT_EQ(printed, "\nCannot open destination (null): Invalid argument\n");
}

TEST(EntryFrame, WidePathsBecomeUtf8WhateverTheLocale)
{
    TempDir dir;
    const std::string name = dir.path("caf\xC3\xA9-\xF0\x9F\x93\xA6");  // café-📦
    writeFile(name, "abc");
    // The same name as code points: U+00E9 is C3 A9 in UTF-8, and U+1F4E6 is F0 9F 93 A6. The call
    // finds the file only if the conversion gives exactly these bytes.
    std::wstring path = wide(dir.path("caf")) + L'\u00E9' + L'-' + static_cast<wchar_t>(0x1F4E6);
    // Three literals cost one flag byte more, so 3 bytes become 4 and the ratio is 4/3 = 1.333.
    EXPECT_EQ(call(path, wide(dir.path("out"))), "           3\rIn : 3 bytes\nOut: 4 bytes\nOut/In: 1.333\n");
}

// U+DC80..U+DCFF name the bytes 0x80..0xFF of a name that is not UTF-8;
// the surrogates just outside that range are still no path.
TEST(EntryFrame, EscapedBytesNameFilesThatAreNotUtf8)
{
    TempDir dir;
    const std::string latin1 = dir.path("caf\xE9");
    writeFile(latin1, "abc");
    // The escape is 0xDC00 plus the byte: 0xDCE9 stands for 0xE9, which alone is not valid UTF-8.
    const std::wstring escaped = wide(dir.path("caf")) + static_cast<wchar_t>(0xDCE9);
    EXPECT_EQ(call(escaped, escaped + L".lzh"), "           3\rIn : 3 bytes\nOut: 4 bytes\nOut/In: 1.333\n");
    // Reading by the raw byte name proves that the destination path was unescaped too. Flag byte
    // 07 has its three low bits set, one for each literal.
    EXPECT_EQ(toHex(readFile(latin1 + ".lzh")), "07 61 62 63");
    // Both ends of the escaped range, 0x80 and 0xFF.
    writeFile(dir.path("\x80\xFF"), "abc");
    EXPECT_EQ(call(wide(dir.path("")) + static_cast<wchar_t>(0xDC80) + static_cast<wchar_t>(0xDCFF),
                   wide(dir.path("out"))).find("Cannot"), std::string::npos);
    for (wchar_t outside : {static_cast<wchar_t>(0xDC7F), static_cast<wchar_t>(0xDD00)}) {
        EXPECT_EQ(call(wide(dir.path("x")) + outside, wide(dir.path("out"))),
                  "\nCannot open source " + dir.path("x") + "\xEF\xBF\xBD: Invalid or incomplete multibyte or wide character\n");
    }
}

TEST(EntryFrame, SourceAndDestinationTheSameFileIsRefused)
{
    TempDir dir;
    const std::string source = dir.path("in");
    writeFile(source, "precious data");
    // A hard link shares the file but has a name of its own that resolves to no other, so
    // comparing paths, even resolved ones, would miss it.
    ASSERT_EQ(link(source.c_str(), dir.path("hard").c_str()), 0);
    ASSERT_EQ(symlink(source.c_str(), dir.path("soft").c_str()), 0);
    for (const std::string& destination : {source, dir.path("hard"), dir.path("soft"), dir.path("./in")}) {
        SCOPED_TRACE(destination);
        for (int32_t mode : {1, 0}) EXPECT_EQ(call(wide(source), wide(destination), mode), "\nSource and destination are the same file\n");
        // Opening the destination with truncation before the comparison would have emptied the
        // source.
        EXPECT_EQ(readFile(source), bytesOf("precious data"));
    }
}

TEST(EntryFrame, EmptySourceReturnsWithAnEmptyDestination)
{
    TempDir dir;
    CallResult packed = callOnBytes(LZLZH, {}, 1, dir);
    EXPECT_EQ(packed.result, 999);
    EXPECT_TRUE(packed.output.empty());
    // Not even the In and Out lines appear for an empty source.
    EXPECT_EQ(packed.printed, "");
    CallResult unpacked = callOnBytes(LZLZH, {}, 0, dir);
    EXPECT_EQ(unpacked.result, 999);
    EXPECT_TRUE(unpacked.output.empty());
}

TEST(EntryFrame, WriteFailureOfAFullDiskIsReported)
{
    TempDir dir;
    const std::string source = dir.path("in");
    // /dev/full opens normally but fails writes with "no space left". With buffered output, a tiny
    // result may meet that error only at the final flush, while a large one meets it during
    // compression; both must be reported.
    for (std::size_t size : {std::size_t{10}, std::size_t{300000}}) {
        writeFile(source, textBytes(size, 1));
        std::string printed = call(wide(source), L"/dev/full");
        // A search, not an exact match, because other console text may surround the error.
        EXPECT_NE(printed.find("\nWrite Error\n"), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace quorvin::test
