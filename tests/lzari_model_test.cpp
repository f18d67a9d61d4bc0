// SPDX-License-Identifier: MIT
// The LZARI character model against a plain model of the same rules: one
// array of cumulative counts, updated one symbol at a time, searched one
// symbol at a time. Every update of random sequences (halvings included)
// must leave both with the same frequencies, symbol order, counts and total,
// and both must find the same symbol for every value tried.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "lzari/models.h"

namespace quorvin::lzari {
namespace {

struct PlainModel {
    uint32_t freq[kCharCount + 1];  // freq[0] = 0 stops the walk
    uint32_t cum[kCharCount + 1];   // cum[0] is the total
    int toChar[kCharCount + 1];
    int toSymbol[kCharCount];

    PlainModel()
    {
        cum[kCharCount] = 0;
        for (int s = kCharCount; s >= 1; --s) {
            toSymbol[s - 1] = s;
            toChar[s] = s - 1;
            freq[s] = 1;
            cum[s - 1] = cum[s] + 1;
        }
        freq[0] = 0;
    }

    void update(int s)
    {
        if (cum[0] >= kMaxTotal) {
            uint32_t total = 0;
            for (int k = kCharCount; k >= 1; --k) {
                cum[k] = total;
                freq[k] = (freq[k] + 1) >> 1;
                total += freq[k];
            }
            cum[0] = total;
        }
        int i = s;
        while (freq[i] == freq[i - 1]) --i;
        if (i < s) {
            std::swap(toChar[i], toChar[s]);
            toSymbol[toChar[i]] = i;
            toSymbol[toChar[s]] = s;
        }
        ++freq[i];
        for (int k = i - 1; k >= 0; --k) ++cum[k];
    }

    int find(uint32_t x) const
    {
        int s = 1;
        while (cum[s] > x) ++s;
        return s;
    }
};

// The first place where the two models differ, or an empty string.
std::string difference(const CharModel& model, const PlainModel& plain)
{
    if (model.total != plain.cum[0]) return "total";
    for (int s = 0; s <= kCharCount; ++s) {
        if (cumulativeCount(model, s) != plain.cum[s]) return "count of symbol " + std::to_string(s);
        if (s > 0 && model.symbolFreq[s] != plain.freq[s]) return "frequency of symbol " + std::to_string(s);
        if (s > 0 && model.symbolToChar[s] != plain.toChar[s]) return "character of symbol " + std::to_string(s);
    }
    for (int ch = 0; ch < kCharCount; ++ch)
        if (model.charToSymbol[ch] != plain.toSymbol[ch]) return "symbol of character " + std::to_string(ch);
    return {};
}

// A character source: skewed like text, even over all characters (long
// runs of equal frequencies), one character over and over (halvings come
// fast), a few characters whose favourite changes, or two characters in
// turn (equal frequencies above those the model lists).
constexpr int kSourceKinds = 5;

int nextCharacter(int kind, std::mt19937& random, int step)
{
    switch (kind) {
    case 0: return std::min(kCharCount - 1, static_cast<int>(std::geometric_distribution<>(0.08)(random)));
    case 1: return static_cast<int>(random() % kCharCount);
    case 2: return step % 5000 == 0 ? static_cast<int>(random() % kCharCount) : 200;
    case 3: return (step / 3000 * 37 + static_cast<int>(random() % 4)) % kCharCount;
    default: return step % 7919 == 0 ? static_cast<int>(random() % kCharCount) : 40 + step % 2;
    }
}

TEST(LzariCharModel, MatchesThePlainModelThroughRandomUpdatesAndHalvings)
{
    for (int kind = 0; kind < kSourceKinds; ++kind) {
        std::mt19937 random(static_cast<unsigned>(kind + 1));
        CharModel model;
        initCharModel(model);
        PlainModel plain;
        ASSERT_EQ(difference(model, plain), "") << "start";
        int halvings = 0;
        for (int step = 0; step < 120000; ++step) {
            const int ch = nextCharacter(kind, random, step);
            const int s = model.charToSymbol[ch];
            ASSERT_EQ(s, plain.toSymbol[ch]);
            halvings += model.total >= kMaxTotal ? 1 : 0;
            updateCharModel(model, s);
            plain.update(s);
            ASSERT_EQ(difference(model, plain), "") << "kind " << kind << ", step " << step;
            // Both ends of a random symbol's part, and a random value.
            const int probe = 1 + static_cast<int>(random() % kCharCount);
            for (uint32_t x : {plain.cum[probe], plain.cum[probe - 1] - 1, static_cast<uint32_t>(random() % plain.cum[0])})
                ASSERT_EQ(findSymbol(model, x), plain.find(x)) << "kind " << kind << ", step " << step << ", x " << x;
        }
        EXPECT_GE(halvings, 3) << "kind " << kind;
    }
}

TEST(LzariCharModel, FindsEveryValueOfTheTotal)
{
    std::mt19937 random(7);
    CharModel model;
    initCharModel(model);
    PlainModel plain;
    for (int step = 0; step < 40000; ++step) {
        const int s = model.charToSymbol[nextCharacter(0, random, step)];
        updateCharModel(model, s);
        plain.update(s);
        if (step % 9973 != 0) continue;
        for (uint32_t x = 0; x < plain.cum[0]; ++x) ASSERT_EQ(findSymbol(model, x), plain.find(x)) << "x " << x;
    }
}

// The coder divides products of a range (at most 2^17) and a count (at most
// the total) by the total; the model's division must be exact for all of
// them, the quotient's steps included.
TEST(LzariCharModel, DividesByEveryTotalExactly)
{
    CharModel model;
    initCharModel(model);
    std::mt19937 random(3);
    for (uint32_t total = kCharCount; total <= kMaxTotal; ++total) {
        model.total = total;
        model.totalReciprocal = reciprocalOf(total);
        const uint32_t top = (uint32_t{1} << 17) * total;
        const uint32_t q = random() % (uint32_t{1} << 17) + 1;
        for (uint32_t n : {0u, 1u, total - 1, total, q * total - 1, q * total, q * total + 1, top - 1, top})
            ASSERT_EQ(divideByTotal(model, n), n / total) << n << " / " << total;
    }
}

}  // namespace
}  // namespace quorvin::lzari
