// Block-buffered byte input and output for the codecs' byte loops.
//
// The loops keep their position in a local InputSpan or output pointer,
// which the compiler can hold in registers: a stdio stream's own pointers
// live in memory, and every byte store of a loop may alias them. The blocks
// go through sourceStream and destinationStream with fread and fwrite, so
// the streams' end and error flags tell what happened as before.
//
// One block of each kind serves the library's one run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quorvin {

constexpr std::size_t kBlockSize = 1 << 16;
// Room behind a full output block for what a loop writes before it checks
// again (an LZH group, an LZARI match).
constexpr std::size_t kOutputSlack = 4096;

struct InputSpan {
    const uint8_t* next;
    const uint8_t* end;
    std::FILE* stream;
};

inline InputSpan startInput(std::FILE* stream)
{
    return {nullptr, nullptr, stream};
}

// The next block of the span's stream; empty at the end of the input or
// after a read failure.
InputSpan refillInput(std::FILE* stream);

// Reads one byte into c, refilling span as needed; false at the end.
inline bool readByte(InputSpan& span, int& c)
{
    if (span.next == span.end) {
        span = refillInput(span.stream);
        if (span.next == span.end) return false;
    }
    c = *span.next++;
    return true;
}

extern uint8_t outputBlock[kBlockSize + kOutputSlack];

inline uint8_t* outputStart()
{
    return outputBlock;
}

// Hands outputBlock..next to stream (the result is left to the stream's
// error flag) and returns the start of the block.
uint8_t* drainOutput(uint8_t* next, std::FILE* stream);

// Drains the block once it holds kBlockSize bytes or more.
inline uint8_t* keepOutputRoom(uint8_t* next, std::FILE* stream)
{
    return next >= outputBlock + kBlockSize ? drainOutput(next, stream) : next;
}

}  // namespace quorvin
