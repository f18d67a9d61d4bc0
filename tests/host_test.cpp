// The host command: usage, refusals, loading and exit statuses.
#include <gtest/gtest.h>

#include "test_support.h"

namespace quorvin::test {
namespace {

TEST(Host, CompressesAndExpandsThroughTheInstalledLayout)
{
    TempDir dir;
    writeFile(dir.path("in"), "abcabcabc");
    ProcessResult packed = runHost({"compress", "--method", "lzh", dir.path("in"), dir.path("in.lzh")});
    EXPECT_EQ(packed.exitCode, 0);
    EXPECT_EQ(packed.out, "           9\rIn : 9 bytes\nOut: 6 bytes\nOut/In: 0.667\n");
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(toHex(readFile(dir.path("in.lzh"))), "07 61 62 63 EE F3");
    ProcessResult unpacked = runHost({"expand", "-m", "lzh", dir.path("in.lzh"), dir.path("back")});
    EXPECT_EQ(unpacked.exitCode, 0);
    EXPECT_EQ(readFile(dir.path("back")), bytesOf("abcabcabc"));
}

TEST(Host, RefusesAnExistingDestinationWithoutForceAndTheSourceAlways)
{
    TempDir dir;
    writeFile(dir.path("in"), "abc");
    writeFile(dir.path("out"), "keep");
    ProcessResult refused = runHost({"compress", "--method", "lzh", dir.path("in"), dir.path("out")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "quorvin: " + dir.path("out") + ": destination exists; use --force to overwrite\n");
    EXPECT_EQ(readFile(dir.path("out")), bytesOf("keep"));

    ProcessResult forced = runHost({"compress", "--method", "lzh", "--force", dir.path("in"), dir.path("out")});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(toHex(readFile(dir.path("out"))), "07 61 62 63");

    ProcessResult self = runHost({"compress", "--method", "lzh", "-f", dir.path("in"), dir.path("in")});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_EQ(self.err, "quorvin: " + dir.path("in") + ": destination is the source\n");
    EXPECT_EQ(readFile(dir.path("in")), bytesOf("abc"));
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
}

TEST(Host, UsageAndLoadErrorsExitWithTwo)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"compress", "a", "b"},
        {"compress", "--method", "zip", "a", "b"},
        {"compress", "--method", "lzh", "a"},
        {"compress", "--method", "lzh", "--bogus", "a", "b"},
        {"call", "lzh", "one", "a", "b"},
        {"call", "lzh", "1", "a"},
        {"call", dir.path("no-such-library.so"), "1", "a", "b"},
        {"compress", "--library", dir.path("none.so"), "--method", "lzh", "/dev/null", dir.path("x")},
    };
    for (const auto& args : cases) {
        ProcessResult r = runHost(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.err.rfind("quorvin: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Host, HelpAndVersion)
{
    ProcessResult help = runHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"compress", "expand", "call", "--method", "--force", "--library", "--version", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    ProcessResult version = runHost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quorvin 1.0.0.1\n");
}

}  // namespace
}  // namespace quorvin::test
