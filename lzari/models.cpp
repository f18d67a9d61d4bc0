// Frequency models of the LZARI coder.
#include "lzari/models.h"

namespace quorvin::lzari {

namespace {

// Offset o owns a part of width 10000 / (o + 201), the nearest the widest.
constexpr OffsetModel makeOffsetModel()
{
    OffsetModel o{};
    o.offsetCum[kOffsetCount] = 0;
    for (uint32_t i = kOffsetCount; i >= 1; --i) o.offsetCum[i - 1] = o.offsetCum[i] + 10000 / (i + 200);
    for (int offset = 0; offset < kOffsetCount; ++offset)
        for (uint32_t x = o.offsetCum[offset + 1]; x < o.offsetCum[offset]; ++x)
            o.offsetOfValue[x] = static_cast<uint16_t>(offset);
    return o;
}

}  // namespace

constexpr OffsetModel kOffsetModel = makeOffsetModel();
static_assert(kOffsetModel.offsetCum[0] == kOffsetTotal);

void initCharModel(CharModel& model)
{
    model.symbolCum[kCharCount] = 0;
    for (int s = kCharCount; s >= 1; --s) {
        model.charToSymbol[s - 1] = s;
        model.symbolToChar[s] = s - 1;
        model.symbolFreq[s] = 1;
        model.symbolCum[s - 1] = model.symbolCum[s] + 1;
    }
    model.symbolFreq[0] = 0;
}

namespace {

// Halves every frequency, rounding up so that none becomes 0; the order of
// the symbols is unchanged.
void halveCharModel(CharModel& model)
{
    uint32_t total = 0;
    for (int k = kCharCount; k >= 1; --k) {
        model.symbolCum[k] = total;
        model.symbolFreq[k] = (model.symbolFreq[k] + 1) >> 1;
        total += model.symbolFreq[k];
    }
    model.symbolCum[0] = total;
}

}  // namespace

void updateCharModel(CharModel& m, int s)
{
    if (m.symbolCum[0] >= kMaxTotal) halveCharModel(m);
    int i = s;
    while (m.symbolFreq[i] == m.symbolFreq[i - 1]) --i;
    if (i < s) {
        int ci = m.symbolToChar[i];
        int cs = m.symbolToChar[s];
        m.symbolToChar[i] = cs;
        m.symbolToChar[s] = ci;
        m.charToSymbol[ci] = s;
        m.charToSymbol[cs] = i;
    }
    ++m.symbolFreq[i];
    for (int k = i - 1; k >= 0; --k) ++m.symbolCum[k];
}

// The most frequent symbols come first, so the search counts the symbols
// above x a block of eight at a time from the top, and halves what is left
// with conditional moves once the first blocks have not held it.
int findSymbol(const CharModel& model, uint32_t x)
{
    constexpr int kBlock = 8;
    constexpr int kScanned = 32;
    const uint32_t* cum = model.symbolCum;
    for (int base = 1; base < 1 + kScanned; base += kBlock) {
        int above = 0;
        for (int k = 0; k < kBlock; ++k) above += cum[base + k] > x ? 1 : 0;
        if (above < kBlock) return base + above;
    }
    int i = 1 + kScanned;
    int j = kCharCount;
    while (i < j) {
        int k = (i + j) / 2;
        const bool above = cum[k] > x;
        i = above ? k + 1 : i;
        j = above ? j : k;
    }
    return i;
}

}  // namespace quorvin::lzari
