// SPDX-License-Identifier: MIT
// LZW compressor: the codes of the longest known strings, a reset code
// whenever a full table's ratio worsens, the end code and the trailer.
#pragma once

#include <cstdint>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "lzw/code_stream.h"
#include "lzw/string_table.h"

namespace quorvin::lzw {

// The marks both sides give their observer (Observer::mark): '+' when the
// codes widen, 'C' at a reset code, and '.' every kDotInterval source
// bytes or table codes.
constexpr uint32_t kDotInterval = 1000;

// The registers of a compression run, copied into locals while it codes.
struct CompressorRegisters {
    CodeWriter writer;
    int32_t codeWidth;
    uint32_t maxCode;
    uint32_t nextCode;
    int32_t lastRatio;
    // Source bytes since the start or the last reset (the first byte not
    // counted), and the count above which the ratio is checked next.
    uint32_t segmentBytesIn;
    uint32_t nextRatioCheck;
    // The string being extended.
    uint32_t stringCode;
    uint32_t stringLength;
};

struct LzwCompressor {
    CompressorRegisters registers;
    bool started;  // the first byte has been read
    bool done;
    OutputBlock output;
};

// The start of a compression run: an empty table, 9-bit codes.
void beginCompression(LzwCompressor& compressor, StringTable& table);

// Codes what the window holds into compressor.output; finished once the
// input has ended and the end code and trailer are written.
CodecStatus lzwCompress(LzwCompressor& compressor, StringTable& table, InputWindow& in, Observer& observer);

}  // namespace quorvin::lzw
