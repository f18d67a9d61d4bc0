// SPDX-License-Identifier: MIT
// quorvin --scan as users meet it: the table, --json, --extract (whose
// carved files -d expands), -m, the exit status and the usage errors.
#include <gtest/gtest.h>

#include "cli_support.h"
#include "quorvin/api.h"
#include "stream_cases.h"
#include "test_support.h"

namespace {

using namespace quorvin::test;

// The shared fixture: a temporary folder with dump.bin, which holds the same source once as an
// LZARI and once as an LZH stream, and noise.bin, random bytes with no stream. The tests derive
// the offsets, sizes and ends they expect from these members.
struct Dump {
    TempDir dir;
    // Must stay declared above lzari and lzh: members are initialised in declaration order, and
    // both compress this one.
    Bytes source = textBytes(5000, 77);
    Bytes lzari = compressed(QUORVIN_LZARI, source);
    Bytes lzh = compressed(QUORVIN_LZH, source);
    // Also the length of the random bytes put before the stream. In hex it is 3E9, which the tests
    // spell out in table rows and file names.
    uint64_t lzariAt = 1001;
    // Known only once the constructor has laid out the image: 1001 + lzari.size() + 300.
    uint64_t lzhAt = 0;

    Dump()
    {
        Bytes image = randomBytes(lzariAt, 3);
        image.insert(image.end(), lzari.begin(), lzari.end());
        image.insert(image.end(), 300, 0xFF);
        lzhAt = image.size();
        image.insert(image.end(), lzh.begin(), lzh.end());
        // Padding after the LZH stream, whose end the table test expects exactly. These 64 bytes
        // count in the file size that the JSON test adds up.
        image.insert(image.end(), 64, 0x00);
        writeFile(dir.path("dump.bin"), image);
        writeFile(dir.path("noise.bin"), randomBytes(20000, 4));
    }
};

// Runs the tool inside the fixture's folder, so arguments and error messages carry bare file
// names.
CliResult scanIn(const Dump& dump, std::vector<std::string> args)
{
    CliRun run;
    run.args = std::move(args);
    run.folder = dump.dir.root();
    return runCli(run);
}

// Upper-case digits without a 0x prefix, as extracted files are named: 1001 gives "3E9". A 64-bit
// value needs at most 16 digits and the terminator, so 24 bytes are enough.
std::string hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
}

TEST(ScanCommand, TableJsonAndStatus)
{
    Dump dump;
    const CliResult table = scanIn(dump, {"--scan", "dump.bin"});
    EXPECT_EQ(table.status, 0) << table.err;
    const std::string lzariEnd = hex(dump.lzariAt + dump.lzari.size());
    const std::string lzhEnd = hex(dump.lzhAt + dump.lzh.size());
    const std::string header = "\nDECIMAL       HEXADECIMAL     DESCRIPTION\n" + std::string(80, '-') + "\n";
    EXPECT_EQ(table.out.substr(0, header.size()), header);
    EXPECT_NE(
        table.out.find("1001          0x3E9           Quorvin lzari stream, " + std::to_string(dump.lzari.size()) +
                       " bytes to 0x" + lzariEnd + ", expands to 5000 bytes\n"),
        std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Quorvin lzh stream, " + std::to_string(dump.lzh.size()) + " bytes to 0x" + lzhEnd),
              std::string::npos)
        << table.out;

    // -m lzari keeps the LZH stream out of the list. Each file gets its own line, with an empty
    // list for noise.bin, and the status is still 0 because dump.bin had a hit.
    const CliResult json = scanIn(dump, {"--scan", "--json", "-m", "lzari", "dump.bin", "noise.bin"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"file\": \"dump.bin\", \"size\": " + std::to_string(dump.lzhAt + dump.lzh.size() + 64) +
                  ", \"streams\": [{\"offset\": 1001, \"end\": " + std::to_string(dump.lzariAt + dump.lzari.size()) +
                  ", \"size\": " + std::to_string(dump.lzari.size()) +
                  ", \"method\": \"lzari\", \"expanded_size\": 5000, \"weak\": false}]}\n"
                  "{\"file\": \"noise.bin\", \"size\": 20000, \"streams\": []}\n");

    // Finding nothing gives status 1, the same as a file that can't be opened; only the message on
    // standard error identifies the latter.
    const CliResult none = scanIn(dump, {"--scan", "-q", "noise.bin"});
    EXPECT_EQ(none.status, 1);
    const CliResult missing = scanIn(dump, {"--scan", "missing.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quorvin: missing.bin: No such file or directory\n");
}

TEST(ScanCommand, ExtractCarvesWhatDecompressionExpands)
{
    Dump dump;
    const CliResult run = scanIn(dump, {"--scan", "--extract", "-T", "2", "dump.bin"});
    // Fatal on failure, since the checks below read files this run has to create.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string folder = dump.dir.path("_dump.bin.extracted/");
    // Each hit leaves two files named by its hex offset: the carved stream with its method's
    // suffix, and the expanded data without one.
    EXPECT_EQ(readFile(folder + "3E9.qlza"), dump.lzari);
    EXPECT_EQ(readFile(folder + "3E9"), dump.source);
    EXPECT_EQ(readFile(folder + hex(dump.lzhAt) + ".qlzh"), dump.lzh);
    EXPECT_EQ(readFile(folder + hex(dump.lzhAt)), dump.source);
    const CliResult expanded = scanIn(dump, {"-d", "-c", "_dump.bin.extracted/3E9.qlza"});
    EXPECT_EQ(expanded.out, std::string(dump.source.begin(), dump.source.end()));
    // A value after --extract replaces the default _dump.bin.extracted folder.
    const CliResult elsewhere = scanIn(dump, {"--scan", "--extract=out", "-q", "dump.bin"});
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_EQ(readFile(dump.dir.path("out/3E9")), dump.source);
}

TEST(ScanCommand, UsageErrors)
{
    Dump dump;
    const std::string hint = "Try 'quorvin --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each message is compared whole, with the hint after it, so further output on standard error
    // would fail the case. Only -m auto is refused here; the JSON test passes a named method.
    const Case cases[] = {
        {{"--scan", "-d", "dump.bin"}, "quorvin: -d and --scan exclude each other\n"},
        {{"--scan", "-m", "auto", "dump.bin"},
         "quorvin: --scan writes its findings to standard output; -m auto, -o and -c are not for it\n"},
        {{"--json", "dump.bin"}, "quorvin: --json, --weak and --extract go with --scan\n"},
        {{"--scan", "--json=x", "dump.bin"}, "quorvin: --json takes no value\n"},
    };
    for (const Case& c : cases) {
        const CliResult r = scanIn(dump, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + hint);
    }
}

}  // namespace
