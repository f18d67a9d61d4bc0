// One-shot calls between buffers, over the streaming contexts.
#include <cstdint>
#include <memory>

#include "libquorvin/context.h"

using namespace quorvin::api;

namespace {

struct EncoderFree {
    void operator()(quorvin_encoder* e) const { quorvin_encoder_free(e); }
};
struct DecoderFree {
    void operator()(quorvin_decoder* d) const { quorvin_decoder_free(d); }
};

// The bytes of n * bitsPerByte + extraBits bits and extraBytes more, or
// SIZE_MAX when that does not fit.
size_t scaledBound(size_t n, uint64_t bitsPerByte, uint64_t extraBits, size_t extraBytes)
{
    constexpr uint64_t kLargest = UINT64_MAX / 32;
    if (n > kLargest || extraBits > kLargest) return SIZE_MAX;
    const uint64_t bytes = (uint64_t{n} * bitsPerByte + extraBits + 7) / 8 + extraBytes;
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

}  // namespace

extern "C" {

size_t quorvin_compress_bound(quorvin_method method, size_t n)
{
    switch (method) {
    case QUORVIN_LZH:
        // All literals: a flag byte for every eight.
        return scaledBound(n, 9, 0, 0);
    case QUORVIN_LZARI:
        // The header; a literal narrows the interval to no less than one of
        // its 2^17 steps, which then takes at most 17 doublings; a match
        // takes at most 34 bits for three bytes or more. Two bits and the
        // padding end the stream.
        return n == 0 ? 4 : scaledBound(n, 17, 2, 4);
    case QUORVIN_LZW:
        // A code of at most 14 bits per byte, a reset code per 100 bytes,
        // the last string, the end code and the three zero codes.
        return scaledBound(n, 14, 14 * (n / 100 + 5), 0);
    case QUORVIN_METHOD_WIDTH_:
        break;
    }
    return 0;
}

quorvin_status quorvin_compress(quorvin_method method, const void* src, size_t src_size, void* dst,
                                size_t dst_capacity, size_t* dst_size)
{
    if (dst_size != nullptr) *dst_size = 0;
    if (!validMethod(method) || dst_size == nullptr || (src == nullptr && src_size != 0) ||
        (dst == nullptr && dst_capacity != 0))
        return QUORVIN_INVALID_ARGUMENT;
    std::unique_ptr<quorvin_encoder, EncoderFree> encoder(quorvin_encoder_create(method));
    if (encoder == nullptr) return QUORVIN_OUT_OF_MEMORY;
    quorvin_status status = quorvin_encoder_set_pledged_size(encoder.get(), src_size);
    if (status != QUORVIN_OK) return status;
    quorvin_in_buffer in{src, src_size, 0};
    quorvin_out_buffer out{dst, dst_capacity, 0};
    status = quorvin_encode(encoder.get(), &out, &in, QUORVIN_FINISH);
    *dst_size = out.pos;
    if (status == QUORVIN_STREAM_END) return QUORVIN_OK;
    return status == QUORVIN_OK ? QUORVIN_DST_TOO_SMALL : status;
}

quorvin_status quorvin_expand(quorvin_method method, const void* src, size_t src_size, void* dst,
                              size_t dst_capacity, size_t* dst_size)
{
    if (dst_size != nullptr) *dst_size = 0;
    if (!validMethod(method) || dst_size == nullptr || (src == nullptr && src_size != 0) ||
        (dst == nullptr && dst_capacity != 0))
        return QUORVIN_INVALID_ARGUMENT;
    std::unique_ptr<quorvin_decoder, DecoderFree> decoder(quorvin_decoder_create(method));
    if (decoder == nullptr) return QUORVIN_OUT_OF_MEMORY;
    quorvin_in_buffer in{src, src_size, 0};
    quorvin_out_buffer out{dst, dst_capacity, 0};
    const quorvin_status status = quorvin_decode(decoder.get(), &out, &in, QUORVIN_FINISH);
    *dst_size = out.pos;
    if (status == QUORVIN_STREAM_END) return in.pos < in.size ? QUORVIN_TRAILING_DATA : QUORVIN_OK;
    return status == QUORVIN_OK ? QUORVIN_DST_TOO_SMALL : status;
}

quorvin_status quorvin_lzari_expanded_size(const void* src, size_t src_size, uint64_t* expanded_size)
{
    if ((src == nullptr && src_size != 0) || expanded_size == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (src_size < 4) return QUORVIN_TRUNCATED;
    const auto* b = static_cast<const uint8_t*>(src);
    *expanded_size = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
    return QUORVIN_OK;
}

}  // extern "C"
