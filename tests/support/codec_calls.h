// SPDX-License-Identifier: MIT
// Calls of an entry function on files in a temporary folder, with the
// standard output of the call captured.
#pragma once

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

}  // namespace quorvin::test
