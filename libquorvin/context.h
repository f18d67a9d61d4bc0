// The contexts behind libquorvin's opaque handles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libquorvin/input_stage.h"
#include "libquorvin/stream_codec.h"
#include "quorvin/api.h"

namespace quorvin::api {

struct MethodRow;

// Progress is reported at most once every kProgressInterval input bytes.
constexpr uint64_t kProgressInterval = uint64_t{1} << 16;
// An encoder with threads finds matches on workers only for inputs of at
// least this many bytes: below it, starting the threads costs more than
// they save.
constexpr std::size_t kParallelMinimum = std::size_t{256} << 10;

// A decoder in trailer has seen the end of its stream and takes the rest of
// the stream's bytes before it finishes.
enum class Phase { fresh, running, trailer, finished, failed };

template <typename Context>
void reportProgress(Context& c)
{
    if (c.progress == nullptr || c.totalIn < c.nextProgress) return;
    c.progress(c.opaque, c.totalIn, c.totalOut);
    c.nextProgress = c.totalIn + kProgressInterval;
}

}  // namespace quorvin::api

// An encoder: its codec, the input it has not coded yet and, for LZARI
// without a pledged size, the whole input until the finish.
struct quorvin_encoder {
    quorvin_method method;
    const quorvin::api::MethodRow* row;
    unsigned threads;
    // Inputs shorter than this are compressed on the calling thread
    // whatever threads says; 0 sends every input through the workers, and,
    // with threads 1, through one worker (tests and benchmarks do so).
    std::size_t parallelMinimum;
    std::size_t segmentSteps;  // of the workers' segments; 0 for the default
    quorvin_progress_fn progress;
    void* opaque;
    std::unique_ptr<quorvin::api::StreamCodec> codec;
    quorvin::api::InputStage stage;
    std::vector<uint8_t> held;
    std::size_t heldTaken;
    bool pledged;
    uint64_t pledgedSize;
    uint64_t totalIn;
    uint64_t totalOut;
    uint64_t nextProgress;
    quorvin::api::Phase phase;
    quorvin_status failure;
};

// The input a decoder keeps between calls: the few bytes of a call's buffer
// that its expander could not use yet (fewer than one step needs), and the
// last bytes it took, so that it can give back what it looked ahead at
// once the stream has ended.
struct DecoderCarry {
    static constexpr std::size_t kCapacity = 40;
    static constexpr std::size_t kRecent = 64;
    uint8_t bytes[kCapacity];
    std::size_t next;
    std::size_t end;
    uint8_t recent[kRecent];  // the last bytes taken, the newest last
    std::size_t recentCount;
};

// A decoder: its codec, the input it has not decoded yet, and what it
// learned at the end of the stream.
struct quorvin_decoder {
    quorvin_method method;
    const quorvin::api::MethodRow* row;
    quorvin_progress_fn progress;
    void* opaque;
    std::unique_ptr<quorvin::api::StreamCodec> codec;
    DecoderCarry carry;
    std::vector<uint8_t> unused;
    uint64_t streamSize;
    uint64_t totalIn;  // the bytes taken from all calls' buffers
    uint64_t totalOut;
    uint64_t nextProgress;
    quorvin::api::Phase phase;
    quorvin_status result;  // the failure once failed
};
