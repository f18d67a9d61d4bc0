// One LZW conversion on in-memory streams, as LZLZW runs it after opening.
#pragma once

#include "code_stream.h"
#include "entry_frame.h"
#include "fuzz_harness.h"
#include "lzw_codec.h"
#include "string_table.h"

namespace quorvin::fuzz {

inline bool convert(const uint8_t* data, std::size_t size, int32_t mode, std::vector<uint8_t>* sink,
                    std::size_t* count)
{
    lzw::resetCodecState();
    if (!lzw::allocateStringTable()) fail("string table");
    std::FILE* in = openReadStream(data, size);
    std::FILE* out = openWriteStream(sink, count);
    lzw::maxCode = lzw::maxCodeOf(lzw::codeWidth);
    bool returned = runGuarded([mode, in, out] {
        if (mode == kModeCompress) {
            lzw::lzwCompress(in, out);
        } else {
            lzw::codeWidth = lzw::kMinCodeWidth;
            lzw::lzwExpand(in, out);
        }
    });
    std::fclose(in);
    std::fclose(out);
    lzw::releaseStringTable();
    return returned;
}

// Every code takes at least 9 input bits and stands for at most 4000 bytes.
inline std::size_t expansionLimit(const uint8_t*, std::size_t size)
{
    return (size * 8 / 9 + 1) * lzw::kDecodeStackSize;
}

}  // namespace quorvin::fuzz
