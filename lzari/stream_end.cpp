// SPDX-License-Identifier: MIT
// The probe that finds the end of an LZARI stream early.
#include "lzari/stream_end.h"

namespace quorvin::lzari {

namespace {

// Whether the probe is worth a try: with an empty block, the header's
// length near, and not again while nothing new came (the same bits taken,
// the same left).
bool worthTrying(const LzariState& state, StreamEnd& end, const InputWindow& in)
{
    const uint64_t seen = state.reader.consumedBits * 131 + in.available();
    if (!state.headerRead || state.expandedCount >= state.headerLength || state.output.filled != 0 ||
        seen == end.triedAt)
        return false;
    end.triedAt = seen;
    return state.headerLength - state.expandedCount <= kProbeReach;
}

// Runs a probe from state to the header's length on the window as if the
// input ended there, every missing bit 1: true when it gets there with
// every decision resting on the window's bits.
bool endIsDecided(EndProbe& probe, const LzariState& state, InputWindow in)
{
    in.ended = true;
    in.fill = 0xFF;
    Decoder d{state.coder, state.reader};
    probe.model = state.charModel;
    if (!state.decoding) {
        d = Decoder{kStartCoder, BitReader{BitInput{0, 0}, in, 0}};
        startDecoding(d);
        initCharModel(probe.model);
    }
    d.decidedBits = state.decidedBits;
    // The bits of the input, counted as the reader counts them: those it
    // holds are the input's.
    const uint64_t inputBits =
        (state.decoding ? state.reader.consumedBits + static_cast<uint64_t>(state.reader.input.count) : 0) +
        8 * uint64_t{in.available()};
    const uint64_t limit = inputBits + kReadAheadBits;
    if (state.decoding) d.reader.in = in;
    const uint64_t length = state.headerLength;
    uint64_t count = state.expandedCount;
    while (count < length) {
        if (d.reader.consumedBits > limit) return false;
        const int ch = decodeCharacter(d, probe.model);
        if (ch < 256) {
            ++count;
            continue;
        }
        count += static_cast<uint64_t>(ch - kMatchCharBase);
        if (count > length || d.reader.consumedBits > limit) return false;
        decodeOffset(d);
    }
    return d.decidedBits <= inputBits;
}

}  // namespace

void beginStreamEnd(StreamEnd& end)
{
    end.triedAt = UINT64_MAX;
}

CodecStatus lzariExpandStream(LzariState& state, StreamEnd& end, InputWindow& in, Observer& observer)
{
    const CodecStatus status = lzariExpandWhole(state, in, observer);
    if (status != CodecStatus::needInput || in.ended || !worthTrying(state, end, in) ||
        !endIsDecided(end.probe, state, in))
        return status;
    // Every continuation decides as the probe did: the run may take the
    // window as the whole input.
    InputWindow rest = in;
    rest.ended = true;
    const CodecStatus finish = lzariExpandWhole(state, rest, observer);
    in.next = rest.next;
    return finish;
}

}  // namespace quorvin::lzari
