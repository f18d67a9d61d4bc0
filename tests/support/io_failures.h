// A table of I/O failures for codec-level tests: which side fails, after
// how many bytes, and in which direction the codec runs.
#pragma once

#include <string>
#include <vector>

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

}  // namespace quorvin::test
