// SPDX-License-Identifier: MIT
// The end of an LZARI stream, decided on the bits of the input alone.
//
// The decoder reads up to kReadAheadBits bits beyond the bits of a stream,
// and a decision may only rest on bits that the stream holds (see
// Decoder::decidedBits). Before its input has ended, a decoder whose
// window is short of a step's bytes cannot decode its last decisions at
// all. It then tries them on a probe, which follows the decisions alone
// (no ring, no output) with every missing bit 1: when the probe reaches the
// header's length with every decision resting on bits the window holds,
// every continuation of the input decides the same, and the stream is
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
    CharModel model;
};

// What an expander keeps to find its stream's end early: owned beside its
// LzariState, so that nothing is allocated while it runs.
struct StreamEnd {
    EndProbe probe;
    uint64_t triedAt;  // the input the probe last ran on
};

// The probe is tried only once the header has at most this many bytes
// left: the finish that follows a success then fits one output block.
constexpr uint64_t kProbeReach = kBlockSize;

void beginStreamEnd(StreamEnd& end);

// lzariExpandWhole on the input's bits. When a run on a window that has not
// ended stops for want of input, the probe: if the bits the window holds
// decide the rest of the stream, the stream is finished on them (finished,
// in.next after the bytes it read; in stays not ended).
CodecStatus lzariExpandStream(LzariState& state, StreamEnd& end, InputWindow& in, Observer& observer);

}  // namespace quorvin::lzari
