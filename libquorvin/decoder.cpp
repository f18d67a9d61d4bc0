// SPDX-License-Identifier: MIT
// Streaming decoder contexts.
//
// A decoder runs its expander on the caller's buffer itself. Only when the
// rest of a buffer is too short for a step does it keep those bytes, and
// runs the expander on them once the next buffer has topped them up. At
// the end of a stream it works out how long the stream was and gives back
// what it took beyond: bytes of this call's buffer by moving in->pos back,
// older ones (at most 64) through quorvin_decoder_unused.
#include <algorithm>
#include <cstring>

#include "libquorvin/context.h"
#include "libquorvin/methods.h"

using namespace quorvin;
using namespace quorvin::api;

namespace {

// The first bytes of a next stream that its method's row looks at.
constexpr std::size_t kHeadBytes = 8;
// The most replayed bytes the carry holds at once (below kRecent).
constexpr std::size_t kReplayFill = 32;

bool restart(quorvin_decoder& d)
{
    // A codec is made once; a reset clears it.
    if (d.codec == nullptr)
        d.codec = d.row->makeExpander();
    else
        d.codec->clear();
    if (d.codec == nullptr) return false;
    d.codec->begin(0);
    d.carry.next = d.carry.end = 0;
    d.carry.recentCount = 0;
    d.unusedCount = 0;
    d.streamBase = d.streamSize = 0;
    d.streams = d.wholeIn = d.wholeOut = 0;
    d.runLength = d.replayLeft = d.padding = 0;
    d.replaying = false;
    d.totalIn = d.totalOut = 0;
    d.nextProgress = kProgressInterval;
    d.phase = Phase::running;
    d.result = QUORVIN_OK;
    d.ended = false;
    return true;
}

quorvin_status fail(quorvin_decoder& d, quorvin_status status)
{
    d.phase = Phase::failed;
    d.result = status;
    return status;
}

// A stream that fails: after whole streams, in a decoder that reads
// several, it is trailing data that no more is taken from.
void failStream(quorvin_decoder& d, quorvin_status status)
{
    if (!d.multistream || d.streams == 0) {
        fail(d, status);
        return;
    }
    d.phase = Phase::trailing;
    d.result = QUORVIN_TRAILING_DATA;
}

// A stream is whole: a decoder that reads several takes what it gave back
// as the start of the next.
void wholeStream(quorvin_decoder& d)
{
    d.phase = Phase::finished;
    ++d.streams;
    d.wholeIn = d.streamBase + d.streamSize;
    d.wholeOut = d.totalOut + [&] {
        std::size_t pendingCount = 0;
        d.codec->pending(pendingCount);
        return pendingCount;
    }();
    if (!d.multistream) return;
    d.phase = Phase::between;
    std::memcpy(d.carry.bytes, d.unused, d.unusedCount);
    d.carry.next = 0;
    d.carry.end = d.unusedCount;
    d.totalIn += d.unusedCount;
    d.unusedCount = 0;
}

quorvin_status statusOf(CodecStatus status)
{
    switch (status) {
    case CodecStatus::shortInput:
    case CodecStatus::truncatedInput:
        return QUORVIN_TRUNCATED;
    case CodecStatus::corruptInput:
    case CodecStatus::bufferExceeded:
        return QUORVIN_CORRUPT;
    default:
        return QUORVIN_OK;
    }
}

// Keeps the last bytes taken: those of earlier calls before count bytes
// at from, which this call took.
void rememberTaken(DecoderCarry& carry, const uint8_t* from, std::size_t count)
{
    if (count == 0) return;
    if (count >= DecoderCarry::kRecent) {
        std::memcpy(carry.recent, from + count - DecoderCarry::kRecent, DecoderCarry::kRecent);
        carry.recentCount = DecoderCarry::kRecent;
        return;
    }
    const std::size_t keep = std::min(carry.recentCount, DecoderCarry::kRecent - count);
    std::memmove(carry.recent, carry.recent + carry.recentCount - keep, keep);
    std::memcpy(carry.recent + keep, from, count);
    carry.recentCount = keep + count;
}

// The stream ended at streamSize: gives back what was taken beyond it,
// this call's bytes to in and older ones to unused. An input that ended
// before streamSize lost the last bits of the stream; one that has not
// ended yet is to bring the rest of it.
quorvin_status endStream(quorvin_decoder& d, quorvin_in_buffer& in, std::size_t startPos, bool ended)
{
    // Bytes still to replay were taken but not given to the codec.
    const uint64_t received = d.totalIn - d.replayLeft - d.streamBase;
    d.streamSize = d.codec->streamSize(received);
    if (d.streamSize > received) {
        if (in.pos < in.size || !ended) {
            d.phase = Phase::trailer;
            return QUORVIN_OK;
        }
        if (d.codec->tailCarriesData()) return QUORVIN_TRUNCATED;
        d.streamSize = received;
    }
    const uint64_t beyond = received - d.streamSize;
    const std::size_t takenNow = in.pos - startPos;
    const std::size_t fromNow = static_cast<std::size_t>(std::min<uint64_t>(beyond, takenNow));
    // Older ones were taken by earlier calls: the newest of what they took,
    // or, for a stream that has had replayed bytes alone, those.
    const std::size_t older = std::min(static_cast<std::size_t>(beyond - fromNow), d.carry.recentCount);
    if (d.replaying)
        std::memset(d.unused, d.replayByte, older);
    else
        std::memcpy(d.unused, d.carry.recent + d.carry.recentCount - older, older);
    d.unusedCount = older;
    in.pos -= fromNow;
    d.totalIn = d.streamBase + d.streamSize + d.replayLeft;
    d.carry.next = d.carry.end = 0;
    wholeStream(d);
    return QUORVIN_STREAM_END;
}

// Takes the rest of a stream whose end the expander has seen. An input
// that ends before it lost the last bits of an LZARI stream, and only the
// trailer of an LZW one.
quorvin_status takeTrailer(quorvin_decoder& d, quorvin_in_buffer& in, quorvin_end_op op)
{
    const uint64_t streamEnd = d.streamBase + d.streamSize;
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(streamEnd - d.totalIn, in.size - in.pos));
    in.pos += count;
    d.totalIn += count;
    if (d.totalIn != streamEnd && (op != QUORVIN_FINISH || in.pos < in.size)) return QUORVIN_OK;
    if (d.totalIn != streamEnd && d.codec->tailCarriesData()) {
        failStream(d, QUORVIN_TRUNCATED);
        return d.result;
    }
    d.streamSize = d.totalIn - d.streamBase;
    wholeStream(d);
    return QUORVIN_STREAM_END;
}

