// SPDX-License-Identifier: MIT
// Streaming encoder contexts.
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <thread>
#include <vector>

#include "libquorvin/context.h"
#include "libquorvin/methods.h"
#include "lzss/parallel_limits.h"

using namespace quorvin;
using namespace quorvin::api;

namespace {

bool restart(quorvin_encoder& e)
{
    // A codec is made once; a reset clears it.
    if (e.codec == nullptr)
        e.codec = e.row->makeCompressor(ParallelSettings{});
    else
        e.codec->clear();
    e.stage.clear();
    e.held.clear();
    e.heldTaken = 0;
    e.pledged = false;
    e.pledgedSize = 0;
    e.totalIn = e.totalOut = 0;
    e.nextProgress = kProgressInterval;
    e.phase = Phase::fresh;
    e.failure = QUORVIN_OK;
    return e.codec != nullptr;
}

quorvin_status fail(quorvin_encoder& e, quorvin_status status)
{
    e.phase = Phase::failed;
    e.failure = status;
    return status;
}

// The workers an encoder's threads setting asks for: 0 takes the
// cores it may run on, less those the compressor codes on beside its workers.
int workersFor(unsigned threads, const MethodRow& row)
{
    const unsigned cores = quorvin_available_cores();
    const unsigned coding = row.info.coding_threads;
    const unsigned count = threads != 0 ? threads : cores > coding ? cores - coding : 1;
    static_assert(QUORVIN_THREADS_MAX == quorvin::lzss::kMaxWorkers);
    return static_cast<int>(std::min<unsigned>(count, QUORVIN_THREADS_MAX));
}

// Starts the codec once its total is known: the pledge, or, for a method
// that needs the length first and has none, the held input at the finish.
// An encoder with threads, of a method that can use them, gets a codec that
// finds its matches on workers. False when memory is short.
bool begin(quorvin_encoder& e)
{
    if (e.row->info.threads && (e.threads != 1 || e.parallelMinimum == 0)) {
        e.codec = e.row->makeCompressor(ParallelSettings{workersFor(e.threads, *e.row), e.parallelMinimum, e.segmentSteps});
        if (e.codec == nullptr) return false;
    }
    e.codec->begin(e.pledged ? e.pledgedSize : e.held.size());
    e.phase = Phase::running;
    return true;
}

bool holds(const quorvin_encoder& e)
{
    return e.row->info.needs_length && !e.pledged;
}

// The stream's first input has come: the settings that apply to a whole
// stream can no longer change.
bool started(const quorvin_encoder& e)
{
    return e.phase != Phase::fresh || e.totalIn != 0;
}

quorvin_status encode(quorvin_encoder& e, quorvin_out_buffer& out, quorvin_in_buffer& in, quorvin_end_op op)
{
    if (e.phase == Phase::failed) return e.failure;
    if (e.phase == Phase::finished && in.pos < in.size) return QUORVIN_AFTER_END;
    if (e.phase == Phase::fresh) {
        if (holds(e)) {
            const std::size_t count = in.size - in.pos;
            if (e.held.size() + uint64_t{count} > e.row->info.max_input)
                return fail(e, QUORVIN_INPUT_TOO_LARGE);
            const auto* src = static_cast<const uint8_t*>(in.src) + in.pos;
            e.held.insert(e.held.end(), src, src + count);
            in.pos = in.size;
            e.totalIn += count;
            if (op != QUORVIN_FINISH) return QUORVIN_OK;
        }
        if (!begin(e)) return fail(e, QUORVIN_OUT_OF_MEMORY);
    }
    for (;;) {
        if (!drainInto(*e.codec, out, e.totalOut)) return QUORVIN_OK;
        if (e.phase == Phase::finished) return QUORVIN_STREAM_END;
        InputWindow window;
        if (holds(e)) {
            window = InputWindow{e.held.data() + e.heldTaken, e.held.data() + e.held.size(), true};
        } else {
            const std::size_t taken = e.stage.fill(in);
            e.totalIn += taken;
            if (e.pledged && e.totalIn > e.pledgedSize) return fail(e, QUORVIN_LENGTH_MISMATCH);
            window = e.stage.window(op == QUORVIN_FINISH && in.pos == in.size);
        }
        const CodecStatus status = e.codec->run(window);
        if (holds(e))
            e.heldTaken = static_cast<std::size_t>(window.next - e.held.data());
        else
            e.stage.consumed(window);
        reportProgress(e);
        if (status == CodecStatus::needInput) {
            if (in.pos == in.size) {
                drainInto(*e.codec, out, e.totalOut);
                return QUORVIN_OK;
            }
        } else if (status == CodecStatus::finished) {
            // A codec that needs no more input (an LZARI stream pledged 0
            // bytes) is finished only with the finish: until then a byte
            // more is a length mismatch.
            if (!window.ended) {
                if (in.pos == in.size) {
                    drainInto(*e.codec, out, e.totalOut);
                    return QUORVIN_OK;
                }
                continue;
            }
            if (e.pledged && e.totalIn != e.pledgedSize) return fail(e, QUORVIN_LENGTH_MISMATCH);
            e.phase = Phase::finished;
            std::vector<uint8_t>().swap(e.held);
        }
    }
}

}  // namespace

