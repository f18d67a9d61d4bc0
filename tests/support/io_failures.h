// SPDX-License-Identifier: MIT
// A table of I/O failures for library-level tests: which side fails, after
// how many bytes, and in which direction the codec runs; and one call of a
// library on such streams.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/libraries.h"
#include "memory_streams.h"
#include "test_support.h"

namespace quorvin::test {

struct IoFailure {
    const char* name;
    int32_t mode;
    std::size_t readFailsAfter;
    std::size_t writeFailsAfter;
};

// Compressions and expansions of an input of some hundred KiB whose source
// or destination (or both) fails early, late or not at all.
inline std::vector<IoFailure> ioFailures()
{
    return {
        {"compress, source fails at once", 1, 0, kNeverFail},
        {"compress, source fails late", 1, 150000, kNeverFail},
        {"compress, destination fails at once", 1, kNeverFail, 0},
        {"compress, destination fails late", 1, kNeverFail, 40000},
        {"compress, both fail", 1, 70000, 1000},
        {"expand, source fails at once", 0, 0, kNeverFail},
        {"expand, source fails late", 0, 20000, kNeverFail},
        {"expand, destination fails at once", 0, kNeverFail, 0},
        {"expand, destination fails late", 0, kNeverFail, 100000},
        {"expand, both fail", 0, 5000, 1000},
    };
}

// Half text, half noise: large enough that every failure point of the
// table falls inside both the source and the compressed file.
inline Bytes ioFailureInput()
{
    Bytes input = textBytes(100000, 1);
    Bytes noise = randomBytes(100000, 2);
    input.insert(input.end(), noise.begin(), noise.end());
    return input;
}

// What the stream checks after the codec print for a failure.
inline std::string failureLines(const IoFailure& failure, std::size_t inputSize)
{
    std::string lines;
    if (failure.readFailsAfter < inputSize) lines += "\nRead Error\n";
    if (failure.writeFailsAfter != kNeverFail) lines += "\nWrite Error\n";
    return lines;
}

// input compressed by the library, for the expansions of the table.
inline Bytes compressedInput(const LibraryCalls& library, const Bytes& input)
{
    std::vector<uint8_t> packed;
    captureStdout([&] { runOnStreams(library, openReadStream(input.data(), input.size()), openWriteStream(&packed), 1); });
    return packed;
}

// For a library that reports failures and returns: every failure of the
// table prints its lines after the run, and nothing else says "Error".
inline void expectFailuresReported(const LibraryCalls& library)
{
    const Bytes text = ioFailureInput();
    const Bytes packed = compressedInput(library, text);
    for (const IoFailure& failure : ioFailures()) {
        SCOPED_TRACE(failure.name);
        const Bytes& input = failure.mode == kModeCompress ? text : packed;
        std::string printed = captureStdout([&] {
            runOnStreams(library, openReadStream(input.data(), input.size(), failure.readFailsAfter),
                         openWriteStream(nullptr, nullptr, failure.writeFailsAfter), failure.mode);
        });
        std::string expected = failureLines(failure, input.size());
        ASSERT_TRUE(printed.ends_with(expected)) << printed;
        EXPECT_EQ(printed.substr(0, printed.size() - expected.size()).find("Error"), std::string::npos);
    }
}

}  // namespace quorvin::test
