// SPDX-License-Identifier: MIT
// A plain LZARI expander, written from the format alone for the
// differential targets: the models as plain arrays, bits read one at a
// time (every bit past the end of the input is 1), nothing shared with the
// codec. It also writes what the library prints while it expands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvin::fuzz {

// Decodes arithmetic-coded symbols into literals and ring matches until the header's length is
// reached. Each round of expand takes a character from an adaptive model and, for a match, an
// offset from a fixed one; both narrow the interval from low to high around value and pull in
// fresh bits. Coder state and models restart with every nonempty expansion, but the ring's last 60
// places carry over, so a result can depend on the calls before it.
struct PlainLzari {
    static constexpr unsigned kChars = 314;
    static constexpr unsigned kOffsets = 4096;

    // Carried from one expansion to the next, as the library's ring is.
    std::array<uint8_t, 4096> ring{};
    // The progress lines and the closing line of the last expansion.
    std::string console;

    // The uncompressed length of a stream of at least four bytes.
    static uint64_t header(const uint8_t* data)
    {
        return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    }

    // The expansion of a stream of at least four bytes.
    std::vector<uint8_t> expand(const uint8_t* data, std::size_t size)
    {
        std::vector<uint8_t> out;
        console.clear();
        const uint64_t length = header(data);
        // A zero length leaves the ring untouched and prints no closing line.
        if (length == 0) return out;
        uint32_t nextProgress = 0;
        bits = data + 4;
        bitCount = 8 * (size - 4);
        bitAt = 0;
        low = 0;
        high = 0x20000;
        value = 0;
        // 17 bits, to match the starting interval of 0 to 0x20000.
        for (int i = 0; i < 17; ++i) value = 2 * value + readBit();
        startModels();
        for (std::size_t i = 0; i < 4036; ++i) ring[i] = ' ';
        unsigned r = 4036;
        // Each round adds at least one byte, so truncated input still ends. The last match is
        // written whole: length 1 and a match of 60 give 60 bytes.
        while (out.size() < length) {
            const unsigned ch = decodeCharacter();
            if (ch < 256) {
                out.push_back(static_cast<uint8_t>(ch));
                ring[r] = static_cast<uint8_t>(ch);
                r = (r + 1) % 4096;
            } else {
                // 256 stands for length 3, 313 for length 60.
                const unsigned matchLength = ch - 253;
                // Offset 0 is the byte written last: with r at 4036, p is 4035.
                const unsigned p = (r + 4096 - decodeOffset() - 1) % 4096;
                // Bytewise, since a match may read what it has just written; offset 0 repeats one
                // byte.
                for (unsigned k = 0; k < matchLength; ++k) {
                    const uint8_t c = ring[(p + k) % 4096];
                    out.push_back(c);
                    ring[r] = c;
                    r = (r + 1) % 4096;
                }
            }
            const auto count = static_cast<uint32_t>(out.size());
            // At most one line per symbol: the first symbol prints, the next line waits for a
            // count above 1024.
            if (count > nextProgress) {
                print("%12lu\r", count);
                nextProgress += 1024;
            }
        }
        print("%12lu\n", out.size());
        return out;
    }

private:
    void print(const char* format, unsigned long count)
    {
        char line[32];
        std::snprintf(line, sizeof line, format, count);
        console += line;
    }

    const uint8_t* bits = nullptr;
    std::size_t bitCount = 0;
    std::size_t bitAt = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    uint32_t value = 0;
    std::array<uint32_t, kChars + 1> freq{};
    // cum[i] is the sum of freq above i, so it falls as i rises and cum[0] is the total.
    std::array<uint32_t, kChars + 1> cum{};
    std::array<unsigned, kChars + 1> symbolChar{};
    std::array<unsigned, kChars> charSymbol{};
    std::array<uint32_t, kOffsets + 1> offsetCum{};

