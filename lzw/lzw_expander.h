// SPDX-License-Identifier: MIT
// LZW expander: the strings of the codes up to the end code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "lzw/code_stream.h"
#include "lzw/string_table.h"

namespace quorvin::lzw {

// The output goes through a buffer that keeps the last kHistoryKept bytes
// of earlier blocks in front of the block being written.
constexpr std::size_t kHistoryKept = std::size_t{1} << 16;
constexpr std::size_t kHistoryBlock = std::size_t{1} << 16;
constexpr std::size_t kHistoryChunk = 16;

struct ExpanderRegisters {
    int32_t width;
    uint32_t maxCode;
    uint32_t nextCode;
    uint32_t previousCode;
    uint8_t firstByte;
    bool literalNext;
    bool afterReset;  // the segment began with a reset code
    int32_t codeCount;
    // Checked expansion, after the end code: the trailer's bits that the
    // stream holds, still to be read.
    uint32_t trailerBits;
    // Where the previous and the current string stand, with their lengths
    // (0 for a string that can only be unwound).
    uint64_t previousStart;
    uint32_t previousLength;
    uint64_t currentStart;
    uint32_t currentLength;
};

struct LzwExpander {
    // Refuse what the compressor never writes (see lzwExpand); set by the
    // owner, kept by beginExpansion. The file library leaves it clear.
    bool checked;
    ExpanderRegisters registers;
    CodeReader reader;
    uint64_t consumedBits;  // the bits of the codes read
    CodecStatus result;     // finished, or why it stopped, once done
    bool done;
    // history[unwritten..next) is output still to be handed on; base is
    // the output offset of history[0].
    std::size_t next;
    std::size_t unwritten;
    uint64_t base;
    // For each table code, the output offset where its string last appeared
    // and its length, 0 when it must be unwound from the table instead.
    uint64_t stringStart[kCodeCount];
    uint16_t stringLength[kCodeCount];
    uint8_t decodeStack[kDecodeStackSize];
    uint8_t history[kHistoryKept + kHistoryBlock + kDecodeStackSize + kHistoryChunk];
};

void beginExpansion(LzwExpander& expander);

// Expands what the window holds up to the end code: finished there;
// truncatedInput when the input ends first, corruptInput at a code the
// compressor cannot have written (above the next code to define),
// bufferExceeded at a string longer than the decode stack. The output
// before any of them is pending.
//
// A checked expander also refuses as corruptInput what the compressor
// never writes: a first code of a segment that is no byte (0..255), a
// reset code before the table is full (width 14 and every code up to
// 16383 handed out but the last), an end code right after a reset, and
// trailer bits that are not zero; it reads the trailer's bits that the
// stream holds, so a stream cut inside them is truncatedInput (after all
// its output).
CodecStatus lzwExpand(LzwExpander& expander, const StringTable& table, InputWindow& in, Observer& observer);

// The output still to be handed on, and the handing on of count of it.
inline const uint8_t* pendingOutput(const LzwExpander& expander, std::size_t& count)
{
    count = expander.next - expander.unwritten;
    return expander.history + expander.unwritten;
}

inline void takeOutput(LzwExpander& expander, std::size_t count)
{
    expander.unwritten += count;
}

// After the end code: the length of the stream the compressor wrote (the
// end code, three zero codes, and no partial byte).
uint64_t expandedStreamSize(const LzwExpander& expander);

}  // namespace quorvin::lzw
