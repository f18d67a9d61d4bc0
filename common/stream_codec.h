// SPDX-License-Identifier: MIT
// The interface of every method's codecs behind libquorvin's contexts: a
// codec runs on an input window and leaves its output for the context to
// hand on. Each codec folder has its adapters and their factories beside
// its codec; the method table hands them out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_window.h"
#include "common/codec_status.h"

namespace quorvin {

// A compressor or an expander of one method, fresh as a newly loaded file
// library. run may be called only once the pending output has all been
// taken.
class StreamCodec {
public:
    virtual ~StreamCodec() = default;
    // Returns the codec to the state of a new one: the ring bytes of an
    // earlier stream take no part in the next.
    virtual void clear() = 0;
    // Starts a run; length is the total input, for a method whose header
    // holds it.
    virtual void begin(uint64_t length) = 0;
    virtual CodecStatus run(InputWindow& in) = 0;
    // The output waiting to be taken, and the taking of count of it.
    virtual const uint8_t* pending(std::size_t& count) = 0;
    virtual void take(std::size_t count) = 0;
    // An expander, after finished: the length of the compressed stream,
    // and whether an input that ends before that length lost part of it
    // (as the coder's last bits) or only a trailer that carries nothing
    // (as zero codes after an end code).
    virtual uint64_t streamSize(uint64_t received) const { return received; }
    virtual bool tailCarriesData() const { return true; }
};

// How a compressor that can find its matches on threads does: workers 1
// with minimum non-zero on the calling thread, as the file libraries do;
// otherwise on that many worker threads (1..64), with a coding pass on the
// calling thread, for inputs of at least minimum bytes. The output is the
// same. A compressor without threads ignores it.
struct ParallelSettings {
    int workers = 1;
    std::size_t minimum = 1;
    std::size_t segmentSteps = 0;  // 0 for the matcher's own
};

// The output of a codec that writes into an OutputBlock: the block is
// emptied in pieces and started over once all of it has been taken.
inline const uint8_t* blockPending(OutputBlock& block, std::size_t& count)
{
    count = block.pending();
    return block.bytes + block.drained;
}

inline void blockTake(OutputBlock& block, std::size_t count)
{
    block.drained += count;
    if (block.drained == block.filled) block.drained = block.filled = 0;
}

// The bytes of n * bitsPerByte + extraBits bits and extraBytes more, or
// SIZE_MAX when that does not fit: the shape of the codecs' bounds.
inline std::size_t scaledBound(std::size_t n, uint64_t bitsPerByte, uint64_t extraBits, std::size_t extraBytes)
{
    constexpr uint64_t kLargest = UINT64_MAX / 32;
    if (uint64_t{n} > kLargest || extraBits > kLargest) return SIZE_MAX;
    const uint64_t bytes = (uint64_t{n} * bitsPerByte + extraBits + 7) / 8 + extraBytes;
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

}  // namespace quorvin
