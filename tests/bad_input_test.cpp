// SPDX-License-Identifier: MIT
// Bad input through each library's exported function, loaded by the host
// command: files that cannot be opened, the same file twice, names that are
// not UTF-8, empty and damaged files. Never a crash, never a lost source.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace quorvin::test {
namespace {

// The methods of the file libraries, which are these three whatever else
// libquorvin's table holds.
const char* const kFileLibraries[] = {"lzh", "lzari", "lzw"};

// Holds both what a call gave and what it should give, so a test can write the wanted result as a
// brace pair such as {0, "text"}.
struct Expected {
    int exitCode;
    std::string out;
};

// Mode 1 compresses and 0 expands. Standard error must be empty after every call, failing ones
// included, so the check sits here and the result carries only exit code and standard output.
Expected call(const std::string& method, int mode, const std::string& source, const std::string& destination)
{
    ProcessResult r = runHost({"call", method, std::to_string(mode), source, destination});
    EXPECT_EQ(r.err, "");
    return {r.exitCode, r.out};
}

void expectResult(const Expected& actual, const Expected& expected)
{
    EXPECT_EQ(actual.exitCode, expected.exitCode);
    EXPECT_EQ(actual.out, expected.out);
}

TEST(BadInput, FilesThatCannotBeOpened)
{
    TempDir dir;
    writeFile(dir.path("in"), "some text");
    const std::string missing = dir.path("missing");
    const std::string noFolder = dir.path("no/folder/out");
    for (const char* method : kFileLibraries) {
        SCOPED_TRACE(method);
        // Both directions have to refuse a bad name with the same words and still exit with 0.
        for (int mode : {1, 0}) {
            expectResult(call(method, mode, missing, dir.path("out")),
                         {0, "\nCannot open source " + missing + ": No such file or directory\n"});
            expectResult(call(method, mode, dir.root(), dir.path("out")),
                         {0, "\nCannot open source " + dir.root() + ": Is a directory\n"});
            // Must stand before the destination cases: it shows that a source which cannot be read
            // has created no output.
            EXPECT_FALSE(fileExists(dir.path("out")));
            // The source is readable from here on, so only the destination can be the cause of the
            // message.
            expectResult(call(method, mode, dir.path("in"), dir.root()),
                         {0, "\nCannot open destination " + dir.root() + ": Is a directory\n"});
            expectResult(call(method, mode, dir.path("in"), noFolder),
                         {0, "\nCannot open destination " + noFolder + ": No such file or directory\n"});
        }
    }
}

// Names are bytes: one that is not UTF-8 reaches the library escaped and
// names the same file, as source and as destination.
TEST(BadInput, NamesThatAreNotUtf8)
{
    TempDir dir;
    const Bytes text = textBytes(5000, 3);
    writeFile(dir.path("plain"), text);
    // 0xFF occurs nowhere in UTF-8, and 0xC3 starts a two-byte character that "(" cannot finish,
    // so the name is invalid in two ways.
    writeFile(dir.path("bad\xFF\xC3("), text);
    for (const char* method : kFileLibraries) {
        SCOPED_TRACE(method);
        call(method, 1, dir.path("plain"), dir.path("plain.packed"));
        call(method, 1, dir.path("bad\xFF\xC3("), dir.path("\xE9t\xE9"));
        // Both sources hold the same text, so equal outputs show that the odd name reached the
        // right file and changed nothing in the stream.
        EXPECT_EQ(readFile(dir.path("\xE9t\xE9")), readFile(dir.path("plain.packed")));
        call(method, 0, dir.path("\xE9t\xE9"), dir.path("back\x80"));
        EXPECT_EQ(readFile(dir.path("back\x80")), text);
    }
    // The message has to carry the raw byte 0xFF again, not the escaped form in which the name
    // travelled.
    Expected missing = call("lzh", 1, dir.path("gone\xFF"), dir.path("out"));
    EXPECT_EQ(missing.out, "\nCannot open source " + dir.path("gone\xFF") + ": No such file or directory\n");
}

TEST(BadInput, SourceAndDestinationTheSameFileKeepTheSource)
{
    TempDir dir;
    writeFile(dir.path("in"), "precious");
    // Without the links the names below would simply be missing and the cases would prove nothing,
    // hence ASSERT.
    ASSERT_EQ(link(dir.path("in").c_str(), dir.path("hard").c_str()), 0);
    ASSERT_EQ(symlink(dir.path("in").c_str(), dir.path("soft").c_str()), 0);
    for (const char* method : kFileLibraries) {
        for (const std::string& destination : {dir.path("in"), dir.path("hard"), dir.path("soft")}) {
            SCOPED_TRACE(std::string(method) + " " + destination);
            expectResult(call(method, 1, dir.path("in"), destination),
                         {0, "\nSource and destination are the same file\n"});
            expectResult(call(method, 0, dir.path("soft"), destination),
                         {0, "\nSource and destination are the same file\n"});
            // All three names lead to one file. Opening the destination for writing before
            // noticing this would cut that file to nothing, and the text would be gone here.
            EXPECT_EQ(readFile(dir.path("in")), bytesOf("precious"));
        }
    }
}

TEST(BadInput, EmptyFiles)
{
    TempDir dir;
    writeFile(dir.path("empty"), "");
    // Compressing nothing gives each method another result: no bytes for lzh, four for the others.
    // The expansion columns are for an empty file given as compressed input, not for the packed
    // result.
    const struct {
        const char* method;
        int compressExit;
        const char* compressOut;
        const char* compressedHex;
        int expandExit;
        const char* expandOut;
    } cases[] = {
        {"lzh", 0, "", "", 0, ""},
        {"lzari", 0, "", "00 00 00 00", 1, "\nRead Error\n"},
        {"lzw", 0, "Compressing\n\n", "80 80 00 00", 0, "Expanding\n\nCorrupt or truncated input\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        expectResult(call(c.method, 1, dir.path("empty"), dir.path("packed")), {c.compressExit, c.compressOut});
        EXPECT_EQ(toHex(readFile(dir.path("packed"))), c.compressedHex);
        expectResult(call(c.method, 0, dir.path("empty"), dir.path("out")), {c.expandExit, c.expandOut});
        EXPECT_TRUE(readFile(dir.path("out")).empty());
    }
}

// Damaged LZH and LZARI files expand as their formats say, with the usual
// lines only; a truncated LZW file gets the corrupt-input line.
TEST(BadInput, TruncatedAndBitFlippedFiles)
{
    TempDir dir;
    Bytes source = textBytes(30000, 4);
    writeFile(dir.path("in"), source);
    for (const char* method : kFileLibraries) {
        SCOPED_TRACE(method);
        call(method, 1, dir.path("in"), dir.path("packed"));
        Bytes packed = readFile(dir.path("packed"));
        // A third of the stream ends well inside the data, for example at byte 4000 of 12000.
        Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 3));
        writeFile(dir.path("cut"), cut);
        Expected truncated = call(method, 0, dir.path("cut"), dir.path("out"));
        EXPECT_EQ(truncated.exitCode, 0);
        // Compares two truths: the line has to be there for lzw and has to be missing for the
        // other two.
        EXPECT_EQ(truncated.out.find("Corrupt or truncated input") != std::string::npos, std::string(method) == "lzw")
            << truncated.out;
        // Byte 5 lies past the four bytes of length that open an LZARI stream, so the announced
        // size stays right and only coded data is damaged.
        for (std::size_t at : {std::size_t{5}, packed.size() / 2, packed.size() - 3}) {
            Bytes flipped = packed;
            // Flips one bit, the one worth 16; the file's length stays the same.
            flipped[at] ^= 0x10;
            writeFile(dir.path("flipped"), flipped);
            Expected damaged = call(method, 0, dir.path("flipped"), dir.path("out"));
            EXPECT_EQ(damaged.exitCode, 0) << at;
            EXPECT_EQ(damaged.out.find("Error"), std::string::npos) << damaged.out;
        }
        EXPECT_EQ(readFile(dir.path("in")), source);
    }
}

}  // namespace
}  // namespace quorvin::test
