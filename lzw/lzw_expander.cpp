// LZW expander.
//
// The string of a table code is the previous string followed by the first
// byte of the string after it, so it stands in the output just written.
// The expander remembers, for each code, where its string last appeared
// and how long it is, and copies it from there while that place is still
// in the output history. A string it cannot copy is unwound from the
// table: one whose place has left the history, and one built on a code
// sent as the first after a reset that was no byte, whose string follows
// whatever that code comes to mean.
#include <cstring>

#include "code_stream.h"
#include "lzw_codec.h"
#include "string_table.h"

namespace quorvin::lzw {

namespace {

// The output goes through a buffer that keeps the last kHistoryKept bytes
// of earlier blocks in front of the block being written.
constexpr std::size_t kHistoryKept = std::size_t{1} << 16;
constexpr std::size_t kHistoryBlock = std::size_t{1} << 16;
constexpr std::size_t kChunk = 16;
uint8_t history[kHistoryKept + kHistoryBlock + kDecodeStackSize + kChunk];

struct HistoryOutput {
    uint8_t* next;
    uint8_t* unwritten;  // the first byte not yet handed to the stream
    uint64_t base;       // the output offset of history[0]
    std::FILE* stream;
};

HistoryOutput startHistory(std::FILE* stream)
{
    return {history, history, 0, stream};
}

uint64_t offsetOf(const HistoryOutput& out, const uint8_t* at)
{
    return out.base + static_cast<uint64_t>(at - history);
}

void writePending(HistoryOutput& out)
{
    std::fwrite(out.unwritten, 1, static_cast<std::size_t>(out.next - out.unwritten), out.stream);
    out.unwritten = out.next;
}

// Once a block is full, writes it and moves the last kHistoryKept bytes to
// the front.
void keepHistoryRoom(HistoryOutput& out)
{
    if (out.next < history + kHistoryKept + kHistoryBlock) return;
    writePending(out);
    const uint8_t* kept = out.next - kHistoryKept;
    std::memmove(history, kept, kHistoryKept);
    out.base += static_cast<uint64_t>(kept - history);
    out.next = history + kHistoryKept;
    out.unwritten = out.next;
}

// For each table code, the output offset where its string last appeared
// and its length, 0 when it must be unwound from the table instead.
uint64_t stringStart[kCodeCount];
uint16_t stringLength[kCodeCount];

struct ExpanderState {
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

// Enters previousCode + firstByte as the next code and widens when the next
// code reaches the largest code of the width.
void defineNextString(ExpanderState& state)
{
    const uint32_t code = state.nextCode;
    if (code > state.maxCode) return;
    prefixCode[code] = state.previousCode;
    appendByte[code] = state.firstByte;
    stringStart[code] = state.previousStart;
    stringLength[code] = static_cast<uint16_t>(state.previousLength == 0 ? 0 : state.previousLength + 1);
    ++state.nextCode;
    if (state.nextCode == state.maxCode && state.width < kMaxCodeWidth) {
        std::putchar('+');
        ++state.width;
        state.maxCode = maxCodeOf(state.width);
    }
}

// Copies length bytes that end at or before to, in chunks that may run up
// to kChunk - 1 bytes past the end: every byte a chunk needs lies before
// to, so it is never one that an earlier chunk stored.
void copyEarlierString(uint8_t* to, const uint8_t* from, uint32_t length)
{
    for (uint32_t i = 0; i < length; i += kChunk) {
        uint8_t chunk[kChunk];
        std::memcpy(chunk, from + i, kChunk);
        std::memcpy(to + i, chunk, kChunk);
    }
}

// A string longer than the decode stack ends the process, after what was
// written before it has reached the destination.
[[noreturn]] void failLongString(HistoryOutput& out)
{
    writePending(out);
    failExpansion();
}

void refuseLongString(HistoryOutput& out, uint32_t length)
{
    if (length > static_cast<uint32_t>(kDecodeStackSize)) failLongString(out);
}

// Writes the string of code from the table, as the decode stack unwinds it;
// false, writing nothing, when a code on its chain is not defined.
bool unwindTableCode(HistoryOutput& out, uint32_t code, ExpanderState& state)
{
    int top;
    if (code == state.nextCode) {
        decodeStack[0] = state.firstByte;
        top = unwindString(1, state.previousCode, state.nextCode);
    } else {
        top = unwindString(0, code, state.nextCode);
    }
    if (top == kUndefinedCode) return false;
    if (top == kStackOverflow) failLongString(out);
    for (int i = top; i >= 0; --i) *out.next++ = decodeStack[i];
    return true;
}

// Writes the string of a byte or table code and records where it stands;
// false, writing nothing, when the code is not one the compressor could
// have sent here.
bool expandTableCode(HistoryOutput& out, uint32_t code, ExpanderState& state)
{
    if (code > state.nextCode) return false;
    uint8_t* start = out.next;
    state.currentStart = offsetOf(out, start);
    if (code < kResetCode) {
        *out.next++ = static_cast<uint8_t>(code);
        state.currentLength = 1;
    } else if (code == state.nextCode) {
        // The string entered just before this code was sent: the previous
        // string followed by its own first byte, copied a byte at a time
        // because it overlaps what it copies.
        if (state.previousLength == 0 || state.previousStart < out.base) {
            if (!unwindTableCode(out, code, state)) return false;
            state.currentLength = 0;
        } else {
            const uint32_t length = state.previousLength + 1;
            refuseLongString(out, length);
            const uint8_t* from = history + (state.previousStart - out.base);
            for (uint32_t i = 0; i < length; ++i) start[i] = from[i];
            out.next += length;
            state.currentLength = length;
        }
    } else if (stringLength[code] != 0 && stringStart[code] >= out.base) {
        const uint32_t length = stringLength[code];
        refuseLongString(out, length);
        copyEarlierString(start, history + (stringStart[code] - out.base), length);
        out.next += length;
        stringStart[code] = state.currentStart;
        state.currentLength = length;
    } else {
        if (!unwindTableCode(out, code, state)) return false;
        const bool copyable = stringLength[code] != 0;
        if (copyable) stringStart[code] = state.currentStart;
        state.currentLength = copyable ? stringLength[code] : 0;
    }
    state.firstByte = *start;
    return true;
}

// The first code of a segment is taken as a byte, whatever its value.
void takeLiteral(HistoryOutput& out, uint32_t code, ExpanderState& state)
{
    state.currentStart = offsetOf(out, out.next);
    state.currentLength = code < kResetCode ? 1 : 0;
    *out.next++ = static_cast<uint8_t>(code);
    state.previousCode = code;
    state.firstByte = static_cast<uint8_t>(code);
    state.literalNext = false;
}

void startExpanderSegment(ExpanderState& state)
{
    state.width = kMinCodeWidth;
    state.maxCode = maxCodeOf(state.width);
    state.nextCode = kFirstFreeCode;
    state.literalNext = true;
}

}  // namespace

void lzwExpand(std::FILE* in, std::FILE* out)
{
    std::printf("Expanding\n");
    ExpanderState state{};
    startExpanderSegment(state);
    CodeReader reader = startCodeReader(in);
    HistoryOutput output = startHistory(out);
    bool ended = false;
    for (;;) {
        keepHistoryRoom(output);
        uint32_t code = readCode(reader, state.width);
        if (reader.codePastEnd) break;
        if (code == kEndCode) {
            ended = true;
            break;
        }
        if (state.literalNext) {
            takeLiteral(output, code, state);
        } else if (code == kResetCode) {
            startExpanderSegment(state);
            std::putchar('C');
            continue;
        } else {
            if (++state.codeCount == static_cast<int32_t>(kDotInterval)) {
                std::putchar('.');
                state.codeCount = 0;
            }
            if (!expandTableCode(output, code, state)) break;
            defineNextString(state);
            state.previousCode = code;
        }
        state.previousStart = state.currentStart;
        state.previousLength = state.currentLength;
    }
    writePending(output);
    std::printf(ended ? "\n" : "\nCorrupt or truncated input\n");
}

}  // namespace quorvin::lzw
