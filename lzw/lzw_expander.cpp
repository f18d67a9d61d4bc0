// SPDX-License-Identifier: MIT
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
#include "lzw/lzw_expander.h"

#include <algorithm>
#include <cstring>

#include "lzw/lzw_compressor.h"

namespace quorvin::lzw {

namespace {

constexpr std::size_t kChunk = kHistoryChunk;

// The output's place while the expander runs.
struct HistoryOutput {
    uint8_t* history;
    uint8_t* next;
    uint8_t* unwritten;  // the first byte not yet handed on
    uint64_t base;       // the output offset of history[0]
};

uint64_t offsetOf(const HistoryOutput& out, const uint8_t* at)
{
    return out.base + static_cast<uint64_t>(at - out.history);
}

// Once a block is full and handed on, moves the last kHistoryKept bytes to
// the front; false while the full block is still to be handed on.
bool keepHistoryRoom(HistoryOutput& out)
{
    if (out.next < out.history + kHistoryKept + kHistoryBlock) return true;
    if (out.unwritten != out.next) return false;
    const uint8_t* kept = out.next - kHistoryKept;
    std::memmove(out.history, kept, kHistoryKept);
    out.base += static_cast<uint64_t>(kept - out.history);
    out.next = out.history + kHistoryKept;
    out.unwritten = out.next;
    return true;
}

// What the expander works with while it runs.
struct Expansion {
    ExpanderRegisters& state;
    const StringTable& table;
    LzwExpander& buffers;
    HistoryOutput& out;
};

// Enters previousCode + firstByte as the next code and widens when the next
// code reaches the largest code of the width.
void defineNextString(Expansion& x, Observer& observer)
{
    ExpanderRegisters& state = x.state;
    const uint32_t code = state.nextCode;
    if (code > state.maxCode) return;
    x.table.prefixCode[code] = state.previousCode;
    x.table.appendByte[code] = state.firstByte;
    x.buffers.stringStart[code] = state.previousStart;
    x.buffers.stringLength[code] =
        static_cast<uint16_t>(state.previousLength == 0 ? 0 : state.previousLength + 1);
    ++state.nextCode;
    if (state.nextCode == state.maxCode && state.width < kMaxCodeWidth) {
        observer.mark(observer, '+');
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

Refusal refuseLongString(uint32_t length)
{
    return length > static_cast<uint32_t>(kDecodeStackSize) ? Refusal::stringTooLong : Refusal::none;
}

// Writes the string of code from the table, as the decode stack unwinds it;
// writes nothing when it refuses the code.
Refusal unwindTableCode(Expansion& x, uint32_t code)
{
    ExpanderRegisters& state = x.state;
    uint8_t* stack = x.buffers.decodeStack;
    int top = 0;
    Refusal refusal;
    if (code == state.nextCode) {
        stack[0] = state.firstByte;
        refusal = unwindString(x.table, stack, 1, state.previousCode, state.nextCode, top);
    } else {
        refusal = unwindString(x.table, stack, 0, code, state.nextCode, top);
    }
    if (refusal != Refusal::none) return refusal;
    for (int i = top; i >= 0; --i) *x.out.next++ = stack[i];
    return Refusal::none;
}

// Writes the string of a byte or table code and records where it stands;
// writes nothing when it refuses the code (one the compressor could not
// have sent here, or a string too long for the decode stack).
Refusal expandTableCode(Expansion& x, uint32_t code)
{
    ExpanderRegisters& state = x.state;
    HistoryOutput& out = x.out;
    if (code > state.nextCode) return Refusal::undefinedCode;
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
            if (Refusal r = unwindTableCode(x, code); r != Refusal::none) return r;
            state.currentLength = 0;
        } else {
            const uint32_t length = state.previousLength + 1;
            if (Refusal r = refuseLongString(length); r != Refusal::none) return r;
            const uint8_t* from = out.history + (state.previousStart - out.base);
            for (uint32_t i = 0; i < length; ++i) start[i] = from[i];
            out.next += length;
            state.currentLength = length;
        }
    } else if (x.buffers.stringLength[code] != 0 && x.buffers.stringStart[code] >= out.base) {
        const uint32_t length = x.buffers.stringLength[code];
        if (Refusal r = refuseLongString(length); r != Refusal::none) return r;
        copyEarlierString(start, out.history + (x.buffers.stringStart[code] - out.base), length);
        out.next += length;
        x.buffers.stringStart[code] = state.currentStart;
        state.currentLength = length;
    } else {
        if (Refusal r = unwindTableCode(x, code); r != Refusal::none) return r;
        const bool copyable = x.buffers.stringLength[code] != 0;
        if (copyable) x.buffers.stringStart[code] = state.currentStart;
        state.currentLength = copyable ? x.buffers.stringLength[code] : 0;
    }
    state.firstByte = *start;
    return Refusal::none;
}

// The first code of a segment is taken as a byte, whatever its value.
void takeLiteral(Expansion& x, uint32_t code)
{
    ExpanderRegisters& state = x.state;
    state.currentStart = offsetOf(x.out, x.out.next);
    state.currentLength = code < kResetCode ? 1 : 0;
    *x.out.next++ = static_cast<uint8_t>(code);
    state.previousCode = code;
    state.firstByte = static_cast<uint8_t>(code);
    state.literalNext = false;
}

void startExpanderSegment(ExpanderRegisters& state)
{
    state.width = kMinCodeWidth;
    state.maxCode = maxCodeOf(state.width);
    state.nextCode = kFirstFreeCode;
    state.literalNext = true;
}

// The compressor resets only once its table is full: the expander, a code
// behind it, has then defined every code but the last.
bool tableFull(const ExpanderRegisters& state)
{
    return state.width == kMaxCodeWidth && state.nextCode >= maxCodeOf(kMaxCodeWidth);
}

// The bits of the three zero codes after the end code that the stream
// holds: the compressor drops the last partial byte.
uint32_t trailerBitsOf(uint64_t consumedBits, int32_t width)
{
    const uint64_t end = (consumedBits + 3 * static_cast<uint64_t>(width)) / 8 * 8;
    return static_cast<uint32_t>(end - consumedBits);
}

CodecStatus statusOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::none:
        break;
    case Refusal::truncated:
        return CodecStatus::truncatedInput;
    case Refusal::undefinedCode:
        return CodecStatus::corruptInput;
    case Refusal::stringTooLong:
        return CodecStatus::bufferExceeded;
    }
    return CodecStatus::finished;
}

}  // namespace

