// Streaming decoder contexts.
//
// A decoder copies its input into a stage and runs the expander on it. At
// the end of a stream it works out how long the stream was and gives back
// what it took beyond: bytes of this call's buffer by moving in->pos back,
// older ones through quorvin_decoder_unused.
#include "libquorvin/context.h"

using namespace quorvin;
using namespace quorvin::api;

namespace {

bool restart(quorvin_decoder& d)
{
    d.codec = makeExpander(d.method);
    if (d.codec == nullptr) return false;
    d.codec->begin(0);
    d.stage.clear();
    d.unused.clear();
    d.streamSize = 0;
    d.totalIn = d.totalOut = 0;
    d.nextProgress = kProgressInterval;
    d.phase = Phase::running;
    d.result = QUORVIN_OK;
    return true;
}

quorvin_status fail(quorvin_decoder& d, quorvin_status status)
{
    d.phase = Phase::failed;
    d.result = status;
    return status;
}

quorvin_status statusOf(CodecStatus status)
{
    switch (status) {
    case CodecStatus::shortInput:
    case CodecStatus::truncatedInput:
        return QUORVIN_TRUNCATED;
    case CodecStatus::corruptInput:
    case CodecStatus::decodeStackOverflow:
        return QUORVIN_CORRUPT;
    default:
        return QUORVIN_OK;
    }
}

// The stream ended at streamSize: gives back what was taken beyond it,
// this call's bytes to in and older ones to unused. An input that ended
// before streamSize lost the last bits of the stream; one that has not
// ended yet is to bring the rest of it.
quorvin_status endStream(quorvin_decoder& d, quorvin_in_buffer& in, std::size_t takenNow, bool ended)
{
    const uint64_t received = d.stage.received();
    d.streamSize = d.codec->streamSize(received);
    if (d.streamSize > received) {
        if (ended) {
            if (d.codec->tailCarriesData()) return QUORVIN_TRUNCATED;
            d.streamSize = received;
        } else {
            d.totalIn = received;
            d.phase = Phase::trailer;
            return QUORVIN_OK;
        }
    }
    const uint64_t beyond = received - d.streamSize;
    const std::size_t fromNow = static_cast<std::size_t>(std::min<uint64_t>(beyond, takenNow));
    in.pos -= fromNow;
    std::size_t count;
    const uint8_t* older = d.stage.heldFrom(d.streamSize, count);
    if (older != nullptr) d.unused.assign(older, older + (count - fromNow));
    d.totalIn = d.streamSize;
    d.phase = Phase::finished;
    return QUORVIN_STREAM_END;
}

// Takes the rest of a stream whose end the expander has seen.
void takeTrailer(quorvin_decoder& d, quorvin_in_buffer& in, quorvin_end_op op)
{
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(d.streamSize - d.totalIn, in.size - in.pos));
    in.pos += count;
    d.totalIn += count;
    if (d.totalIn == d.streamSize || (op == QUORVIN_FINISH && in.pos == in.size)) {
        d.streamSize = d.totalIn;
        d.phase = Phase::finished;
    }
}

quorvin_status decode(quorvin_decoder& d, quorvin_out_buffer& out, quorvin_in_buffer& in, quorvin_end_op op)
{
    for (;;) {
        if (!drainInto(*d.codec, out, d.totalOut)) return QUORVIN_OK;
        if (d.phase == Phase::finished) return QUORVIN_STREAM_END;
        if (d.phase == Phase::failed) return d.result;
        if (d.phase == Phase::trailer) {
            takeTrailer(d, in, op);
            if (d.phase == Phase::finished) return QUORVIN_STREAM_END;
            return QUORVIN_OK;
        }
        const std::size_t taken = d.stage.fill(in);
        d.totalIn += taken;
        const bool ended = op == QUORVIN_FINISH && in.pos == in.size;
        InputWindow window = d.stage.window(ended);
        const CodecStatus status = d.codec->run(window);
        d.stage.consumed(window);
        reportProgress(d);
        if (status == CodecStatus::needInput) {
            if (in.pos < in.size) continue;
            // All input is taken: hand on what the run wrote, and once that
            // has all gone, run again with the empty block, in which an
            // expander may find that its stream is complete (LZARI).
            std::size_t pendingCount = 0;
            d.codec->pending(pendingCount);
            if (pendingCount == 0 || !drainInto(*d.codec, out, d.totalOut)) return QUORVIN_OK;
        } else if (status == CodecStatus::finished) {
            const quorvin_status end = endStream(d, in, taken, ended);
            if (end < 0) fail(d, end);
        } else if (status != CodecStatus::needOutput) {
            // The output before the failure is handed on first.
            fail(d, statusOf(status));
        }
    }
}

}  // namespace

extern "C" {

quorvin_decoder* quorvin_decoder_create(quorvin_method method)
{
    if (!validMethod(method)) return nullptr;
    try {
        auto* d = new quorvin_decoder{};
        d->method = method;
        if (d->stage.allocate() && restart(*d)) return d;
        delete d;
    } catch (...) {
    }
    return nullptr;
}

void quorvin_decoder_free(quorvin_decoder* decoder)
{
    delete decoder;
}

quorvin_status quorvin_decoder_reset(quorvin_decoder* decoder)
{
    if (decoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    try {
        return restart(*decoder) ? QUORVIN_OK : fail(*decoder, QUORVIN_OUT_OF_MEMORY);
    } catch (...) {
        return fail(*decoder, QUORVIN_OUT_OF_MEMORY);
    }
}

quorvin_status quorvin_decoder_set_progress(quorvin_decoder* decoder, quorvin_progress_fn fn, void* opaque)
{
    if (decoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    decoder->progress = fn;
    decoder->opaque = opaque;
    return QUORVIN_OK;
}

quorvin_status quorvin_decode(quorvin_decoder* decoder, quorvin_out_buffer* out, quorvin_in_buffer* in,
                              quorvin_end_op op)
{
    if (decoder == nullptr || !buffersValid(out, in) || (op != QUORVIN_CONTINUE && op != QUORVIN_FINISH))
        return QUORVIN_INVALID_ARGUMENT;
    try {
        return decode(*decoder, *out, *in, op);
    } catch (...) {
        return fail(*decoder, QUORVIN_OUT_OF_MEMORY);
    }
}

const void* quorvin_decoder_unused(const quorvin_decoder* decoder, size_t* size)
{
    if (size != nullptr) *size = decoder != nullptr ? decoder->unused.size() : 0;
    return decoder != nullptr && !decoder->unused.empty() ? decoder->unused.data() : nullptr;
}

uint64_t quorvin_decoder_stream_size(const quorvin_decoder* decoder)
{
    if (decoder == nullptr) return 0;
    return decoder->phase == Phase::finished ? decoder->streamSize : decoder->totalIn;
}

}  // extern "C"
