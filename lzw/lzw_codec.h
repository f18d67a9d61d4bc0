// LZW codec: compressor and expander over the code stream and string table.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quorvin::lzw {

// Both sides print a dot for every kDotInterval source bytes or table codes.
constexpr uint32_t kDotInterval = 1000;

// The per-call start of the codec state, code stream included.
void resetCodecState();

// Compresses in to out: the codes of the longest known strings, a reset
// code whenever a full table's ratio worsens, the end code and the trailer.
void lzwCompress(std::FILE* in, std::FILE* out);

// Expands in to out up to the end code. A stream the compressor cannot
// have written stops with "Corrupt or truncated input".
void lzwExpand(std::FILE* in, std::FILE* out);

}  // namespace quorvin::lzw
