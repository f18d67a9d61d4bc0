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

void startFirstItems(FirstItemsModel& model)
{
    model.promoted = 0;
    model.movedCount = 0;
    model.total = kCharCount;
}

int characterOf(const FirstItemsModel& model, int s)
{
    if (s <= model.promoted) return model.chars[s];
    for (int k = 0; k < model.movedCount; ++k)
        if (model.movedSymbol[k] == s) return model.movedChar[k];
    return s - 1;
}

uint32_t cumulativeOf(const FirstItemsModel& model, int s)
{
    if (s >= model.promoted) return static_cast<uint32_t>(kCharCount - s);
    uint32_t count = static_cast<uint32_t>(kCharCount - model.promoted);
    for (int t = model.promoted; t > s; --t) count += model.freq[t];
    return count;
}

namespace {

// Sets the character of a symbol above the promoted ones.
void placeCharacter(FirstItemsModel& model, int s, int ch)
{
    for (int k = 0; k < model.movedCount; ++k)
        if (model.movedSymbol[k] == s) {
            model.movedChar[k] = static_cast<int16_t>(ch);
            return;
        }
    model.movedSymbol[model.movedCount] = static_cast<int16_t>(s);
    model.movedChar[model.movedCount++] = static_cast<int16_t>(ch);
}

// Forgets a moved character of symbol s, which is promoted.
void dropMoved(FirstItemsModel& model, int s)
{
    for (int k = 0; k < model.movedCount; ++k)
        if (model.movedSymbol[k] == s) {
            model.movedSymbol[k] = model.movedSymbol[--model.movedCount];
            model.movedChar[k] = model.movedChar[model.movedCount];
            return;
        }
}

// The symbol of x (below the total) and its cumulative count.
int symbolOf(const FirstItemsModel& model, uint32_t x, uint32_t& lower)
{
    const auto unpromoted = static_cast<uint32_t>(kCharCount - model.promoted);
    if (x < unpromoted) {
        lower = x;
        return kCharCount - static_cast<int>(x);
    }
    uint32_t count = unpromoted;
    int t = model.promoted;
    while (x >= count + model.freq[t]) count += model.freq[t--];
    lower = count;
    return t;
}

int frequencyOf(const FirstItemsModel& model, int s)
{
    return s <= model.promoted ? model.freq[s] : 1;
}

}  // namespace

void countSymbol(FirstItemsModel& model, int s)
{
    const int f = frequencyOf(model, s);
    int i = model.promoted + 1;
    if (f > 1) {
        i = 1;
        while (model.freq[i] != f) ++i;
    }
    const int ci = characterOf(model, i);
    const int cs = characterOf(model, s);
    if (f == 1) {
        ++model.promoted;
        dropMoved(model, i);
        model.chars[i] = static_cast<int16_t>(cs);
        model.freq[i] = 2;
        if (s != i) placeCharacter(model, s, ci);
    } else {
        model.chars[s] = static_cast<int16_t>(ci);
        model.chars[i] = static_cast<int16_t>(cs);
        ++model.freq[i];
    }
    ++model.total;
}

void initLzariStartFilter(LzariStartFilter& filter)
{
    lzss::initMatchRules(filter.rules);
}

namespace {

// decodeCharacter on the first items' model.
int decodeFirstCharacter(Decoder& d, FirstItemsModel& model)
{
    uint32_t lower = 0;
    const int s = symbolOf(model, scaledValue(d, model.total), lower);
    narrow(d.state, lower, lower + static_cast<uint32_t>(frequencyOf(model, s)), model.total);
    renormalizeDecoder(d);
    const int ch = characterOf(model, s);
    countSymbol(model, s);
    return ch;
}

}  // namespace

bool lzariMayStart(LzariStartFilter& filter, const uint8_t* bytes, std::size_t size, uint64_t mostLength)
{
    if (size < kHeaderSize + 2) return false;
    const uint64_t length = readHeader(bytes);
    if (length == 0 || length > mostLength) return false;
    auto& rules = filter.rules;
    lzss::restartMatchRules(rules);
    FirstItemsModel& model = filter.model;
    startFirstItems(model);
    InputWindow in{bytes + kHeaderSize, bytes + size, true, 0xFF};
    Decoder d{kStartCoder, BitReader{BitInput{0, 0}, in, 0}};
    startDecoding(d);
    // Bits past these come of no byte: the stream is cut.
    const uint64_t bits = 8 * uint64_t{size - kHeaderSize} + kReadAheadBits;
    uint64_t n = 0;
    uint64_t bound = 0;
    for (int item = 0; item < kStartFilterItems && n < length; ++item) {
        if (d.reader.consumedBits > bits || !lzss::hasRoom(rules, kLzariMaxMatch)) return d.reader.consumedBits <= bits;
        const int ch = decodeFirstCharacter(d, model);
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