    uint32_t readBit()
    {
        const std::size_t at = bitAt++;
        if (at >= bitCount) return 1;
        return (bits[at / 8] >> (7 - at % 8)) & 1;
    }

    void startModels()
    {
        cum[kChars] = 0;
        for (unsigned s = kChars; s >= 1; --s) {
            charSymbol[s - 1] = s;
            symbolChar[s] = s - 1;
            freq[s] = 1;
            cum[s - 1] = cum[s] + 1;
        }
        freq[0] = 0;
        offsetCum[kOffsets] = 0;
        // Nearer offsets weigh more: 49 for the nearest, 2 for the farthest.
        for (unsigned i = kOffsets; i >= 1; --i) offsetCum[i - 1] = offsetCum[i] + 10000 / (i + 200);
    }

    void update(unsigned s)
    {
        // Keeps the total at 32767 or less, so that range * total in narrow fits 32 bits even for
        // a range of 0x20000.
        if (cum[0] >= 32767) {
            uint32_t t = 0;
            for (unsigned k = kChars; k >= 1; --k) {
                cum[k] = t;
                // Rounds up, so no symbol drops to zero and becomes undecodable.
                freq[k] = (freq[k] + 1) >> 1;
                t += freq[k];
            }
            cum[0] = t;
        }
        // Moves to the first symbol of equal frequency, so that adding one there keeps freq in
        // falling order. freq[0] is 0 and ends the search at 1.
        unsigned i = s;
        while (freq[i] == freq[i - 1]) --i;
        if (i < s) {
            const unsigned ci = symbolChar[i];
            const unsigned cs = symbolChar[s];
            symbolChar[i] = cs;
            symbolChar[s] = ci;
            charSymbol[ci] = s;
            charSymbol[cs] = i;
        }
        ++freq[i];
        for (unsigned k = i; k-- > 0;) ++cum[k];
    }

    void narrow(uint32_t lower, uint32_t upper, uint32_t total)
    {
        const uint32_t range = high - low;
        // high goes first, as both bounds need the old low.
        high = low + range * upper / total;
        low = low + range * lower / total;
        // Doubles the interval until it straddles 0x10000 and is wider than 0x8000, more than any
        // total, so each symbol keeps a nonempty share.
        for (;;) {
            if (low >= 0x10000) {
                value -= 0x10000;
                low -= 0x10000;
                high -= 0x10000;
            } else if (low >= 0x8000 && high <= 0x18000) {
                value -= 0x8000;
                low -= 0x8000;
                high -= 0x8000;
            } else if (high > 0x10000) {
                return;
            }
            low *= 2;
            high *= 2;
            value = 2 * value + readBit();
        }
    }

    // The least i of 1..N - 1 with cumulative[i] <= x, by halving.
    template <std::size_t N>
    static unsigned search(const std::array<uint32_t, N>& cumulative, uint32_t x)
    {
        // Needs falling values with a final 0, so an answer always exists.
        unsigned i = 1;
        auto j = static_cast<unsigned>(N - 1);
        while (i < j) {
            const unsigned k = (i + j) / 2;
            if (cumulative[k] > x)
                i = k + 1;
            else
                j = k;
        }
        return i;
    }

    uint32_t target(uint32_t total) const { return ((value - low + 1) * total - 1) / (high - low); }

    unsigned decodeCharacter()
    {
        // In a fresh model value 0 gives target 0, symbol 314 and character 313; value 0x1FFFF
        // gives 313, symbol 1 and character 0.
        const unsigned i = search(cum, target(cum[0]));
        narrow(cum[i], cum[i - 1], cum[0]);
        const unsigned ch = symbolChar[i];
        // Only after narrow, which needs the counts the symbol was coded with.
        update(i);
        return ch;
    }

    unsigned decodeOffset()
    {
        const unsigned o = search(offsetCum, target(offsetCum[0])) - 1;
        narrow(offsetCum[o + 1], offsetCum[o], offsetCum[0]);
        return o;
    }
};

}  // namespace quorvin::fuzz