void beginExpansion(LzwExpander& expander)
{
    expander.registers = ExpanderRegisters{};
    startExpanderSegment(expander.registers);
    expander.reader = CodeReader{};
    expander.consumedBits = 0;
    expander.result = CodecStatus::finished;
    expander.done = false;
    expander.next = 0;
    expander.unwritten = 0;
    expander.base = 0;
}

CodecStatus lzwExpand(LzwExpander& expander, const StringTable& table, InputWindow& window, Observer& observer)
{
    if (expander.done) return expander.result;
    // A local copy of the window: every byte stored could otherwise alias
    // its pointers.
    InputWindow in = window;
    ExpanderRegisters state = expander.registers;
    CodeReader reader = expander.reader;
    HistoryOutput out{expander.history, expander.history + expander.next, expander.history + expander.unwritten,
                      expander.base};
    Expansion x{state, table, expander, out};
    uint64_t consumedBits = expander.consumedBits;
    CodecStatus status = CodecStatus::finished;
    for (;;) {
        if (!keepHistoryRoom(out)) {
            status = CodecStatus::needOutput;
            break;
        }
        const bool inTrailer = state.trailerBits != 0;
        const int32_t width =
            inTrailer ? std::min<int32_t>(static_cast<int32_t>(state.trailerBits), kMaxCodeWidth) : state.width;
        // A code needs exactly its own bits: the reader holds them, or the
        // window brings the rest, or the input has ended.
        if (reader.input.count < width && !in.ended &&
            reader.input.count + 8 * static_cast<int64_t>(in.available()) < width) {
            status = CodecStatus::needInput;
            break;
        }
        bool pastEnd;
        const uint32_t code = readCode(reader, in, width, pastEnd);
        if (pastEnd) {
            status = statusOf(Refusal::truncated);
            break;
        }
        if (inTrailer) {
            if (code != 0) {
                status = CodecStatus::corruptInput;
                break;
            }
            state.trailerBits -= static_cast<uint32_t>(width);
            if (state.trailerBits == 0) break;
            continue;
        }
        consumedBits += static_cast<uint32_t>(width);
        if (code == kEndCode) {
            if (!expander.checked) break;
            if (state.literalNext && state.afterReset) {
                status = CodecStatus::corruptInput;
                break;
            }
            state.trailerBits = trailerBitsOf(consumedBits, state.width);
            if (state.trailerBits == 0) break;
            continue;
        }
        if (state.literalNext) {
            if (expander.checked && code >= kResetCode) {
                status = CodecStatus::corruptInput;
                break;
            }
            takeLiteral(x, code);
        } else if (code == kResetCode) {
            if (expander.checked && !tableFull(state)) {
                status = CodecStatus::corruptInput;
                break;
            }
            startExpanderSegment(state);
            state.afterReset = true;
            observer.mark(observer, 'C');
            continue;
        } else {
            if (++state.codeCount == static_cast<int32_t>(kDotInterval)) {
                observer.mark(observer, '.');
                state.codeCount = 0;
            }
            if (Refusal refusal = expandTableCode(x, code); refusal != Refusal::none) {
                status = statusOf(refusal);
                break;
            }
            defineNextString(x, observer);
            state.previousCode = code;
        }
        state.previousStart = state.currentStart;
        state.previousLength = state.currentLength;
    }
    if (status != CodecStatus::needInput && status != CodecStatus::needOutput) {
        expander.done = true;
        expander.result = status;
    }
    window = in;
    expander.registers = state;
    expander.reader = reader;
    expander.consumedBits = consumedBits;
    expander.next = static_cast<std::size_t>(out.next - expander.history);
    expander.unwritten = static_cast<std::size_t>(out.unwritten - expander.history);
    expander.base = out.base;
    return status;
}

uint64_t expandedStreamSize(const LzwExpander& expander)
{
    return (expander.consumedBits + 3 * static_cast<uint64_t>(expander.registers.width)) / 8;
}

}  // namespace quorvin::lzw
