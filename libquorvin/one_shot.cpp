// SPDX-License-Identifier: MIT
// One-shot calls between buffers, over the streaming contexts.
#include <cstdint>
#include <memory>
#include <optional>

#include "libquorvin/context.h"
#include "libquorvin/methods.h"
#include "quorvin/quorvin.hpp"

using namespace quorvin::api;

namespace {

// Empties *dst_size where it is given, and says whether the arguments of a
// one-shot call can be used: a method, a size to report, and buffers where
// their sizes are not 0.
bool usableArguments(quorvin_method method, const void* src, size_t src_size, const void* dst, size_t dst_capacity,
                     size_t* dst_size)
{
    // Cleared before any check, so that each early return of the callers leaves a size of 0 rather
    // than an old value.
    if (dst_size != nullptr) *dst_size = 0;
    return methodRow(method) != nullptr && dst_size != nullptr && (src != nullptr || src_size == 0) &&
           (dst != nullptr || dst_capacity == 0);
}

}  // namespace

extern "C" {

// Runs a fresh encoder once over the whole input; the encoder is freed on every return path by its
// owning pointer.
quorvin_status quorvin_compress(quorvin_method method, const void* src, size_t src_size, void* dst,
                                size_t dst_capacity, size_t* dst_size)
{
    if (!usableArguments(method, src, src_size, dst, dst_capacity, dst_size)) return QUORVIN_INVALID_ARGUMENT;
    quorvin::EncoderPtr encoder(quorvin_encoder_create(method));
    if (encoder == nullptr) return QUORVIN_OUT_OF_MEMORY;
    // The whole input is at hand, so its size is given to the encoder before the first byte. A
    // refusal ends the call with *dst_size still 0.
    quorvin_status status = quorvin_encoder_set_pledged_size(encoder.get(), src_size);
    if (status != QUORVIN_OK) return status;
    quorvin_in_buffer in{src, src_size, 0};
    quorvin_out_buffer out{dst, dst_capacity, 0};
    status = quorvin_encode(encoder.get(), &out, &in, QUORVIN_FINISH);
    *dst_size = out.pos;
    // Only QUORVIN_STREAM_END means that the whole stream is in dst. QUORVIN_OK after a finishing
    // call means that output is still waiting for room, and *dst_size then counts the part already
    // written.
    if (status == QUORVIN_STREAM_END) return QUORVIN_OK;
    return status == QUORVIN_OK ? QUORVIN_DST_TOO_SMALL : status;
}

// Expands one or more streams laid end to end, and tells apart a dst that is too small from bytes
// after the last whole stream.
quorvin_status quorvin_expand(quorvin_method method, const void* src, size_t src_size, void* dst,
                              size_t dst_capacity, size_t* dst_size)
{
    if (!usableArguments(method, src, src_size, dst, dst_capacity, dst_size)) return QUORVIN_INVALID_ARGUMENT;
    quorvin::DecoderPtr decoder(quorvin_decoder_create(method));
    if (decoder == nullptr) return QUORVIN_OUT_OF_MEMORY;
    quorvin_decoder_set_multistream(decoder.get(), 1);
    // A stream without an end mark that padding follows ends by proof.
    uint64_t streamEnd = src_size;
    // For a method without a proof this leaves streamEnd at src_size. Where a proof finds an end
    // at 900 of 1000 bytes, the decoder below sees just those 900, since it would otherwise read
    // the padding as more of the stream.
    const quorvin_status proof = quorvin_stream_end(method, src, src_size, &streamEnd);
    if (proof != QUORVIN_OK) return proof;
    quorvin_in_buffer in{src, static_cast<size_t>(streamEnd), 0};
    quorvin_out_buffer out{dst, dst_capacity, 0};
    quorvin_status status = quorvin_decode(decoder.get(), &out, &in, QUORVIN_FINISH);
    *dst_size = out.pos;
    if (status == QUORVIN_OK && quorvin_decoder_stream_count(decoder.get()) != 0) {
        // dst is full after whole streams: what overflows it may come of
        // bytes that are no stream, which is trailing data. Decoding on
        // into scratch tells.
        uint8_t scratch[4096];
        // Each round offers an empty scratch buffer and discards what lands in it, going on in the
        // same input until the decoder reports something other than QUORVIN_OK. *dst_size was set
        // before and does not count these bytes.
        while (status == QUORVIN_OK) {
            quorvin_out_buffer rest{scratch, sizeof scratch, 0};
            status = quorvin_decode(decoder.get(), &rest, &in, QUORVIN_FINISH);
        }
        // Trailing data stands only if the output of the whole streams fits dst. With a capacity
        // of 100, whole streams of 100 bytes keep that status, while 150 bytes, or any other
        // outcome, go back to QUORVIN_OK, which the last line turns into QUORVIN_DST_TOO_SMALL.
        if (status != QUORVIN_TRAILING_DATA || quorvin_decoder_whole_output(decoder.get()) > dst_capacity)
            status = QUORVIN_OK;
    }
    // Cuts the reported size back to the whole streams, leaving out bytes in dst that came from
    // decoding the trailing data.
    if (status == QUORVIN_TRAILING_DATA) *dst_size = static_cast<size_t>(quorvin_decoder_whole_output(decoder.get()));
    // A clean end still counts as trailing data when the proof cut padding off the input.
    if (status == QUORVIN_STREAM_END) return streamEnd < src_size ? QUORVIN_TRAILING_DATA : QUORVIN_OK;
    return status == QUORVIN_OK ? QUORVIN_DST_TOO_SMALL : status;
}

quorvin_status quorvin_stream_end(quorvin_method method, const void* src, size_t src_size, uint64_t* stream_size)
{
    const MethodRow* row = methodRow(method);
    if (row == nullptr || stream_size == nullptr || (src == nullptr && src_size != 0)) return QUORVIN_INVALID_ARGUMENT;
    *stream_size = src_size;
    // Without a proof of its own the method keeps the answer set above, the whole input.
    if (row->provenEnd == nullptr) return QUORVIN_OK;
    // The proof allocates with throwing new and vectors, and no exception may leave a C function.
    // When one is caught, *stream_size still holds src_size.
    try {
        *stream_size = row->provenEnd(static_cast<const uint8_t*>(src), src_size);
    } catch (...) {
        return QUORVIN_OUT_OF_MEMORY;
    }
    return QUORVIN_OK;
}

quorvin_status quorvin_expanded_size(quorvin_method method, const void* src, size_t src_size, uint64_t* expanded_size)
{
    const MethodRow* row = methodRow(method);
    // A method whose streams announce no size is an invalid argument here, not a truncated input.
    if (row == nullptr || row->readHeader == nullptr || (src == nullptr && src_size != 0) || expanded_size == nullptr)
        return QUORVIN_INVALID_ARGUMENT;
    const std::optional<uint64_t> announced = announcedSize(*row, static_cast<const uint8_t*>(src), src_size);
    // The header's bytes are enough, so src may be just the beginning of a stream. When even they
    // are not all there, *expanded_size is left as it was.
    if (!announced) return QUORVIN_TRUNCATED;
    *expanded_size = *announced;
    return QUORVIN_OK;
}

quorvin_status quorvin_lzari_expanded_size(const void* src, size_t src_size, uint64_t* expanded_size)
{
    return quorvin_expanded_size(QUORVIN_LZARI, src, src_size, expanded_size);
}

}  // extern "C"