extern "C" {

quorvin_encoder* quorvin_encoder_create(quorvin_method method)
{
    const MethodRow* row = methodRow(method);
    if (row == nullptr) return nullptr;
    try {
        auto* e = new quorvin_encoder{};
        e->method = method;
        e->row = row;
        e->threads = 1;
        e->parallelMinimum = kParallelMinimum;
        if (e->stage.allocate() && restart(*e)) return e;
        delete e;
    } catch (...) {
    }
    return nullptr;
}

void quorvin_encoder_free(quorvin_encoder* encoder)
{
    freeContext(encoder);
}

quorvin_status quorvin_encoder_reset(quorvin_encoder* encoder)
{
    if (encoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    return runCall(
        encoder, [&] { return restart(*encoder) ? QUORVIN_OK : fail(*encoder, QUORVIN_OUT_OF_MEMORY); },
        [&](quorvin_status status) { return fail(*encoder, status); });
}

quorvin_status quorvin_encoder_set_pledged_size(quorvin_encoder* encoder, uint64_t size)
{
    if (encoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (encoder->inCall) return QUORVIN_REENTERED;
    if (started(*encoder)) return QUORVIN_INVALID_ARGUMENT;
    if (size > encoder->row->info.max_input) return QUORVIN_INPUT_TOO_LARGE;
    encoder->pledged = true;
    encoder->pledgedSize = size;
    return QUORVIN_OK;
}

quorvin_status quorvin_encoder_set_threads(quorvin_encoder* encoder, unsigned threads)
{
    if (encoder == nullptr) return QUORVIN_INVALID_ARGUMENT;
    if (encoder->inCall) return QUORVIN_REENTERED;
    if (started(*encoder)) return QUORVIN_INVALID_ARGUMENT;
    encoder->threads = threads;
    return QUORVIN_OK;
}

unsigned quorvin_available_cores(void)
{
#if defined(__linux__) && defined(CPU_COUNT)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

quorvin_status quorvin_encoder_set_progress(quorvin_encoder* encoder, quorvin_progress_fn fn, void* opaque)
{
    return setProgress(encoder, fn, opaque);
}

quorvin_status quorvin_encode(quorvin_encoder* encoder, quorvin_out_buffer* out, quorvin_in_buffer* in,
                              quorvin_end_op op)
{
    if (encoder == nullptr || !buffersValid(out, in) || (op != QUORVIN_CONTINUE && op != QUORVIN_FINISH))
        return QUORVIN_INVALID_ARGUMENT;
    return runCall(
        encoder, [&] { return encode(*encoder, *out, *in, op); },
        [&](quorvin_status status) { return fail(*encoder, status); });
}

}  // extern "C"
