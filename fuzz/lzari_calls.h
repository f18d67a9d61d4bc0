// One LZARI conversion on in-memory streams, as LZLZARI runs it after
// opening.
#pragma once

#include "arithmetic_coder.h"
#include "entry_frame.h"
#include "fuzz_harness.h"
#include "lzari_codec.h"

namespace quorvin::fuzz {

inline bool convert(const uint8_t* data, std::size_t size, int32_t mode, std::vector<uint8_t>* sink,
                    std::size_t* count)
{
    resetRunStats();
    lzari::resetCoder();
    sourceStream = openReadStream(data, size);
    destinationStream = openWriteStream(sink, count);
    bool returned = runGuarded([mode] {
        if (mode == kModeCompress)
            lzari::lzariCompress();
        else
            lzari::lzariExpand();
    });
    std::fclose(sourceStream);
    std::fclose(destinationStream);
    return returned;
}

inline uint32_t headerLength(const uint8_t* data)
{
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

// The header's length, and at most 59 bytes more from the last match.
inline std::size_t expansionLimit(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    uint32_t length = headerLength(data);
    return length == 0 ? 0 : std::size_t{length} + 59;
}

}  // namespace quorvin::fuzz
