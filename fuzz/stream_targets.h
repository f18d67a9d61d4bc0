// SPDX-License-Identifier: MIT
// The stream fuzz targets: libquorvin's decoders and encoders called with
// their input and output cut into pieces that the fuzzer chooses, against
// the one-shot calls.
//
// A stream target's input starts with a control block, then the stream (a
// decoder's compressed bytes, or an encoder's source):
//   byte 0     bits 0-2: the number of piece sizes, 1..8;
//              bit 3: reset the context and run the same stream again;
//              bit 4: give the last piece without finishing, and finish in
//              a call of its own with no input;
//              bits 5-6 (encoder): 0 no pledged size, 1 the right one,
//              2 one byte more, 3 one byte fewer;
//              bit 7 (encoder): two threads instead of one.
//   byte 1     (encoder) the method, the table's row byte % count (of
//              quorvin_method_count()); with two threads, the workers'
//              segments of 61 + byte / count * 97 steps, and every
//              input through the workers however short, so that inputs of
//              a few KB span several segments and share-outs of the trees.
//   then       count bytes of input piece sizes and count bytes of output
//              room sizes, used in turn, call after call.
// A size byte b is 0 for an empty piece, else (b % 32 + 1) << 2 * (b / 32):
// pieces from one byte to half a MiB. After kSmallCalls calls every piece
// takes at least kLargePiece bytes, so that a long stream ends in time.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "libquorvin/context.h"

namespace quorvin::fuzz {

constexpr std::size_t kSmallCalls = 512;
constexpr std::size_t kLargePiece = 4096;
constexpr std::size_t kLargestPiece = std::size_t{32} << 14;

struct Pieces {
    std::size_t count = 0;
    std::array<std::size_t, 8> in{};
    std::array<std::size_t, 8> out{};
    bool again = false;
    bool finishApart = false;
    int pledge = 0;
    bool twoThreads = false;
    std::size_t segmentSteps = 0;

    std::size_t inAt(std::size_t call) const { return grown(in[call % count], call); }
    std::size_t outAt(std::size_t call) const { return grown(out[call % count], call); }

private:
    static std::size_t grown(std::size_t size, std::size_t call)
    {
        return call < kSmallCalls ? size : std::max(size, kLargePiece);
    }
};

inline std::size_t pieceSize(uint8_t b)
{
    return b == 0 ? 0 : (std::size_t{b % 32u} + 1) << (2 * (b / 32u));
}

// Reads the control block of headerBytes fixed bytes and the piece sizes;
// false when the input is too short to hold it. data and size then
// describe the rest.
inline bool readPieces(const uint8_t*& data, std::size_t& size, std::size_t headerBytes, Pieces& p)
{
    if (size < headerBytes) return false;
    p.count = (data[0] & 7u) + 1;
    p.again = (data[0] & 8u) != 0;
    p.finishApart = (data[0] & 16u) != 0;
    p.pledge = (data[0] >> 5) & 3;
    p.twoThreads = (data[0] & 128u) != 0;
    if (size < headerBytes + 2 * p.count) return false;
    const uint8_t* sizes = data + headerBytes;
    for (std::size_t i = 0; i < p.count; ++i) {
        p.in[i] = pieceSize(sizes[i]);
        p.out[i] = pieceSize(sizes[p.count + i]);
    }
    data += headerBytes + 2 * p.count;
    size -= headerBytes + 2 * p.count;
    return true;
}

// What a stream gave: the last status, the output, and, for a decoder at
// its end, the stream's size and the bytes it handed back.
struct StreamResult {
    quorvin_status status = QUORVIN_OK;
    std::vector<uint8_t> output;
    std::size_t inputTaken = 0;
    std::size_t lastCallStart = 0;  // where the last call's input began
    uint64_t streamSize = 0;
    std::vector<uint8_t> unused;
};

// Progress reports: totals that only grow, input at least 64 KiB apart.
struct ProgressCheck {
    uint64_t lastIn = 0;
    uint64_t lastOut = 0;

