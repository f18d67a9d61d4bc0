// One LZH conversion on in-memory streams, as LZLZH runs it after opening.
#pragma once

#include "entry_frame.h"
#include "fuzz_harness.h"
#include "lzss_codec.h"

namespace quorvin::fuzz {

inline bool convert(const uint8_t* data, std::size_t size, int32_t mode, std::vector<uint8_t>* sink,
                    std::size_t* count)
{
    resetRunStats();
    sourceStream = openReadStream(data, size);
    destinationStream = openWriteStream(sink, count);
    bool returned = runGuarded([mode] {
        if (mode == kModeCompress)
            lzss::lzssCompress();
        else
            lzss::lzssExpand();
    });
    std::fclose(sourceStream);
    std::fclose(destinationStream);
    return returned;
}

// Every item consumes at least one input byte and yields at most 18 bytes
// for two, so nine bytes per input byte at most.
inline std::size_t expansionLimit(const uint8_t*, std::size_t size)
{
    return size * 9;
}

}  // namespace quorvin::fuzz
