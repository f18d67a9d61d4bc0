// SPDX-License-Identifier: MIT
// The end of an LZARI stream, decided on the bits of the input alone.
//
// The decoder reads up to kReadAheadBits bits beyond the bits of a stream:
// its last decisions depend on bits that no stream holds, which the file
// libraries read as 1s. A decoder that writes only what the input decides
// takes such a decision only after a probe, which follows the decisions
// alone (no ring, no output), has found that with those bits read as 1s
// the stream reaches its header's length; otherwise the stream was cut
// short.
//
// Before its input has ended, the decoder cannot decode those decisions
// at all. It then tries them twice on probes, with every missing bit 0 and
// with every missing bit 1: each step's choice only grows with the bits
// that follow, so when both reach the header's length through the same
// decisions, so does every continuation of the input, and the stream is
// complete without waiting for the end of the input.
#pragma once

#include <cstdint>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "lzari/lzari_codec.h"

namespace quorvin::lzari {

// A decoder that keeps only what its decisions depend on.
struct EndProbe {
    CoderState coder;
    BitReader reader;
    CharModel model;
    uint64_t expandedCount;
    uint64_t decisions;  // every character and offset, folded
};

// What an expander keeps to find its stream's end early: owned beside its
// LzariState, so that nothing is allocated while it runs.
struct StreamEnd {
    EndProbe high;
    EndProbe low;
    uint64_t triedAt;  // the input the probes last ran on
    bool tailDecided;  // the bits past the input's end lead to the stream's end
};

// The probes are tried only once the header has at most this many bytes
// left: the finish that follows a success then fits one output block.
constexpr uint64_t kProbeReach = kBlockSize;

void beginStreamEnd(StreamEnd& end);

// lzariExpandWhole on the input's bits: once the window has ended, the
// decisions past its end are taken only when they end the stream
// (truncatedInput otherwise). When a run on a window that has not ended
// stops for want of input, the probes: if the bits the window holds decide
// the rest of the stream, the stream is finished on them (finished, in.next
// after the bytes it read; in stays not ended).
CodecStatus lzariExpandStream(LzariState& state, StreamEnd& end, InputWindow& in, Observer& observer);

}  // namespace quorvin::lzari
