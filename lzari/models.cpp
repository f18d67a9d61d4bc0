// Frequency models of the LZARI coder.
#include "models.h"

namespace quorvin::lzari {

CharModel charModel;
OffsetModel offsetModel;

void initModels()
{
    charModel.symbolCum[kCharCount] = 0;
    for (int s = kCharCount; s >= 1; --s) {
        charModel.charToSymbol[s - 1] = s;
        charModel.symbolToChar[s] = s - 1;
        charModel.symbolFreq[s] = 1;
        charModel.symbolCum[s - 1] = charModel.symbolCum[s] + 1;
    }
    charModel.symbolFreq[0] = 0;
    offsetModel.offsetCum[kOffsetCount] = 0;
    for (uint32_t i = kOffsetCount; i >= 1; --i)
        offsetModel.offsetCum[i - 1] = offsetModel.offsetCum[i] + 10000 / (i + 200);
}

namespace {

// Halves every frequency, rounding up so that none becomes 0; the order of
// the symbols is unchanged.
void halveCharModel()
{
    uint32_t total = 0;
    for (int k = kCharCount; k >= 1; --k) {
        charModel.symbolCum[k] = total;
        charModel.symbolFreq[k] = (charModel.symbolFreq[k] + 1) >> 1;
        total += charModel.symbolFreq[k];
    }
    charModel.symbolCum[0] = total;
}

}  // namespace

void updateCharModel(int s)
{
    CharModel& m = charModel;
    if (m.symbolCum[0] >= kMaxTotal) halveCharModel();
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

int findSymbol(uint32_t x)
{
    int i = 1;
    int j = kCharCount;
    while (i < j) {
        int k = (i + j) / 2;
        if (charModel.symbolCum[k] > x)
            i = k + 1;
        else
            j = k;
    }
    return i;
}

int findOffset(uint32_t x)
{
    int i = 1;
    int j = kOffsetCount;
    while (i < j) {
        int k = (i + j) / 2;
        if (offsetModel.offsetCum[k] > x)
            i = k + 1;
        else
            j = k;
    }
    return i - 1;
}

}  // namespace quorvin::lzari