// What follows a whole stream, as far as the input shows it.
enum class Next { stream, waiting, padding };

// Looks at what follows a whole stream: a run of one byte value, 0x00 or
// 0xFF, that lasts to the end of the input is padding; one that the input
// has not ended yet is taken (and kept as runLength) until it ends or
// another byte comes, which makes it the start of the next stream.
Next lookAtRun(quorvin_decoder& d, quorvin_in_buffer& in, quorvin_end_op op)
{
    DecoderCarry& carry = d.carry;
    const auto* src = static_cast<const uint8_t*>(in.src);
    if (d.replayLeft != 0) {
        // Bytes of a run not replayed yet: the run goes on.
        d.runLength += d.replayLeft;
        d.runByte = d.replayByte;
        d.replayLeft = 0;
    }
    if (d.runLength == 0) {
        const uint8_t first = carry.next != carry.end ? carry.bytes[carry.next] : src[in.pos];
        if (first != 0x00 && first != 0xFF) return Next::stream;
        d.runByte = first;
    }
    for (std::size_t i = carry.next; i < carry.end; ++i)
        if (carry.bytes[i] != d.runByte) return Next::stream;
    std::size_t k = in.pos;
    while (k < in.size && src[k] == d.runByte) ++k;
    if (k < in.size) return Next::stream;
    d.runLength += (carry.end - carry.next) + (k - in.pos);
    d.totalIn += k - in.pos;
    in.pos = k;
    carry.next = carry.end = 0;
    if (op != QUORVIN_FINISH) return Next::waiting;
    d.padding = d.runLength;
    d.paddingByte = d.runByte;
    d.runLength = 0;
    return Next::padding;
}

// Whether the next stream can start with the bytes that follow, when they
// are all the input has left (at the finish): the method's row tells (an
// LZARI header that no stream of the remaining size expands to cannot).
bool nextMayStart(const quorvin_decoder& d, const quorvin_in_buffer& in, quorvin_end_op op)
{
    if (op != QUORVIN_FINISH || d.row->mayStart == nullptr) return true;
    uint8_t head[kHeadBytes];
    std::size_t count = 0;
    for (uint64_t i = 0; i < d.runLength && count < kHeadBytes; ++i) head[count++] = d.runByte;
    for (std::size_t i = d.carry.next; i < d.carry.end && count < kHeadBytes; ++i) head[count++] = d.carry.bytes[i];
    const auto* src = static_cast<const uint8_t*>(in.src);
    for (std::size_t i = in.pos; i < in.size && count < kHeadBytes; ++i) head[count++] = src[i];
    const uint64_t remaining = d.runLength + (d.carry.end - d.carry.next) + (in.size - in.pos);
    return d.row->mayStart(head, count, remaining);
}

