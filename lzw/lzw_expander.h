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
    int32_t codeCount;
    // Where the previous and the current string stand, with their lengths
    // (0 for a string that can only be unwound).
    uint64_t previousStart;
    uint32_t previousLength;
    uint64_t currentStart;
    uint32_t currentLength;
};

struct LzwExpander {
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
// compressor cannot have written, decodeStackOverflow at a string longer
// than the decode stack. The output before any of them is pending.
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
