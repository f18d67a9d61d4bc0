// SPDX-License-Identifier: MIT
// One method's view of a file under identification: its decoder expands
// the file's pieces, and while they lie within the re-encoded start its
// encoder compresses the expansion again, compared byte for byte with the
// file. Both run through the public contexts only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libquorvin/methods.h"
#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::api {

// How the decoding of a file went so far.
enum class Decoding {
    running,    // no failure, the stream goes on
    ended,      // the stream is complete (LZW, LZARI) at streamSize
    corrupt,    // a code the compressor cannot have written
    truncated,  // the input ended before the stream did
    overrun,    // more expansion than any compressed stream gives for its input
};

// The bytes of the file's start that re-encoding is compared with.
struct FileStart {
    const uint8_t* bytes;
    std::size_t size;
};

class MethodProbe {
public:
    // The decoder's output, in pieces of this size; while the expansion is
    // re-encoded, the decoder gives it in smaller ones, so that a
    // re-encoding that differs at once stops the decoding soon. The buffer
    // for the large pieces is allocated when the first is wanted: a short
    // file that is all re-encoded never needs it. The encoder's output is
    // compared as it comes, in pieces of kReencodedOutput.
    static constexpr std::size_t kScratchSize = std::size_t{1} << 16;
    static constexpr std::size_t kReencodedPiece = std::size_t{1} << 10;
    static constexpr std::size_t kReencodedOutput = std::size_t{1} << 12;
    // The most expansion that is re-encoded: a start that expands to more
    // (a stream of long runs) has its re-encoding cut there, so that
    // identification costs at most one expansion and the re-encoding of
    // this much of it.
    static constexpr uint64_t kReencodedExpansion = uint64_t{4} << 20;

    // How a re-encoding may differ from the file and the method still
    // stand: the difference of a file library's later call (the method's
    // row). Decoding stops once it differs otherwise.
    using Tolerance = LaterCallDifference;

    // Told of each piece of expansion that the decoder gives (and the
    // encoder takes when re-encoding), with its size; may throw to end the
    // running call.
    struct WorkReport {
        void (*done)(void* context, uint64_t bytes);
        void* context;
    };

    // For the method of row: its tolerance is the row's later call, and an
    // expansion past the row's limit is an overrun.
    bool allocate(const MethodRow& row, WorkReport report);
    // Whether a re-encoding that differs rules the method out once the
    // file has reached size bytes.
    bool differsTooSoon(uint64_t size) const
    {
        return mismatch_ && (compared_ < tolerance_.leastBefore || size > compared_ + tolerance_.endAllowance);
    }
    void reset();

    quorvin_method method() const { return method_; }

    // Expands the next piece of the file; with reencode, the expansion is
    // also compressed again and compared with start. Throws std::bad_alloc
    // when the buffer for large pieces cannot be had (as finish does).
    void take(const uint8_t* piece, std::size_t size, bool reencode, const FileStart& start);
    // The file has ended: finishes the stream (with at most a bounded
    // expansion once the input is used up) and, when reencode, the
    // re-encoding.
    void finish(bool reencode, const FileStart& start);
    // Stops the work for this method: it has been ruled out.
    void stop() { stopped_ = true; }

    bool stopped() const { return stopped_; }
    Decoding decoding() const { return decoding_; }
    // The stream's size once ended, or the input taken up to a failure.
    uint64_t streamSize() const { return streamSize_; }
    uint64_t expandedSize() const { return expanded_; }
    // The file's bytes from the start that the re-encoding gave back, and
    // whether it then gave a different one (or failed, or ran past start).
    uint64_t compared() const { return compared_; }
    bool mismatch() const { return mismatch_; }
    // The encoder finished with every byte of its stream equal to the file's.
    bool reencodedWhole() const { return reencodedWhole_; }
    // The re-encoding stopped at kReencodedExpansion bytes of expansion,
    // before the expansion of the bytes it was asked to re-encode ended.
    bool cut() const { return cut_; }

private:
    void decode(quorvin_in_buffer& in, quorvin_end_op op, bool reencode, const FileStart& start);
    void reencodePiece(const uint8_t* bytes, std::size_t size, const FileStart& start);
    void finishReencoding(const FileStart& start);
    bool startEncoder(const FileStart& start);
    void compare(const uint8_t* bytes, std::size_t size, const FileStart& start);

    const MethodRow* row_ = nullptr;
    WorkReport report_{};
    quorvin_method method_{};
    Tolerance tolerance_{};
    ExpansionLimit limit_{};
    quorvin::DecoderPtr decoder_;
    quorvin::EncoderPtr encoder_;
    std::unique_ptr<uint8_t[]> expansion_;
    std::size_t expansionSize_ = 0;
    std::unique_ptr<uint8_t[]> reencoding_;
    bool decoderUsed_ = false;
    bool encoderStarted_ = false;
    std::size_t slice_ = 0;  // the expansion the encoder takes next at most
    bool stopped_ = false;
    Decoding decoding_ = Decoding::running;
    uint64_t streamSize_ = 0;
    uint64_t expanded_ = 0;
    uint64_t compared_ = 0;
    bool mismatch_ = false;
    bool reencodedWhole_ = false;
    uint64_t reencoded_ = 0;  // the expansion given to the encoder
    bool cut_ = false;
};

}  // namespace quorvin::api
