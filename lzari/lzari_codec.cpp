// LZARI codec.
//
// The file is the uncompressed length (4 bytes, least significant first),
// then the arithmetic-coded items: a literal as its byte value, a match of
// length L (3..60) as the character 253 + L followed by the offset d - 1 of
// its distance d. Both sides place uncompressed byte n at ring position
// (4036 + n) mod 4096 behind 4036 spaces. There is no end symbol: the
// expander stops once it has produced the header's length.
#include "lzari/lzari_codec.h"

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
    for (int i = 0; i < kHeaderSize; ++i) block.bytes[i] = static_cast<uint8_t>(length >> (8 * i));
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
    state.bitLimit = UINT64_MAX;
    state.decisions = 0;
    state.headerLength = 0;
    state.expandedCount = 0;
    state.output.drained = 0;
    state.output.filled = 0;
}

namespace {

// Takes the header; false when it announces no byte.
bool readHeader(LzariState& state, InputWindow& in)
{
    uint32_t length = 0;
    for (int i = kHeaderSize - 1; i >= 0; --i) length = (length << 8) | in.next[i];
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

// The expansion loop. A trial run (Trial) stops once it has taken more bits
// than bitLimit and folds every decision (character and offset) into
// state.decisions, so that two trials can tell whether they took the same
// path; the plain run does neither.
template <bool Trial>
CodecStatus expandItems(LzariState& state, InputWindow& in, Observer& observer)
{
    if (!state.headerRead) {
        if (in.available() < kHeaderSize) return in.ended ? CodecStatus::shortInput : CodecStatus::needInput;
        if (!readHeader(state, in)) return CodecStatus::finished;
    }
    if (!state.decoding) {
        if (!in.holds(kTopUpBytes)) return CodecStatus::needInput;
        startExpansion(state, in);
    }
    const uint64_t length = state.headerLength;
    uint64_t expandedCount = state.expandedCount;
    if (expandedCount >= length) return CodecStatus::finished;
    Decoder decoder{state.coder, state.reader};
    decoder.reader.in = in;
    CharModel& model = state.charModel;
    uint8_t* ring = state.tree.ringBuffer;
    int r = state.expandPosition;
    uint8_t* out = state.output.bytes + state.output.filled;
    uint8_t* const blockEnd = state.output.bytes + kBlockSize;
    CodecStatus status = CodecStatus::finished;
    while (expandedCount < length) {
        if (out >= blockEnd) {
            status = CodecStatus::needOutput;
            break;
        }
        if (!decoder.reader.in.holds(kItemInputBytes) || (Trial && decoder.reader.consumedBits > state.bitLimit)) {
            status = CodecStatus::needInput;
            break;
        }
        int ch = decodeCharacter(decoder, model);
        if constexpr (Trial) state.decisions = state.decisions * 0x100000001B3ull + static_cast<uint64_t>(ch);
        if (ch < 256) {
            *out++ = static_cast<uint8_t>(ch);
            ring[r] = static_cast<uint8_t>(ch);
            r = (r + 1) & lzss::kRingMask;
            ++expandedCount;
        } else {
            int matchLength = ch - kMatchCharBase;
            const int offset = decodeOffset(decoder);
            if constexpr (Trial) state.decisions = state.decisions * 0x100000001B3ull + static_cast<uint64_t>(offset);
            int p = (r - offset - 1) & lzss::kRingMask;
            for (int k = 0; k < matchLength; ++k) {
                uint8_t c = ring[(p + k) & lzss::kRingMask];
                *out++ = c;
                ring[r] = c;
                r = (r + 1) & lzss::kRingMask;
            }
            expandedCount += static_cast<uint64_t>(matchLength);
        }
        // Progress compares the low 32 bits of the count.
        reportProgress(observer, static_cast<uint32_t>(expandedCount));
    }
    in = decoder.reader.in;
    state.coder = decoder.state;
    state.reader = decoder.reader;
    state.expandPosition = r;
    state.expandedCount = expandedCount;
    state.output.filled = static_cast<std::size_t>(out - state.output.bytes);
    return status;
}

}  // namespace

CodecStatus lzariExpand(LzariState& state, InputWindow& in, Observer& observer)
{
    return expandItems<false>(state, in, observer);
}

CodecStatus lzariTryExpansion(LzariState& state, InputWindow& in, Observer& observer)
{
    return expandItems<true>(state, in, observer);
}

void copyExpansion(LzariState& to, const LzariState& from)
{
    std::memcpy(to.tree.ringBuffer, from.tree.ringBuffer, sizeof to.tree.ringBuffer);
    to.runStats = from.runStats;
    to.coder = from.coder;
    to.reader = from.reader;
    to.charModel = from.charModel;
    to.headerLength = from.headerLength;
    to.headerRead = from.headerRead;
    to.decoding = from.decoding;
    to.expandPosition = from.expandPosition;
    to.expandedCount = from.expandedCount;
    to.bitLimit = from.bitLimit;
    to.decisions = 0;
    to.output.drained = 0;
    to.output.filled = 0;
}

uint64_t expandedStreamSize(const LzariState& state)
{
    if (state.headerLength == 0) return kHeaderSize;
    // The decoder holds 17 bits beyond the encoder's doublings; the encoder
    // ends with two more bits and pads the last byte.
    const uint64_t doublings = state.reader.consumedBits - kStartBits;
    return kHeaderSize + (doublings + 2 + 7) / 8;
}

}  // namespace quorvin::lzari
