// SPDX-License-Identifier: MIT
// One method's decoding and re-encoding of a file under identification.
#include "libquorvin/identify_probe.h"

#include <algorithm>
#include <new>
#include <optional>

namespace quorvin::api {

namespace {

// The encoder takes the expansion in slices that start this small and
// double up to kLargestSlice, so that a re-encoding that differs at its
// first bytes costs little more than those bytes.
constexpr std::size_t kFirstSlice = 64;
constexpr std::size_t kLargestSlice = 4096;
// Once the input is used up, a complete stream gives at most the items of
// the decoder's last bits: an expansion beyond this is one that no stream
// carries (an LZARI decoder reading the 1 bits past the end of a header's
// length it cannot reach).
constexpr uint64_t kMostExpansionAtFinish = uint64_t{1} << 20;

Decoding failureOf(quorvin_status status)
{
    return status == QUORVIN_CORRUPT ? Decoding::corrupt : Decoding::truncated;
}

}  // namespace

bool MethodProbe::allocate(const MethodRow& row, WorkReport report)
{
    row_ = &row;
    report_ = report;
    method_ = row.info.method;
    tolerance_ = row.laterCall;
    limit_ = row.expansionLimit;
    decoder_.reset(quorvin_decoder_create(method_));
    expansionSize_ = kReencodedPiece;
    expansion_.reset(new (std::nothrow) uint8_t[expansionSize_]);
    reencoding_.reset(new (std::nothrow) uint8_t[kReencodedOutput]);
    return decoder_ != nullptr && expansion_ != nullptr && reencoding_ != nullptr;
}

void MethodProbe::reset()
{
    // A decoder that has decoded nothing is as a reset leaves it, and its
    // reset would clear a whole ring and tree that it never touched.
    if (decoderUsed_) quorvin_decoder_reset(decoder_.get());
    decoderUsed_ = false;
    encoderStarted_ = false;
    stopped_ = false;
    decoding_ = Decoding::running;
    streamSize_ = expanded_ = compared_ = reencoded_ = 0;
    mismatch_ = reencodedWhole_ = cut_ = false;
}

void MethodProbe::take(const uint8_t* piece, std::size_t size, bool reencode, const FileStart& start)
{
    if (stopped_ || decoding_ != Decoding::running) return;
    quorvin_in_buffer in{piece, size, 0};
    decode(in, QUORVIN_CONTINUE, reencode, start);
}

void MethodProbe::finish(bool reencode, const FileStart& start)
{
    if (stopped_) return;
    if (decoding_ == Decoding::running) {
        quorvin_in_buffer in{nullptr, 0, 0};
        decode(in, QUORVIN_FINISH, reencode, start);
    }
    if (reencode && !cut_ && decoding_ == Decoding::ended) finishReencoding(start);
}

// Runs the decoder on in until it has taken all of it (or, at the finish,
// until the stream ends), handing each piece of expansion to the encoder.
void MethodProbe::decode(quorvin_in_buffer& in, quorvin_end_op op, bool reencode, const FileStart& start)
{
    decoderUsed_ = true;
    const uint64_t expandedBefore = expanded_;
    const uint64_t takenBefore = streamSize_;
    for (;;) {
        const bool reencoding = reencode && !mismatch_ && !cut_;
        const std::size_t inBefore = in.pos;
        const std::size_t pieceSize = reencoding ? kReencodedPiece : kScratchSize;
        if (pieceSize > expansionSize_) {
            expansion_.reset(new uint8_t[pieceSize]);
            expansionSize_ = pieceSize;
        }
        quorvin_out_buffer out{expansion_.get(), pieceSize, 0};
        const quorvin_status status = quorvin_decode(decoder_.get(), &out, &in, op);
        expanded_ += out.pos;
        if (reencoding) {
            const std::size_t given =
                static_cast<std::size_t>(std::min<uint64_t>(out.pos, kReencodedExpansion - reencoded_));
            reencodePiece(expansion_.get(), given, start);
            reencoded_ += given;
            cut_ = given < out.pos;
        }
        report_.done(report_.context, out.pos);
        streamSize_ = quorvin_decoder_stream_size(decoder_.get());
        if (differsTooSoon(streamSize_)) {
            // The method is out: the identifier sees the mismatch.
            stopped_ = true;
            return;
        }
        if (status == QUORVIN_STREAM_END) {
            decoding_ = Decoding::ended;
            return;
        }
        if (status < 0) {
            decoding_ = failureOf(status);
            return;
        }
        if (limit_.perByte != 0 &&
            expanded_ - expandedBefore > (streamSize_ - takenBefore) * limit_.perByte + limit_.slack) {
            decoding_ = Decoding::overrun;
            return;
        }
        if (op == QUORVIN_FINISH && expanded_ - expandedBefore > kMostExpansionAtFinish) {
            decoding_ = Decoding::truncated;
            return;
        }
        if (op == QUORVIN_CONTINUE && in.pos == in.size && out.pos < out.size) return;
        if (out.pos == 0 && in.pos == inBefore) {
            // A call that neither takes nor gives: nothing more comes.
            if (op == QUORVIN_FINISH) decoding_ = Decoding::truncated;
            return;
        }
    }
}

// A fresh encoder for the file's expansion; one whose stream starts with
// its length is pledged the length that the file's header announces, so
// that it writes as it goes.
bool MethodProbe::startEncoder(const FileStart& start)
{
    encoderStarted_ = true;
    slice_ = kFirstSlice;
    if (encoder_ == nullptr)
        encoder_.reset(quorvin_encoder_create(method_));
    else if (quorvin_encoder_reset(encoder_.get()) != QUORVIN_OK)
        return false;
    if (encoder_ == nullptr) return false;
    if (!row_->info.needs_length) return true;
    const std::optional<uint64_t> length = announcedSize(*row_, start.bytes, start.size);
    return length && quorvin_encoder_set_pledged_size(encoder_.get(), *length) == QUORVIN_OK;
}

void MethodProbe::compare(const uint8_t* bytes, std::size_t size, const FileStart& start)
{
    const std::size_t offset = static_cast<std::size_t>(compared_);
    const std::size_t comparable = std::min(size, start.size - offset);
    const std::size_t equal =
        static_cast<std::size_t>(std::mismatch(bytes, bytes + comparable, start.bytes + offset).first - bytes);
    compared_ += equal;
    if (equal < size) mismatch_ = true;
}

void MethodProbe::reencodePiece(const uint8_t* bytes, std::size_t size, const FileStart& start)
{
    if (!encoderStarted_ && !startEncoder(start)) {
        mismatch_ = true;
        return;
    }
    quorvin_in_buffer in{bytes, 0, 0};
    while (in.pos < size && !mismatch_) {
        in.size = std::min(size, in.pos + slice_);
        slice_ = std::min(slice_ * 2, kLargestSlice);
        // Until the encoder has taken the slice: it stops early only when
        // its output fills the buffer.
        while (in.pos < in.size && !mismatch_) {
            quorvin_out_buffer out{reencoding_.get(), kReencodedOutput, 0};
            const std::size_t inBefore = in.pos;
            const quorvin_status status = quorvin_encode(encoder_.get(), &out, &in, QUORVIN_CONTINUE);
            compare(reencoding_.get(), out.pos, start);
            if (status < 0 || (out.pos == 0 && in.pos == inBefore)) mismatch_ = true;
        }
    }
}

void MethodProbe::finishReencoding(const FileStart& start)
{
    if (mismatch_ || (!encoderStarted_ && !startEncoder(start))) {
        mismatch_ = true;
        return;
    }
    quorvin_in_buffer in{nullptr, 0, 0};
    while (!mismatch_) {
        quorvin_out_buffer out{reencoding_.get(), kReencodedOutput, 0};
        const quorvin_status status = quorvin_encode(encoder_.get(), &out, &in, QUORVIN_FINISH);
        compare(reencoding_.get(), out.pos, start);
        if (status < 0 || (status == QUORVIN_OK && out.pos == 0)) mismatch_ = true;
        if (status != QUORVIN_STREAM_END) continue;
        // A re-encoding that stops short of the stream (of the file's
        // start, for a stream that has not ended) differs at the first byte
        // it does not give back; the padding after a stream is no part of it.
        const uint64_t wanted = decoding_ == Decoding::ended ? std::min<uint64_t>(streamSize_, start.size) : start.size;
        if (compared_ < wanted) mismatch_ = true;
        reencodedWhole_ = !mismatch_;
        return;
    }
}

}  // namespace quorvin::api
