// SPDX-License-Identifier: MIT
// Calls of an entry function on files in a temporary folder, with the
// standard output of the call captured.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "test_support.h"

namespace quorvin::test {

using Entry = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);

struct CallResult {
    int32_t result;
    Bytes output;
    std::string printed;
};

// Writes input to a file, calls entry on it with mode and returns the
// destination's bytes and what the call printed.
inline CallResult callOnBytes(Entry entry, const Bytes& input, int32_t mode, const TempDir& dir)
{
    const std::string source = dir.path("call-source");
    const std::string destination = dir.path("call-destination");
    writeFile(source, input);
    CallResult call{};
    call.printed = captureStdout([&] { call.result = entry(wide(source).c_str(), wide(destination).c_str(), mode); });
    call.output = fileExists(destination) ? readFile(destination) : Bytes{};
    return call;
}

// A small input, the bytes an entry function compresses it to and what the
// compression and the expansion print.
struct GoldenCase {
    std::string input;
    std::string compressedHex;
    std::string compressPrinted;
    std::string expandPrinted;
};

// Compresses each input through entry (mode 1) and expands the result
// (mode 0), expecting the case's bytes and text, the input back and the
// entry function's result 999 from both calls.
inline void expectGoldenCases(Entry entry, std::span<const GoldenCase> cases)
{
    TempDir dir;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE("input: \"" + c.input + "\"");
        CallResult packed = callOnBytes(entry, bytesOf(c.input), 1, dir);
        EXPECT_EQ(packed.result, 999);
        EXPECT_EQ(toHex(packed.output), c.compressedHex);
        EXPECT_EQ(packed.printed, c.compressPrinted);
        CallResult unpacked = callOnBytes(entry, packed.output, 0, dir);
        EXPECT_EQ(unpacked.result, 999);
        EXPECT_EQ(unpacked.output, bytesOf(c.input));
        EXPECT_EQ(unpacked.printed, c.expandPrinted);
    }
}

}  // namespace quorvin::test
