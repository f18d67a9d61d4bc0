// SPDX-License-Identifier: MIT
// The probes that find the end of an LZARI stream early.
#include "lzari/stream_end.h"

namespace quorvin::lzari {

namespace {

constexpr uint64_t kMix = 0x100000001B3ull;

// Whether the probes are worth a try: with an empty block, the header's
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

// Runs probe from state to the header's length on the window as if the
// input ended there, every missing bit equal to fill's. False once it
// would read more missing bits than a whole stream's decoder reads past
// its end, or a match passes the length.
bool probeToEnd(EndProbe& probe, const LzariState& state, InputWindow in, uint8_t fill)
{
    in.ended = true;
    in.fill = fill;
    Decoder d{state.coder, state.reader};
    probe.model = state.charModel;
    if (!state.decoding) {
        d = Decoder{kStartCoder, BitReader{BitInput{0, 0}, in, 0}};
        startDecoding(d);
        initCharModel(probe.model);
    }
    // The bits of the input, counted as the reader counts them: those it
    // holds are the input's until the input has ended.
    const uint64_t inputBits =
        state.inputEndBits != UINT64_MAX
            ? state.inputEndBits
            : (state.decoding ? state.reader.consumedBits + static_cast<uint64_t>(state.reader.input.count) : 0) +
                  8 * uint64_t{in.available()};
    const uint64_t limit = inputBits + kReadAheadBits;
    if (state.decoding) d.reader.in = in;
    const uint64_t length = state.headerLength;
    uint64_t count = state.expandedCount;
    uint64_t decisions = 0;
    int pendingMatch = state.pendingMatch;
    while (count < length) {
        int ch = kMatchCharBase + pendingMatch;
        if (pendingMatch == 0) {
            if (d.reader.consumedBits > limit) return false;
            ch = decodeCharacter(d, probe.model);
        }
        pendingMatch = 0;
        decisions = decisions * kMix + static_cast<uint64_t>(ch);
        if (ch < 256) {
            ++count;
            continue;
        }
        const auto matchLength = static_cast<uint64_t>(ch - kMatchCharBase);
        if (count + matchLength > length || d.reader.consumedBits > limit) return false;
        decisions = decisions * kMix + static_cast<uint64_t>(decodeOffset(d));
        count += matchLength;
    }
    probe.coder = d.state;
    probe.reader = d.reader;
    probe.expandedCount = count;
    probe.decisions = decisions;
    return d.reader.consumedBits <= limit;
}

bool endIsDecided(const LzariState& state, StreamEnd& end, const InputWindow& in)
{
    if (!probeToEnd(end.high, state, in, 0xFF) || !probeToEnd(end.low, state, in, 0x00)) return false;
    // The same decisions, not only the same length: two offsets can copy
    // the same bytes, and a continuation between them another.
    return end.high.decisions == end.low.decisions && end.high.reader.consumedBits == end.low.reader.consumedBits;
}

}  // namespace

void beginStreamEnd(StreamEnd& end)
{
    end.triedAt = UINT64_MAX;
    end.tailDecided = false;
}

CodecStatus lzariExpandStream(LzariState& state, StreamEnd& end, InputWindow& in, Observer& observer)
{
    CodecStatus status = lzariExpandWhole(state, in, observer, end.tailDecided ? kReadAheadBits : 0);
    if (status == CodecStatus::truncatedInput && in.ended && !end.tailDecided &&
        state.reader.consumedBits > state.inputEndBits) {
        // The next decision needs bits past the input: taken as the file
        // libraries read them if they end the stream.
        if (!probeToEnd(end.high, state, in, 0xFF)) return status;
        end.tailDecided = true;
        return lzariExpandWhole(state, in, observer, kReadAheadBits);
    }
    if (status != CodecStatus::needInput || in.ended || !worthTrying(state, end, in) || !endIsDecided(state, end, in))
        return status;
    // Every continuation decides as the probes did: the missing bits may
    // read as 1s.
    InputWindow rest = in;
    rest.ended = true;
    end.tailDecided = true;
    const CodecStatus finish = lzariExpandWhole(state, rest, observer, kReadAheadBits);
    in.next = rest.next;
    return finish;
}

}  // namespace quorvin::lzari
