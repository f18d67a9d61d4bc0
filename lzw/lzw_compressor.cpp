// SPDX-License-Identifier: MIT
// LZW compressor.
//
// Both sides start a segment with an empty table, width 9 and next code 258,
// and enter one string per code emitted. The width grows when the next code
// passes the largest code of the width (the expander, one code behind, when
// its next code reaches it). Once the table is full at width 14 the
// compressor checks the segment's output ratio every 100 input bytes and
// sends a reset code when it has worsened. The check point is not moved
// back by a reset: after one, the next check waits until the new segment
// has passed the old point. No string grows beyond the expander's
// 4000-byte decode stack: at that length the compressor emits the string
// and spends a code on an entry it does not keep.
#include "lzw/lzw_compressor.h"

namespace quorvin::lzw {

namespace {

constexpr uint32_t kRatioCheckInterval = 100;
constexpr int32_t kStartRatio = 100;
constexpr uint32_t kLongestString = kDecodeStackSize;

void startSegment(CompressorRegisters& s, StringTable& table)
{
    s.codeWidth = kMinCodeWidth;
    s.maxCode = maxCodeOf(s.codeWidth);
    s.writer.segmentBytesOut = 0;
    s.segmentBytesIn = 0;
    s.nextCode = kFirstFreeCode;
    s.lastRatio = kStartRatio;
    emptyStringTable(table);
    // The compression goes on filling the table: the next start empties it.
    table.slotsEmpty = false;
}

// After a code has been emitted with a full table: widens the codes, or at
// the largest width compares the segment's ratio with the last check and
// resets when it has grown.
void widenOrWatchRatio(CompressorRegisters& s, StringTable& table, uint8_t*& out, Observer& observer)
{
    if (s.codeWidth < kMaxCodeWidth) {
        observer.mark(observer, '+');
        ++s.codeWidth;
        s.maxCode = maxCodeOf(s.codeWidth);
        return;
    }
    if (s.segmentBytesIn <= s.nextRatioCheck) return;
    uint32_t ratio = s.writer.segmentBytesOut * 100 / s.segmentBytesIn;
    if (ratio > static_cast<uint32_t>(s.lastRatio)) {
        writeCode(s.writer, out, kResetCode, s.codeWidth);
        observer.mark(observer, 'C');
        startSegment(s, table);
    } else {
        s.lastRatio = static_cast<int32_t>(ratio);
    }
    s.nextRatioCheck = s.segmentBytesIn + kRatioCheckInterval;
}

void finishStream(CompressorRegisters& s, uint8_t*& out, Observer& observer)
{
    if (s.nextCode == s.maxCode && s.codeWidth < kMaxCodeWidth) {
        ++s.codeWidth;
        observer.mark(observer, '+');
    }
    writeCode(s.writer, out, kEndCode, s.codeWidth);
    for (int i = 0; i < 3; ++i) writeCode(s.writer, out, 0, s.codeWidth);
}

}  // namespace

void beginCompression(LzwCompressor& compressor, StringTable& table)
{
    CompressorRegisters& s = compressor.registers;
    s = CompressorRegisters{};
    s.codeWidth = kMinCodeWidth;
    s.maxCode = maxCodeOf(s.codeWidth);
    s.nextCode = kFirstFreeCode;
    s.lastRatio = kStartRatio;
    s.nextRatioCheck = kRatioCheckInterval;
    emptyUsedStringTable(table);
    compressor.started = false;
    compressor.done = false;
    compressor.output.drained = 0;
    compressor.output.filled = 0;
}

CodecStatus lzwCompress(LzwCompressor& compressor, StringTable& table, InputWindow& in, Observer& observer)
{
    if (compressor.done) return CodecStatus::finished;
    table.slotsEmpty = false;
    CompressorRegisters s = compressor.registers;
    OutputBlock& block = compressor.output;
    uint8_t* out = block.bytes + block.filled;
    uint8_t* const blockEnd = block.bytes + kBlockSize;
    const uint8_t* next = in.next;
    const uint8_t* const end = in.end;
    if (out >= blockEnd) return CodecStatus::needOutput;
    CodecStatus status = CodecStatus::finished;
    bool done = false;
    if (!compressor.started) {
        if (next == end && !in.ended) return CodecStatus::needInput;
        if (next == end) {
            finishStream(s, out, observer);
            done = true;
        } else {
            s.stringCode = *next++;
            s.stringLength = 1;
            compressor.started = true;
        }
    }
    // Room is checked after each code written: most bytes only extend the
    // string, and a step writes at most two codes.
    while (!done) {
        if (next == end) {
            if (!in.ended) {
                status = CodecStatus::needInput;
                break;
            }
            writeCode(s.writer, out, s.stringCode, s.codeWidth);
            finishStream(s, out, observer);
            done = true;
            break;
        }
        const uint32_t byte = *next++;
        if (++s.segmentBytesIn % kDotInterval == 0) observer.mark(observer, '.');
        const uint32_t key = keyOf(s.stringCode, byte);
        uint32_t slot = 0;
        const bool bounded = s.stringLength < kLongestString;
        if (bounded) {
            slot = findSlot(table, key);
            if (table.slotKey[slot] != kEmptyKey) {
                s.stringCode = table.codeValue[slot];
                ++s.stringLength;
                continue;
            }
        }
        if (s.nextCode <= s.maxCode) {
            if (bounded) {
                table.slotKey[slot] = key;
                table.codeValue[slot] = static_cast<uint16_t>(s.nextCode);
            }
            ++s.nextCode;
        }
        writeCode(s.writer, out, s.stringCode, s.codeWidth);
        s.stringCode = byte;
        s.stringLength = 1;
        if (s.nextCode > s.maxCode) widenOrWatchRatio(s, table, out, observer);
        if (out >= blockEnd) {
            status = CodecStatus::needOutput;
            break;
        }
    }
    compressor.done = done;
    in.next = next;
    compressor.registers = s;
    block.filled = static_cast<std::size_t>(out - block.bytes);
    return status;
}

}  // namespace quorvin::lzw
