// SPDX-License-Identifier: MIT
// The LZARI item encoder: the coder side of the match driver, and the frame
// of a compression run around it, shared by the sequential compressor and
// the one that codes recorded matches.
#pragma once

#include "lzari/arithmetic_coder.h"
#include "lzari/lzari_codec.h"
#include "lzari/modelled_steps.h"

namespace quorvin::lzari {

// Hands each coding step of the match loop to the coder. The block counts
// as full only past kBlockSize, so that a caller that spills at kBlockSize
// empties it byte by byte as a buffered stream does.
struct ItemEncoder {
    // With the parallel match finder, what the thread beside it takes on.
    using Steps = ModelledSteps;

    Encoder encoder;
    CharModel& model;
    RunStats& runStats;
    Observer& observer;
    const uint8_t* blockFull;

    void literal(uint8_t byte) { encodeCharacter(encoder, model, byte); }

    void match(int length, int distance)
    {
        encodeCharacter(encoder, model, kMatchCharBase + length);
        encodeOffset(encoder, distance - 1);
    }

    bool outputFull() const { return encoder.writer.out > blockFull; }
    void startRead(int count) { runStats.bytesIn = static_cast<uint32_t>(count); }
    void accountRead(int count) { runStats.bytesIn += static_cast<uint32_t>(count); }
    void reportProgress() { quorvin::reportProgress(observer, runStats.bytesIn); }
};

// One compression run over state's output block: sets up the encoder from
// state, lets drive(items) code steps until it returns a status, flushes
// the coder once that is finished, and stores the encoder and the byte
// count back. drive must report whether the run found a byte to code in
// state.run.startLength, as the match driver does.
template <typename Drive>
CodecStatus codeItems(LzariState& state, Observer& observer, Drive drive)
{
    if (state.coded) return CodecStatus::finished;
    OutputBlock& block = state.output;
    uint8_t* const base = block.bytes;
    uint8_t* const start = base + block.filled;
    BitWriter writer = state.writer;
    writer.out = start;
    writer.spillStart = base;
    writer.spillLimit = base + state.spillAt;
    writer.sink = state.sink;
    writer.spills = 0;
    ItemEncoder items{{state.coder, writer}, state.charModel, state.runStats, observer, base + kBlockSize};
    CodecStatus status = drive(items);
    if (status == CodecStatus::finished) {
        state.hadInput = state.run.startLength != 0;
        if (state.hadInput) finishEncoding(items.encoder);
        state.coded = true;
    }
    state.coder = items.encoder.state;
    state.writer = items.encoder.writer;
    // Each spill handed the whole block on, from its start.
    const uint8_t* out = state.writer.out;
    const uint64_t spilled = uint64_t{state.writer.spills} * static_cast<uint64_t>(state.spillAt);
    const uint64_t written = state.writer.spills == 0 ? static_cast<uint64_t>(out - start)
                                                      : spilled - static_cast<uint64_t>(start - base) +
                                                            static_cast<uint64_t>(out - base);
    state.runStats.bytesOut += static_cast<uint32_t>(written);
    block.filled = static_cast<std::size_t>(out - base);
    return status;
}

}  // namespace quorvin::lzari