    static void report(void* opaque, uint64_t bytesIn, uint64_t bytesOut)
    {
        auto* self = static_cast<ProgressCheck*>(opaque);
        if (bytesIn < self->lastIn + (uint64_t{1} << 16)) fail("progress reported within 64 KiB of input");
        if (bytesOut < self->lastOut) fail("progress output total went back");
        self->lastIn = bytesIn;
        self->lastOut = bytesOut;
    }
};

// Runs one stream through call (a quorvin_decode or quorvin_encode on its
// context) with the pieces of p, up to outputLimit bytes of output. Every
// output room lies at the end of an allocation, so that a write past it is
// an AddressSanitizer report. A call that had room and was offered input, or
// the finish, and returned QUORVIN_OK must have moved: otherwise a caller
// that keeps calling hangs.
template <typename Call>
StreamResult runPieces(Call call, const uint8_t* data, std::size_t size, const Pieces& p, std::size_t outputLimit)
{
    static const std::unique_ptr<uint8_t[]> rooms(new uint8_t[kLargestPiece]);
    uint8_t* const roomEnd = rooms.get() + kLargestPiece;
    StreamResult r;
    quorvin_in_buffer in{data, 0, 0};
    bool finishing = false;
    for (std::size_t n = 0;; ++n) {
        if (!finishing) {
            in.size = std::min(size, in.pos + p.inAt(n));
            if (in.size == size) finishing = !p.finishApart || in.pos == size;
        }
        const std::size_t callStart = in.pos;
        const std::size_t offered = in.size - in.pos;
        const std::size_t roomSize = p.outAt(n);
        uint8_t* const room = roomSize == 0 ? nullptr : roomEnd - roomSize;
        quorvin_out_buffer out{room, roomSize, 0};
        const quorvin_end_op op = finishing ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        r.status = call(&out, &in, op);
        if (out.pos > roomSize || in.pos > in.size) fail("buffer position past its size");
        r.output.insert(r.output.end(), room, room + out.pos);
        if (r.output.size() > outputLimit) fail("stream output longer than the format allows");
        if (in.pos < callStart) fail("input position went back before the call's start");
        if (r.status != QUORVIN_OK) {
            r.inputTaken = in.pos;
            r.lastCallStart = callStart;
            return r;
        }
        if (in.pos != in.size && out.pos != out.size)
            fail("stream call returned QUORVIN_OK with input left and room left");
        if (roomSize != 0 && (offered != 0 || op == QUORVIN_FINISH) && out.pos == 0 && in.pos == callStart)
            fail("stream call returned QUORVIN_OK without taking input or giving output");
        // The finish given apart comes once the last piece has been taken.
        if (!finishing && in.size == size && in.pos == size) finishing = true;
    }
}

// Decodes data with the pieces of p on decoder, and checks what the decoder
// says about the end of the stream.
inline StreamResult decodeInPieces(quorvin_decoder* decoder, const uint8_t* data, std::size_t size, const Pieces& p,
                                   std::size_t outputLimit)
{
    ProgressCheck progress;
    quorvin_decoder_set_progress(decoder, ProgressCheck::report, &progress);
    StreamResult r = runPieces(
        [decoder](quorvin_out_buffer* out, quorvin_in_buffer* in, quorvin_end_op op) {
            return quorvin_decode(decoder, out, in, op);
        },
        data, size, p, outputLimit);
    if (r.status != QUORVIN_STREAM_END) return r;
    r.streamSize = quorvin_decoder_stream_size(decoder);
    std::size_t unusedSize = 0;
    const auto* unused = static_cast<const uint8_t*>(quorvin_decoder_unused(decoder, &unusedSize));
    if (unusedSize > 64) fail("more than 64 unused bytes");
    if (unusedSize != 0 && unused == nullptr) fail("unused bytes without a pointer");
    r.unused.assign(unused, unused + unusedSize);
    // The stream, the bytes handed back and those left in the buffer make
    // the input; the bytes handed back came before the last call's buffer,
    // all of whose bytes after the stream are left in it.
    if (r.streamSize > size || r.streamSize + unusedSize + (size - r.inputTaken) != size)
        fail("stream size, unused bytes and the input left do not add up to the input");
    if (unusedSize != 0 && std::memcmp(unused, data + r.streamSize, unusedSize) != 0)
        fail("unused bytes are not those after the stream");
    if (unusedSize != 0 && r.inputTaken != r.lastCallStart)
        fail("bytes of the last call's buffer handed back as unused");
    quorvin_in_buffer none{nullptr, 0, 0};
    quorvin_out_buffer nowhere{nullptr, 0, 0};
    if (quorvin_decode(decoder, &nowhere, &none, QUORVIN_FINISH) != QUORVIN_STREAM_END)
        fail("a finished decoder does not stay finished");
    return r;
}

// Text of words drawn by a fixed generator: repeats and variety both.
inline const std::vector<uint8_t>& otherText()
{
    static const std::vector<uint8_t> text = [] {
        static const char* const words[] = {"quartz ", "vexed ", "jumping ", "wizard ", "boxes ", "of ",
                                            "fjord ", "nymph ", "glyph ", "waltz ", "\n", "0123 "};
        std::vector<uint8_t> t;
        uint32_t x = 2463534242u;
        while (t.size() < 2000) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            for (const char* w = words[x % 12]; *w != 0; ++w) t.push_back(static_cast<uint8_t>(*w ^ (x >> 28)));
        }
        return t;
    }();
    return text;
}

