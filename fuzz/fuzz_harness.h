// SPDX-License-Identifier: MIT
// What the fuzz targets share: the codecs through libquorvin, and a
// failure that the fuzzer reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quorvin/api.h"

namespace quorvin::fuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Expands data with decoder as one stream, in output pieces of a 64 KiB
// buffer; the bytes go to sink when it is given and are counted in written.
inline quorvin_status decodeAll(quorvin_decoder* decoder, const uint8_t* data, std::size_t size,
                                std::vector<uint8_t>* sink, std::size_t& written)
{
    static uint8_t piece[1 << 16];
    quorvin_in_buffer in{data, size, 0};
    quorvin_status status;
    written = 0;
    do {
        quorvin_out_buffer out{piece, sizeof piece, 0};
        status = quorvin_decode(decoder, &out, &in, QUORVIN_FINISH);
        written += out.pos;
        if (sink != nullptr) sink->insert(sink->end(), piece, piece + out.pos);
    } while (status == QUORVIN_OK);
    return status;
}

// The same with a decoder of its own.
inline quorvin_status expandStream(quorvin_method method, const uint8_t* data, std::size_t size,
                                   std::vector<uint8_t>* sink, std::size_t& written)
{
    quorvin_decoder* decoder = quorvin_decoder_create(method);
    if (decoder == nullptr) fail("no decoder");
    const quorvin_status status = decodeAll(decoder, data, size, sink, written);
    quorvin_decoder_free(decoder);
    return status;
}

inline std::vector<uint8_t> compressAll(quorvin_method method, const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> packed(quorvin_compress_bound(method, size));
    std::size_t packedSize = 0;
    if (quorvin_compress(method, data, size, packed.data(), packed.size(), &packedSize) != QUORVIN_OK)
        fail("compression failed");
    packed.resize(packedSize);
    return packed;
}

}  // namespace quorvin::fuzz
