// LZW compressor.
//
// Both sides start a segment with an empty table, width 9 and next code 258,
// and enter one string per code emitted. The width grows when the next code
// passes the largest code of the width (the expander, one code behind, when
// its next code reaches it). Once the table is full at width 14 the
// compressor checks the segment's output ratio every 100 input bytes and
// sends a reset code when it has worsened. No string grows beyond the
// expander's 4000-byte decode stack: at that length the compressor emits the
// string and spends a code on an entry it does not keep.
#include "lzw_codec.h"

#include "byte_io.h"
#include "code_stream.h"
#include "string_table.h"

namespace quorvin::lzw {

namespace {

// The compressor's ratio bookkeeping, set for every call by
// resetCodecState: source bytes since the start or the last reset (the
// first byte not counted), and the count above which the ratio is checked.
uint32_t segmentBytesIn;
uint32_t nextRatioCheck;

constexpr uint32_t kRatioCheckInterval = 100;
constexpr int32_t kStartRatio = 100;
constexpr uint32_t kLongestString = kDecodeStackSize;

struct CompressorState {
    uint32_t nextCode;
    int32_t lastRatio;
};

void startSegment(CompressorState& state)
{
    codeWidth = kMinCodeWidth;
    maxCode = maxCodeOf(codeWidth);
    codeWriter.segmentBytesOut = 0;
    segmentBytesIn = 0;
    state.nextCode = kFirstFreeCode;
    state.lastRatio = kStartRatio;
    emptyStringTable();
}

// After a code has been emitted with a full table: widens the codes, or at
// the largest width compares the segment's ratio with the last check and
// resets when it has grown.
void widenOrWatchRatio(std::FILE* out, CompressorState& state)
{
    if (codeWidth < kMaxCodeWidth) {
        std::putchar('+');
        ++codeWidth;
        maxCode = maxCodeOf(codeWidth);
        return;
    }
    if (segmentBytesIn <= nextRatioCheck) return;
    uint32_t ratio = codeWriter.segmentBytesOut * 100 / segmentBytesIn;
    if (ratio > static_cast<uint32_t>(state.lastRatio)) {
        writeCode(out, kResetCode);
        std::putchar('C');
        startSegment(state);
    } else {
        state.lastRatio = static_cast<int32_t>(ratio);
    }
    nextRatioCheck = segmentBytesIn + kRatioCheckInterval;
}

void finishStream(std::FILE* out, const CompressorState& state)
{
    if (state.nextCode == maxCode && codeWidth < kMaxCodeWidth) {
        ++codeWidth;
        std::putchar('+');
    }
    writeCode(out, kEndCode);
    for (int i = 0; i < 3; ++i) writeCode(out, 0);
    std::putchar('\n');
}

}  // namespace

void resetCodecState()
{
    resetCodeStream();
    segmentBytesIn = 0;
    nextRatioCheck = kRatioCheckInterval;
}

void lzwCompress(std::FILE* in, std::FILE* out)
{
    CompressorState state{kFirstFreeCode, kStartRatio};
    emptyStringTable();
    std::printf("Compressing\n");
    InputSpan source = startInput(in);
    int c;
    if (!readByte(source, c)) {
        finishStream(out, state);
        return;
    }
    uint32_t stringCode = static_cast<uint32_t>(c);
    uint32_t stringLength = 1;
    while (readByte(source, c)) {
        const auto byte = static_cast<uint32_t>(c);
        if (++segmentBytesIn % kDotInterval == 0) std::putchar('.');
        const uint32_t key = keyOf(stringCode, byte);
        uint32_t slot = 0;
        const bool bounded = stringLength < kLongestString;
        if (bounded) {
            slot = findSlot(key);
            if (slotKey[slot] != kEmptyKey) {
                stringCode = codeValue[slot];
                ++stringLength;
                continue;
            }
        }
        if (state.nextCode <= maxCode) {
            if (bounded) {
                slotKey[slot] = key;
                codeValue[slot] = static_cast<uint16_t>(state.nextCode);
            }
            ++state.nextCode;
        }
        writeCode(out, stringCode);
        stringCode = byte;
        stringLength = 1;
        if (state.nextCode > maxCode) widenOrWatchRatio(out, state);
    }
    writeCode(out, stringCode);
    finishStream(out, state);
}

}  // namespace quorvin::lzw