// Between two streams of a decoder that reads several: the next begins
// with the next byte; none at the finish ends the input, and so does
// padding (a failure of the next stream: trailing data).
bool beginNext(quorvin_decoder& d, quorvin_in_buffer& in, quorvin_end_op op)
{
    if (d.carry.next == d.carry.end && in.pos == in.size && d.runLength == 0 && d.replayLeft == 0) {
        if (op == QUORVIN_FINISH) d.phase = Phase::finished;
        return false;
    }
    if (d.carry.next != d.carry.end || in.pos != in.size || d.replayLeft != 0 || op == QUORVIN_FINISH) {
        const Next next = lookAtRun(d, in, op);
        if (next == Next::waiting) return false;
        if (next == Next::padding) {
            d.phase = Phase::trailing;
            d.result = QUORVIN_TRAILING_DATA;
            return false;
        }
    } else {
        return false;
    }
    if (!nextMayStart(d, in, op)) {
        d.phase = Phase::trailing;
        d.result = QUORVIN_TRAILING_DATA;
        return false;
    }
    d.codec->clear();
    d.codec->begin(0);
    d.replayLeft = d.runLength;
    d.replayByte = d.runByte;
    d.replaying = d.replayLeft != 0;
    d.runLength = 0;
    d.streamBase = d.totalIn - d.replayLeft - (d.carry.end - d.carry.next);
    d.phase = Phase::running;
    return true;
}

// Runs the expander once: on the carried bytes, topped up from in, while
// there are any, else on in itself. When a run on in stops short of its end
// for want of input, the rest goes to the carry.
CodecStatus runOnce(quorvin_decoder& d, quorvin_in_buffer& in, quorvin_end_op op, bool& ended)
{
    DecoderCarry& carry = d.carry;
    const auto* src = static_cast<const uint8_t*>(in.src);
    if (carry.next != carry.end || d.replayLeft != 0) {
        std::memmove(carry.bytes, carry.bytes + carry.next, carry.end - carry.next);
        carry.end -= carry.next;
        carry.next = 0;
        if (d.replayLeft != 0) {
            // Replayed bytes were counted when they were taken; the carry
            // holds no more of them than a give-back at the stream's end
            // can hand on.
            const std::size_t fill = carry.end < kReplayFill ? kReplayFill - carry.end : 0;
            const auto n = static_cast<std::size_t>(std::min<uint64_t>(d.replayLeft, fill));
            std::memset(carry.bytes + carry.end, d.replayByte, n);
            carry.end += n;
            d.replayLeft -= n;
        }
        const std::size_t count =
            d.replayLeft != 0 ? 0 : std::min(DecoderCarry::kCapacity - carry.end, in.size - in.pos);
        if (count != 0) d.replaying = false;
        if (count != 0) std::memcpy(carry.bytes + carry.end, src + in.pos, count);
        carry.end += count;
        in.pos += count;
        d.totalIn += count;
        ended = op == QUORVIN_FINISH && in.pos == in.size && d.replayLeft == 0;
        InputWindow window{carry.bytes, carry.bytes + carry.end, ended};
        const CodecStatus status = d.codec->run(window);
        carry.next = static_cast<std::size_t>(window.next - carry.bytes);
        // Bytes the run left that came from in go back to it, so that the
        // next run reads them from in itself.
        const std::size_t left = carry.end - carry.next;
        if (left <= count) {
            in.pos -= left;
            d.totalIn -= left;
            carry.next = carry.end = 0;
        }
        return status;
    }
    ended = op == QUORVIN_FINISH;
    d.replaying = false;
    InputWindow window{src + in.pos, src + in.size, ended};
    const CodecStatus status = d.codec->run(window);
    const std::size_t used = static_cast<std::size_t>(window.next - (src + in.pos));
    in.pos += used;
    d.totalIn += used;
    if (status == CodecStatus::needInput) {
        const std::size_t rest = in.size - in.pos;
        if (rest != 0) std::memcpy(carry.bytes, src + in.pos, rest);
        carry.next = 0;
        carry.end = rest;
        in.pos = in.size;
        d.totalIn += rest;
    }
    return status;
}

