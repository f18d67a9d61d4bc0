// SPDX-License-Identifier: MIT
// The codecs behind libquorvin's contexts, one interface for the three
// methods: a codec runs on an input window and leaves its output for the
// context to hand on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "quorvin/api.h"

namespace quorvin::api {

// A compressor or an expander of one method, fresh as a newly loaded file
// library. run may be called only once the pending output has all been
// taken.
class StreamCodec {
public:
    virtual ~StreamCodec() = default;
    // Returns the codec to the state of a new one: the ring bytes of an
    // earlier stream take no part in the next.
    virtual void clear() = 0;
    // Starts a run; length is the total input, for the LZARI header.
    virtual void begin(uint64_t length) = 0;
    virtual CodecStatus run(InputWindow& in) = 0;
    // The output waiting to be taken, and the taking of count of it.
    virtual const uint8_t* pending(std::size_t& count) = 0;
    virtual void take(std::size_t count) = 0;
    // An expander, after finished: the length of the compressed stream,
    // and whether an input that ends before that length lost part of it
    // (LZARI: the coder's last bits) or only a trailer that carries
    // nothing (LZW: the zero codes after the end code).
    virtual uint64_t streamSize(uint64_t received) const { return received; }
    virtual bool tailCarriesData() const { return true; }
};

// How an LZH or LZARI compressor finds its matches: workers 1 with minimum
// non-zero on the calling thread, as the file libraries do; otherwise on
// that many worker threads (1..64), with a coding pass on the calling
// thread, for inputs of at least minimum bytes. The output is the same.
struct ParallelSettings {
    int workers = 1;
    std::size_t minimum = 1;
    std::size_t segmentSteps = 0;  // 0 for the matcher's own
};

// Fresh codecs of each method, or null when memory is short; the table of
// methods (libquorvin/methods.h) hands them out.
std::unique_ptr<StreamCodec> makeLzhCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzhExpander();
std::unique_ptr<StreamCodec> makeLzariCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzariExpander();
std::unique_ptr<StreamCodec> makeLzwCompressor(const ParallelSettings& settings);
std::unique_ptr<StreamCodec> makeLzwExpander();

}  // namespace quorvin::api