// A stream of 2000 bytes of text unlike any seed, compressed once per
// method: it defines many LZW codes and fills much of a window.
inline const std::vector<uint8_t>& otherStream(quorvin_method method)
{
    static const std::vector<std::vector<uint8_t>> streams = [] {
        std::vector<std::vector<uint8_t>> all;
        for (std::size_t i = 0; i < quorvin_method_count(); ++i)
            all.push_back(compressAll(quorvin_method_info_at(i)->method, otherText().data(), otherText().size()));
        return all;
    }();
    std::size_t i = 0;
    while (quorvin_method_info_at(i)->method != method) ++i;
    return streams[i];
}

// Expands a whole stream with decoder and drops the output.
inline void drain(quorvin_decoder* decoder, const std::vector<uint8_t>& stream)
{
    std::size_t written = 0;
    if (decodeAll(decoder, stream.data(), stream.size(), nullptr, written) != QUORVIN_STREAM_END)
        fail("the other stream does not expand");
}

// A stream without an end mark (LZH) that padding follows ends where
// quorvin_stream_end proves it, as the one-shot call reads it: that call
// gives the prefix's expansion and QUORVIN_TRAILING_DATA, and the rest of
// the target (a decoder, which cannot see the end) works on the prefix.
inline void provenEndAgrees(quorvin_method method, std::vector<uint8_t>& input, std::size_t outputLimit)
{
    uint64_t proven = input.size();
    if (quorvin_stream_end(method, input.data(), input.size(), &proven) != QUORVIN_OK || proven > input.size())
        fail("no proven end");
    if (proven == input.size()) return;
    std::vector<uint8_t> all(outputLimit), prefix(outputLimit);
    std::size_t allSize = 0, prefixSize = 0;
    const quorvin_status whole = quorvin_expand(method, input.data(), input.size(), all.data(), all.size(), &allSize);
    const quorvin_status part = quorvin_expand(method, input.data(), static_cast<std::size_t>(proven), prefix.data(),
                                               prefix.size(), &prefixSize);
    if (part == QUORVIN_OK && (whole != QUORVIN_TRAILING_DATA || allSize != prefixSize ||
                               std::memcmp(all.data(), prefix.data(), prefixSize) != 0))
        fail("a stream that padding follows does not end where its end is proven");
    input.resize(static_cast<std::size_t>(proven));
}

// The streaming decoder target: the stream decoded in pieces gives the
// bytes and the status of the one-shot expansion, and no more output than
// the method allows; a reset decoder gives the same again.
template <typename Prepare, typename Limit>
int fuzzStreamExpand(quorvin_method method, const uint8_t* data, std::size_t size, Prepare prepare, Limit limit)
{
    Pieces p;
    if (!readPieces(data, size, 1, p)) return 0;
    std::vector<uint8_t> input(data, data + size);
    prepare(input);
    const std::size_t outputLimit = limit(input.data(), input.size());
    provenEndAgrees(method, input, outputLimit);

    quorvin_decoder* decoder = quorvin_decoder_create(method);
    if (decoder == nullptr) fail("no decoder");
    const StreamResult r = decodeInPieces(decoder, input.data(), input.size(), p, outputLimit);

    // The one-shot call with room for exactly the stream's output.
    std::vector<uint8_t> whole(r.output.size());
    std::size_t wholeSize = 0;
    const quorvin_status oneShot =
        quorvin_expand(method, input.data(), input.size(), whole.data(), whole.size(), &wholeSize);
    // The one-shot call reads what follows the stream as further streams:
    // whole ones (that need more room than the first one's output, or none
    // for empty ones), or trailing data.
    const bool followed = r.status == QUORVIN_STREAM_END && (r.inputTaken < input.size() || !r.unused.empty());
    // A stream without an end mark that the one-shot call proves to end
    // before padding: it expands the proven stream alone, a beginning of
    // what the decoder gave, and reports the rest as trailing data.
    uint64_t proven = input.size();
    if (quorvin_stream_end(method, input.data(), input.size(), &proven) != QUORVIN_OK) fail("no stream end");
    const bool padded = r.status == QUORVIN_STREAM_END && proven < input.size();
    const quorvin_status expected = padded                           ? QUORVIN_TRAILING_DATA
                                    : r.status == QUORVIN_STREAM_END ? QUORVIN_OK
                                                                     : r.status;
    if (followed ? oneShot != QUORVIN_OK && oneShot != QUORVIN_TRAILING_DATA && oneShot != QUORVIN_DST_TOO_SMALL
                 : oneShot != expected)
        fail("streaming and one-shot expansion end with different statuses");
    if ((!followed && !padded && wholeSize != r.output.size()) ||
        (wholeSize != 0 && std::memcmp(whole.data(), r.output.data(), std::min(wholeSize, r.output.size())) != 0))
        fail("streaming and one-shot expansion give different bytes");

    if (p.again) {
        // Another stream between the two runs, so that what a reset leaves
        // behind differs from what the second run would write itself.
        if (quorvin_decoder_reset(decoder) != QUORVIN_OK) fail("decoder reset failed");
        drain(decoder, otherStream(method));
        if (quorvin_decoder_reset(decoder) != QUORVIN_OK) fail("decoder reset failed");
        const StreamResult again = decodeInPieces(decoder, input.data(), input.size(), p, outputLimit);
        if (again.status != r.status || again.output != r.output || again.streamSize != r.streamSize ||
            again.unused != r.unused)
            fail("a reset decoder gives another result");
    }
    quorvin_decoder_free(decoder);
    return 0;
}

