// SPDX-License-Identifier: MIT
// The LZARI start test.
//
// The header's length is the source's, so every rule is exact inside it:
// a rule whose bytes reach the length does not apply (the compressor cuts
// its look-ahead at the source's end), and any other broken rule rules the
// start out. At expansion byte n the tree holds the positions 1 to n + 60
// behind the coding position, at most the ring's size less the look-ahead.
#include "lzari/lzari_start_filter.h"

#include <algorithm>

#include "lzari/arithmetic_coder.h"

namespace quorvin::lzari {

namespace {

constexpr uint64_t kHeldBehind = lzss::kRingSize - kLzariMaxMatch;

}  // namespace

void initLzariStartFilter(LzariStartFilter& filter)
{
    initCharModel(filter.startModel);
    lzss::initMatchRules(filter.rules);
}

bool lzariMayStart(LzariStartFilter& filter, const uint8_t* bytes, std::size_t size, uint64_t mostLength)
{
    if (size < kHeaderSize + 2) return false;
    uint64_t length = 0;
    for (int i = kHeaderSize - 1; i >= 0; --i) length = (length << 8) | bytes[i];
    if (length == 0 || length > mostLength) return false;
    auto& rules = filter.rules;
    lzss::restartMatchRules(rules);
    CharModel& model = filter.model;
    model = filter.startModel;
    InputWindow in{bytes + kHeaderSize, bytes + size, true, 0xFF};
    Decoder d{kStartCoder, BitReader{BitInput{0, 0}, in, 0}};
    startDecoding(d);
    // Bits past these come of no byte: the stream is cut.
    const uint64_t bits = 8 * uint64_t{size - kHeaderSize} + kReadAheadBits;
    uint64_t n = 0;
    uint64_t bound = 0;
    for (int item = 0; item < kStartFilterItems && n < length; ++item) {
        if (d.reader.consumedBits > bits || !lzss::hasRoom(rules, kLzariMaxMatch)) return d.reader.consumedBits <= bits;
        const int ch = decodeCharacter(d, model);
        if (ch < 256) {
            lzss::appendLiteral(rules, static_cast<uint8_t>(ch), n + 3 <= length, 0);
            ++n;
        } else {
            const auto matchLength = static_cast<uint64_t>(ch - kMatchCharBase);
            if (n + matchLength > length) return false;
            const uint64_t distance = static_cast<uint64_t>(decodeOffset(d)) + 1;
            if (distance > std::min(n + kLzariMaxMatch, kHeldBehind)) return false;
            lzss::appendMatch(rules, static_cast<int>(distance), static_cast<int>(matchLength),
                              n + matchLength + 1 <= length, 0);
            n += matchLength;
        }
        if (!lzss::checkRules(rules, bound)) return false;
    }
    return d.reader.consumedBits <= bits;
}

}  // namespace quorvin::lzari
