// What the fuzz targets share: quiet standard output, the fatal seam, and a
// failure that the fuzzer reports.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "entry_frame.h"
#include "fatal_seam.h"
#include "memory_streams.h"

namespace quorvin::fuzz {

using test::openReadStream;
using test::openWriteStream;

// The codecs print progress on standard output; a fuzzer runs them millions
// of times.
inline void silenceStdout()
{
    static bool silenced = false;
    if (!silenced && std::freopen("/dev/null", "w", stdout) != nullptr) silenced = true;
}

// Runs body and returns true, or false when the library took its fatal
// exit (which the seam turns into a jump back here).
template <typename Body>
bool runGuarded(Body body)
{
    std::jmp_buf target;
    fatalSeamTarget = &target;
    if (setjmp(target) != 0) {
        fatalSeamTarget = nullptr;
        return false;
    }
    body();
    fatalSeamTarget = nullptr;
    return true;
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace quorvin::fuzz

namespace quorvin::fuzz {

// One call of the library on in-memory streams, as its entry function
// runs it once the files are open. False when the library took its fatal
// exit.
inline bool convert(const uint8_t* data, std::size_t size, int32_t mode, std::vector<uint8_t>* sink,
                    std::size_t* count)
{
    if (!beginCall()) fail("the call could not begin");
    sourceStream = openReadStream(data, size);
    destinationStream = openWriteStream(sink, count);
    bool returned = runGuarded([mode] { convertOpenStreams(mode); });
    closeCallStreams();
    endCall();
    return returned;
}

}  // namespace quorvin::fuzz