inline StreamResult encodeInPieces(quorvin_encoder* encoder, const uint8_t* data, std::size_t size, const Pieces& p,
                                   std::size_t outputLimit)
{
    if (p.pledge != 0) {
        const uint64_t pledged = p.pledge == 1 ? size : p.pledge == 2 ? size + 1 : size - 1;
        if (quorvin_encoder_set_pledged_size(encoder, pledged) != QUORVIN_OK) fail("pledged size refused");
    }
    if (quorvin_encoder_set_threads(encoder, p.twoThreads ? 2 : 1) != QUORVIN_OK) fail("thread count refused");
    if (p.twoThreads) {
        encoder->parallelMinimum = 0;
        encoder->segmentSteps = p.segmentSteps;
    }
    ProgressCheck progress;
    quorvin_encoder_set_progress(encoder, ProgressCheck::report, &progress);
    return runPieces(
        [encoder](quorvin_out_buffer* out, quorvin_in_buffer* in, quorvin_end_op op) {
            return quorvin_encode(encoder, out, in, op);
        },
        data, size, p, outputLimit);
}

// The streaming encoder target: the source compressed in pieces gives the
// bytes of the one-shot compression, within the method's bound, and they
// expand to the source; with a wrong pledged size the encoder fails with
// QUORVIN_LENGTH_MISMATCH. A reset encoder gives the same again.
inline int fuzzStreamRoundTrip(const uint8_t* data, std::size_t size)
{
    Pieces p;
    const uint8_t* control = data;
    if (!readPieces(data, size, 2, p)) return 0;
    const std::size_t methods = quorvin_method_count();
    const quorvin_method method = quorvin_method_info_at(control[1] % methods)->method;
    p.segmentSteps = 61 + std::size_t{control[1] / methods} * 97;
    if (p.pledge == 3 && size == 0) p.pledge = 2;
    const bool wrongPledge = p.pledge >= 2;
    const std::size_t bound = quorvin_compress_bound(method, size);

    quorvin_encoder* encoder = quorvin_encoder_create(method);
    if (encoder == nullptr) fail("no encoder");
    const StreamResult r = encodeInPieces(encoder, data, size, p, bound);
    if (wrongPledge) {
        if (r.status != QUORVIN_LENGTH_MISMATCH) fail("a wrong pledged size is not refused");
    } else {
        if (r.status != QUORVIN_STREAM_END) fail("streaming compression failed");
        if (r.inputTaken != size) fail("streaming compression left input");
        const std::vector<uint8_t> packed = compressAll(method, data, size);
        if (packed != r.output) fail("streaming and one-shot compression give different bytes");
        std::vector<uint8_t> unpacked(size);
        std::size_t unpackedSize = 0;
        if (quorvin_expand(method, packed.data(), packed.size(), unpacked.data(), unpacked.size(), &unpackedSize) !=
                QUORVIN_OK ||
            unpackedSize != size || (size != 0 && std::memcmp(unpacked.data(), data, size) != 0))
            fail("streaming compression does not expand to its source");
    }
    if (p.again) {
        if (quorvin_encoder_reset(encoder) != QUORVIN_OK) fail("encoder reset failed");
        const StreamResult again = encodeInPieces(encoder, data, size, p, bound);
        if (again.status != r.status || (!wrongPledge && again.output != r.output))
            fail("a reset encoder gives another result");
    }
    quorvin_encoder_free(encoder);
    return 0;
}

}  // namespace quorvin::fuzz