quorvin_status decode(quorvin_decoder& d, quorvin_out_buffer& out, quorvin_in_buffer& in, quorvin_end_op op)
{
    if (d.ended && in.pos < in.size) {
        // New input after the end of the input's streams.
        if (!d.multistream) return QUORVIN_AFTER_END;
        d.phase = Phase::between;
    }
    d.ended = false;
    const std::size_t startPos = in.pos;
    quorvin_status result = QUORVIN_OK;
    for (;;) {
        if (d.phase == Phase::trailing) {
            result = QUORVIN_TRAILING_DATA;
            break;
        }
        if (!drainInto(*d.codec, out, d.totalOut)) break;
        if (d.phase == Phase::between && !beginNext(d, in, op)) {
            if (d.phase != Phase::finished && d.phase != Phase::trailing) break;
            continue;
        }
        if (d.phase == Phase::finished) {
            result = QUORVIN_STREAM_END;
            break;
        }
        if (d.phase == Phase::failed) {
            result = d.result;
            break;
        }
        if (d.phase == Phase::trailer) {
            const quorvin_status trailer = takeTrailer(d, in, op);
            if (d.phase == Phase::between) continue;
            result = trailer;
            break;
        }
        bool ended = false;
        const CodecStatus status = runOnce(d, in, op, ended);
        reportProgress(d);
        if (status == CodecStatus::needInput) {
            if (in.pos < in.size || d.replayLeft != 0) continue;
            // All input is taken: hand on what the run wrote, and once that
            // has all gone, run again with the empty block, in which an
            // expander may find that its stream is complete (LZARI).
            std::size_t pendingCount = 0;
            d.codec->pending(pendingCount);
            if (pendingCount == 0 || !drainInto(*d.codec, out, d.totalOut)) break;
        } else if (status == CodecStatus::finished) {
            const quorvin_status end = endStream(d, in, startPos, ended);
            if (end < 0) failStream(d, end);
        } else if (status != CodecStatus::needOutput) {
            // The output before the failure is handed on first.
            failStream(d, statusOf(status));
        }
    }
    if (in.pos > startPos) rememberTaken(d.carry, static_cast<const uint8_t*>(in.src) + startPos, in.pos - startPos);
    d.ended = result == QUORVIN_STREAM_END;
    return result;
}

}  // namespace

extern "C" {

quorvin_decoder* quorvin_decoder_create(quorvin_method method)
{
    const MethodRow* row = methodRow(method);
    if (row == nullptr) return nullptr;
    try {
        auto* d = new quorvin_decoder{};
        d->method = method;
        d->row = row;
        if (restart(*d)) return d;
        delete d;
    } catch (...) {
    }
    return nullptr;
}

void quorvin_decoder_free(quorvin_decoder* decoder)
{
    freeContext(decoder);
}

quorvin_status quorvin_decoder_reset(quorvin_decoder* decoder)
{
    if (decoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    return runCall(
        decoder, [&] { return restart(*decoder) ? QUORVIN_OK : fail(*decoder, QUORVIN_OUT_OF_MEMORY); },
        [&](quorvin_status status) { return fail(*decoder, status); });
}

quorvin_status quorvin_decoder_set_progress(quorvin_decoder* decoder, quorvin_progress_fn fn, void* opaque)
{
    return setProgress(decoder, fn, opaque);
}

quorvin_status quorvin_decoder_set_multistream(quorvin_decoder* decoder, int enable)
{
    if (decoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (decoder->inCall) return QUORVIN_REENTERED;
    if (decoder->totalIn != 0) return QUORVIN_INVALID_ARGUMENT;
    decoder->multistream = enable != 0;
    return QUORVIN_OK;
}

quorvin_status quorvin_decode(quorvin_decoder* decoder, quorvin_out_buffer* out, quorvin_in_buffer* in,
                              quorvin_end_op op)
{
    if (decoder == nullptr || !buffersValid(out, in) || (op != QUORVIN_CONTINUE && op != QUORVIN_FINISH))
        return QUORVIN_INVALID_ARGUMENT;
    return runCall(
        decoder, [&] { return decode(*decoder, *out, *in, op); },
        [&](quorvin_status status) { return fail(*decoder, status); });
}

const void* quorvin_decoder_unused(const quorvin_decoder* decoder, size_t* size)
{
    if (size != nullptr) *size = decoder != nullptr ? decoder->unusedCount : 0;
    return decoder != nullptr && decoder->unusedCount != 0 ? decoder->unused : nullptr;
}

uint64_t quorvin_decoder_stream_size(const quorvin_decoder* decoder)
{
    if (decoder == nullptr) return 0;
    const Phase phase = decoder->phase;
    return phase == Phase::finished || phase == Phase::between || phase == Phase::trailing ? decoder->wholeIn
                                                                                          : decoder->totalIn;
}

uint64_t quorvin_decoder_stream_count(const quorvin_decoder* decoder)
{
    return decoder != nullptr ? decoder->streams : 0;
}

uint64_t quorvin_decoder_whole_output(const quorvin_decoder* decoder)
{
    return decoder != nullptr ? decoder->wholeOut : 0;
}

int quorvin_decoder_padding(const quorvin_decoder* decoder, uint64_t* size)
{
    const bool padded = decoder != nullptr && decoder->phase == Phase::trailing && decoder->padding != 0;
    if (size != nullptr) *size = padded ? decoder->padding : 0;
    return padded ? decoder->paddingByte : -1;
}

}  // extern "C"
