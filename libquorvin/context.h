// SPDX-License-Identifier: MIT
// The contexts behind libquorvin's opaque handles.
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "libquorvin/input_stage.h"
#include "common/stream_codec.h"
#include "quorvin/api.h"

namespace quorvin::api {

struct MethodRow;

// Progress is reported at most once every kProgressInterval input bytes.
constexpr uint64_t kProgressInterval = uint64_t{1} << 16;
// An encoder with threads finds matches on workers only for inputs of at
// least this many bytes: below it, starting the threads costs more than
// they save.
constexpr std::size_t kParallelMinimum = QUORVIN_THREADS_MIN_INPUT;

// A decoder in trailer has seen the end of its stream and takes the rest of
// the stream's bytes before it finishes; one between has finished a stream
// and, reading several, waits to see whether another follows; one trailing
// found that what followed its last whole stream is none.
enum class Phase { fresh, running, trailer, between, finished, trailing, failed };

// Ends the running call of a context with status. Thrown from the
// progress report only, through libquorvin's own frames (no codec is
// running then), and caught where the call came in.
struct CallStop {
    quorvin_status status;
};

// Calls the progress function when its interval has passed. An exception
// it throws, or its freeing its context, ends the running call.
template <typename Context>
void reportProgress(Context& c)
{
    if (c.progress == nullptr || c.totalIn < c.nextProgress) return;
    c.nextProgress = c.totalIn + kProgressInterval;
    try {
        c.progress(c.opaque, c.totalIn, c.totalOut);
    } catch (...) {
        throw CallStop{QUORVIN_CALLBACK_FAILED};
    }
    if (c.freeRequested) throw CallStop{QUORVIN_REENTERED};
}

// Runs body, a call on context c, as the only one: a call from c's own
// progress function is refused. Exceptions become statuses, after which
// fail(status) leaves the context failed; a context whose progress
// function freed it is freed when the call ends. Returns body's status.
template <typename Context, typename Body, typename Fail>
quorvin_status runCall(Context* c, Body body, Fail fail)
{
    if (c->inCall) return QUORVIN_REENTERED;
    c->inCall = true;
    quorvin_status status;
    try {
        status = body();
    } catch (const CallStop& stop) {
        status = fail(stop.status);
    } catch (const std::system_error&) {
        // std::thread tells so that it could not start a thread.
        status = fail(QUORVIN_THREAD_FAILED);
    } catch (...) {
        status = fail(QUORVIN_OUT_OF_MEMORY);
    }
    c->inCall = false;
    if (c->freeRequested) {
        delete c;
        return QUORVIN_REENTERED;
    }
    return status;
}

// Frees c (null is allowed); from c's own progress function, the running
// call frees it when it ends.
template <typename Context>
void freeContext(Context* c)
{
    if (c != nullptr && c->inCall)
        c->freeRequested = true;
    else
        delete c;
}

// Sets c's progress function; refused from that function itself.
template <typename Context>
quorvin_status setProgress(Context* c, quorvin_progress_fn fn, void* opaque)
{
    if (c == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (c->inCall) return QUORVIN_REENTERED;
    c->progress = fn;
    c->opaque = opaque;
    return QUORVIN_OK;
}

}  // namespace quorvin::api

// An encoder: its codec, the input it has not coded yet and, for a method
// that needs the length first (LZARI) without a pledged size, the whole
// input until the finish.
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
    std::unique_ptr<quorvin::StreamCodec> codec;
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
    bool inCall;         // an encode or reset is running
    bool freeRequested;  // freed from its progress function
};

// The input a decoder keeps between calls: the few bytes of a call's buffer
// that its expander could not use yet (fewer than one step needs), and the
// last bytes it took, so that it can give back what it looked ahead at
// once the stream has ended.
struct DecoderCarry {
    static constexpr std::size_t kRecent = 64;
    // A step's bytes, behind the bytes after a stream that a decoder
    // reading several gives back to the next.
    static constexpr std::size_t kCapacity = kRecent + 40;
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
    std::unique_ptr<quorvin::StreamCodec> codec;
    DecoderCarry carry;
    uint8_t unused[DecoderCarry::kRecent];  // given back after the stream
    std::size_t unusedCount;
    bool multistream;    // reads whole streams one after another
    // After a whole stream, a run of one byte value, 0x00 or 0xFF, taken
    // from earlier calls' input and given to no codec yet: padding when
    // the input ends in it, else the start of the next stream, which
    // replays it (replayLeft bytes of replayByte, before the carry is
    // topped up from the input).
    uint64_t runLength;
    uint8_t runByte;
    uint64_t replayLeft;
    uint8_t replayByte;
    bool replaying;    // the stream has had only replayed bytes so far
    uint64_t padding;  // at TRAILING_DATA: the padding's length, or 0
    uint8_t paddingByte;
    uint64_t streamBase; // the input before the stream, of whole streams
    uint64_t streamSize;
    uint64_t streams;    // the whole streams read
    uint64_t wholeIn;    // their input
    uint64_t wholeOut;   // and their output
    uint64_t totalIn;    // the bytes taken from all calls' buffers
    uint64_t totalOut;
    uint64_t nextProgress;
    quorvin::api::Phase phase;
    quorvin_status result;  // the failure once failed
    bool ended;             // STREAM_END has been returned
    bool inCall;
    bool freeRequested;
};
