// SPDX-License-Identifier: MIT
// LZARI codec.
//
// The file is the uncompressed length (4 bytes, least significant first),
// then the arithmetic-coded items: a literal as its byte value, a match of
// length L (3..60) as the character 253 + L followed by the offset d - 1 of
// its distance d. Both sides place uncompressed byte n at ring position
// (4036 + n) mod 4096 behind 4036 spaces. There is no end symbol: the
// expander stops once it has produced the header's length.
#include "lzari/lzari_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lzari/item_encoder.h"
#include "lzari/nearest_longest_rule.h"

namespace quorvin::lzari {

namespace {

constexpr int kMaxMatch = kLzariMaxMatch;
constexpr int kRingStart = lzss::kRingSize - kMaxMatch;

}  // namespace

void beginCompression(LzariState& state, uint32_t length)
{
    OutputBlock& block = state.output;
    writeHeader(block.bytes, length);
    block.drained = 0;
    block.filled = kHeaderSize;
    state.runStats = RunStats{length, kHeaderSize};
    state.headerLength = length;
    state.hadInput = false;
    state.coded = length == 0;
    state.run = lzss::MatchRun{};
    if (length == 0) return;
    state.runStats.bytesIn = 0;
    initCharModel(state.charModel);
    state.coder = kStartCoder;
    state.writer = BitWriter{};
}

CodecStatus lzariCompress(LzariState& state, InputWindow& in, Observer& observer)
{
    return codeItems(state, observer, [&](ItemEncoder& items) {
        return lzss::codeMatches<NearestLongestRule>(state.tree, state.run, in, items);
    });
}

void beginExpansion(LzariState& state)
{
    state.coder = kStartCoder;
    state.reader = BitReader{};
    state.headerRead = false;
    state.decoding = false;
    state.inputEndBits = UINT64_MAX;
    state.decidedBits = 0;
    state.headerLength = 0;
    state.expandedCount = 0;
    state.output.drained = 0;
    state.output.filled = 0;
}

namespace {

// Takes the header; false when it announces no byte.
bool takeHeader(LzariState& state, InputWindow& in)
{
    const uint32_t length = readHeader(in.next);
    in.next += kHeaderSize;
    state.headerLength = length;
    state.headerRead = true;
    state.decoding = false;
    return length != 0;
}

// The decoder's first 17 bits, the models and the ring.
void startExpansion(LzariState& state, InputWindow& in)
{
    state.coder = kStartCoder;
    state.reader = BitReader{BitInput{0, 0}, in, 0};
    Decoder decoder{state.coder, state.reader};
    startDecoding(decoder);
    state.coder = decoder.state;
    state.reader = decoder.reader;
    in = state.reader.in;
    initCharModel(state.charModel);
    std::memset(state.tree.ringBuffer, lzss::kSpace, kRingStart);
    state.expandPosition = kRingStart;
    state.decoding = true;
}

}  // namespace

namespace {

// Notes where the input ends, the first time a whole-stream run sees its
// window ended: no fill bit has been read before.
void noteInputEnd(LzariState& state, const InputWindow& in)
{
    if (!in.ended || state.inputEndBits != UINT64_MAX) return;
    state.inputEndBits = state.reader.consumedBits + static_cast<uint64_t>(state.reader.input.count) +
                         8 * uint64_t{in.available()};
}

// The bytes decoded into the output block lie there in order from its
// start, the bytes before them in the ring: the block's first byte sits at
// ring position blockRing. The ring takes the run's bytes when the run
// ends, so that a byte is written once as it is decoded.
struct History {
    uint8_t* blockStart;
    int blockRing;
};

// Copies a match of length bytes from distance back to out. A source that
// lies in the block is copied from there, eight bytes at a time when it
// lies eight or more back (up to seven bytes are written past the match,
// in the block or the spare room behind it, and only what follows in the
// block is worth reading there: it writes them again); one that starts
// before the block, a byte at a time from the ring and then the block.
uint8_t* copyMatch(uint8_t* out, std::size_t distance, int length, const History& history, const uint8_t* ring)
{
    const auto position = static_cast<std::ptrdiff_t>(out - history.blockStart);
    if (static_cast<std::ptrdiff_t>(distance) <= position) {
        const uint8_t* source = out - distance;
        if (distance >= sizeof(uint64_t)) {
            for (int k = 0; k < length; k += 8) std::memcpy(out + k, source + k, sizeof(uint64_t));
        } else {
            for (int k = 0; k < length; ++k) out[k] = source[k];
        }
        return out + length;
    }
    for (int k = 0; k < length; ++k) {
        const std::ptrdiff_t from = position + k - static_cast<std::ptrdiff_t>(distance);
        out[k] = from >= 0 ? history.blockStart[from] : ring[(history.blockRing + from) & lzss::kRingMask];
    }
    return out + length;
}

// Puts the bytes [start, end) of a run into the ring from position r on
// (at most the ring's size: the last ones), and returns the position after
// them.
int keepInRing(uint8_t* ring, int r, const uint8_t* start, const uint8_t* end)
{
    auto count = static_cast<std::size_t>(end - start);
    const std::size_t next = (static_cast<std::size_t>(r) + count) & lzss::kRingMask;
    if (count > lzss::kRingSize) {
        start = end - lzss::kRingSize;
        count = lzss::kRingSize;
    }
    const std::size_t at = (next + lzss::kRingSize - count) & lzss::kRingMask;
    const std::size_t first = std::min(count, lzss::kRingSize - at);
    std::memcpy(ring + at, start, first);
    std::memcpy(ring, start + first, count - first);
    return static_cast<int>(next);
}

// Whether the decisions of a stream that ends at consumedBits rest on its
// own bits alone.
bool decidedByOwnBits(const Decoder& decoder)
{
    return decoder.decidedBits <= 8 * (streamSizeAt(decoder.reader.consumedBits) - kHeaderSize);
}

// The expansion loop; a Whole run is lzariExpandWhole.
template <bool Whole>
CodecStatus expandItems(LzariState& state, InputWindow& in, Observer& observer)
{
    if (!state.headerRead) {
        if (in.available() < kHeaderSize) return in.ended ? CodecStatus::shortInput : CodecStatus::needInput;
        if (!takeHeader(state, in)) return CodecStatus::finished;
    }
    if (!state.decoding) {
        if (!in.holds(kTopUpBytes)) return CodecStatus::needInput;
        if constexpr (Whole) noteInputEnd(state, in);
        startExpansion(state, in);
    }
    if constexpr (Whole) noteInputEnd(state, in);
    const uint64_t inputEnd = state.inputEndBits;
    const uint64_t readLimit = inputEnd == UINT64_MAX ? UINT64_MAX : inputEnd + kReadAheadBits;
    const uint64_t length = state.headerLength;
    uint64_t expandedCount = state.expandedCount;
    if (expandedCount >= length) return CodecStatus::finished;
    Decoder decoder{state.coder, state.reader};
    decoder.reader.in = in;
    decoder.decidedBits = state.decidedBits;
    CharModel& model = state.charModel;
    uint8_t* ring = state.tree.ringBuffer;
    int r = state.expandPosition;
    uint8_t* out = state.output.bytes + state.output.filled;
    uint8_t* const runStart = out;
    const History history{state.output.bytes,
                          static_cast<int>((static_cast<std::size_t>(r) - state.output.filled) & lzss::kRingMask)};
    uint8_t* const blockEnd = state.output.bytes + kBlockSize;
    CodecStatus status = CodecStatus::finished;
    while (expandedCount < length) {
        if (out >= blockEnd) {
            status = CodecStatus::needOutput;
            break;
        }
        if (!decoder.reader.in.holds(kItemInputBytes)) {
            status = CodecStatus::needInput;
            break;
        }
        // A Whole run takes no decision that bits past the input's end
        // could change (none past readLimit can be free of them).
        if (Whole && decoder.reader.consumedBits > readLimit) {
            status = CodecStatus::truncatedInput;
            break;
        }
        const int ch = decodeCharacter(decoder, model);
        if (Whole && decoder.decidedBits > inputEnd) {
            status = CodecStatus::truncatedInput;
            break;
        }
        if (ch < 256) {
            if (Whole && expandedCount + 1 == length && !decidedByOwnBits(decoder)) {
                status = CodecStatus::corruptInput;
                break;
            }
            *out++ = static_cast<uint8_t>(ch);
            ++expandedCount;
        } else {
            const int matchLength = ch - kMatchCharBase;
            const uint64_t reached = expandedCount + static_cast<uint64_t>(matchLength);
            if (Whole && reached > length) {
                status = CodecStatus::corruptInput;
                break;
            }
            if (Whole && decoder.reader.consumedBits > readLimit) {
                status = CodecStatus::truncatedInput;
                break;
            }
            const int offset = decodeOffset(decoder);
            if (Whole && (decoder.decidedBits > inputEnd || (reached == length && !decidedByOwnBits(decoder)))) {
                status = decoder.decidedBits > inputEnd ? CodecStatus::truncatedInput : CodecStatus::corruptInput;
                break;
            }
            out = copyMatch(out, static_cast<std::size_t>(offset) + 1, matchLength, history, ring);
            expandedCount = reached;
        }
        // Progress compares the low 32 bits of the count.
        reportProgress(observer, static_cast<uint32_t>(expandedCount));
    }
    in = decoder.reader.in;
    state.coder = decoder.state;
    state.reader = decoder.reader;
    state.decidedBits = decoder.decidedBits;
    state.expandPosition = keepInRing(ring, r, runStart, out);
    state.expandedCount = expandedCount;
    state.output.filled = static_cast<std::size_t>(out - state.output.bytes);
    return status;
}

}  // namespace

CodecStatus lzariExpand(LzariState& state, InputWindow& in, Observer& observer)
{
    return expandItems<false>(state, in, observer);
}

CodecStatus lzariExpandWhole(LzariState& state, InputWindow& in, Observer& observer)
{
    return expandItems<true>(state, in, observer);
}

uint64_t streamSizeAt(uint64_t consumedBits)
{
    // The decoder holds 17 bits beyond the encoder's doublings; the encoder
    // ends with two more bits and pads the last byte.
    const uint64_t doublings = consumedBits - kStartBits;
    return kHeaderSize + (doublings + 2 + 7) / 8;
}

uint64_t expandedStreamSize(const LzariState& state)
{
    if (state.headerLength == 0) return kHeaderSize;
    return streamSizeAt(state.reader.consumedBits);
}

}  // namespace quorvin::lzari
