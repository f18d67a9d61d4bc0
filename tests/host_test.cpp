// SPDX-License-Identifier: MIT
// The host command's call form, the raw contract of the file libraries:
// any mode, no checks, the libraries' own console text, and the statuses of
// the 1.0 command; and the 1.0 compress form writing the libraries' bytes.
#include <gtest/gtest.h>

#include "test_support.h"

namespace quorvin::test {
namespace {

TEST(Host, TheOldFormWritesWhatTheLibraryWritesAndPrintsNothing)
{
    TempDir dir;
    writeFile(dir.path("in"), "abcabcabc");
    ProcessResult packed = runHost({"compress", "--method", "lzh", dir.path("in"), dir.path("in.lzh")});
    EXPECT_EQ(packed.exitCode, 0);
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(toHex(readFile(dir.path("in.lzh"))), "07 61 62 63 EE F3");
    ProcessResult unpacked = runHost({"expand", "-m", "lzh", dir.path("in.lzh"), dir.path("back")});
    EXPECT_EQ(unpacked.exitCode, 0);
    EXPECT_EQ(readFile(dir.path("back")), bytesOf("abcabcabc"));
}

TEST(Host, CallPassesAnyModeAndChecksNothing)
{
    TempDir dir;
    writeFile(dir.path("in.lzh"), Bytes{0x01, 0x61, 0xEE, 0xF0});
    writeFile(dir.path("out"), "old");
    ProcessResult r = runHost({"call", "lzh", "-1", dir.path("in.lzh"), dir.path("out")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.path("out")), bytesOf("aaaa"));

    // The library's own refusal is its console text; the host still exits 0.
    ProcessResult same = runHost({"call", "lzh", "1", dir.path("out"), dir.path("out")});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.out, "\nSource and destination are the same file\n");

    ProcessResult byPath = runHost({"call", std::string(QUORVIN_LIBRARY_DIR) + "/libQuorvinLZH.so.1", "2",
                                    dir.path("in.lzh"), dir.path("out")});
    EXPECT_EQ(byPath.exitCode, 0);
    EXPECT_EQ(readFile(dir.path("out")), bytesOf("aaaa"));

    // A fatal failure of the library ends the process with 1.
    writeFile(dir.path("empty"), "");
    ProcessResult fatal = runHost({"call", "lzari", "0", dir.path("empty"), dir.path("out")});
    EXPECT_EQ(fatal.exitCode, 1);
    EXPECT_EQ(fatal.out, "\nRead Error\n");
}

TEST(Host, CallUsageAndLoadErrorsExitWithTwo)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"call", "lzh", "one", "a", "b"},
        {"call", "lzh", "1", "a"},
        {"call", dir.path("no-such-library.so"), "1", "a", "b"},
        {"call", "zip", "1", "a", "b"},
    };
    for (const auto& args : cases) {
        ProcessResult r = runHost(args);
        EXPECT_EQ(r.exitCode, 2) << args[1];
        EXPECT_EQ(r.err.rfind("quorvin: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ProcessResult library = runHost({"compress", "--library", dir.path("x.so"), "-m", "lzh", "a", "b"});
    EXPECT_EQ(library.exitCode, 1);
    EXPECT_EQ(library.err.rfind("quorvin: --library is gone", 0), 0u) << library.err;
}

}  // namespace
}  // namespace quorvin::test
