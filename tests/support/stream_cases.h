// SPDX-License-Identifier: MIT
// One table of compressed inputs for every method, each with the verdict
// that every interface must give it: intact, empty, concatenated, cut,
// padded, followed by junk, damaged and bit-flipped streams. The tests of
// libquorvin run it through the one-shot and streaming calls; the program
// make_stream_cases writes it into a folder (with a list of the verdicts)
// for the tests of the command and the Python module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvin/api.h"
#include "test_support.h"

namespace quorvin::test {

// The verdict of a whole input: its streams are whole (QUORVIN_OK), whole
// streams are followed by bytes that are none (QUORVIN_TRAILING_DATA), or
// the first stream fails; kAnyVerdict where damage may go unseen, and only
// the agreement of the interfaces counts.
constexpr int kAnyVerdict = 100;

struct StreamCase {
    std::string name;
    Bytes input;
    int verdict;
    Bytes output;     // what the whole streams expand to
    bool checkOutput; // false where the output is not known (LZH junk)
};

inline Bytes compressed(quorvin_method method, const Bytes& data)
{
    Bytes out(quorvin_compress_bound(method, data.size()));
    std::size_t size = 0;
    if (quorvin_compress(method, data.data(), data.size(), out.data(), out.size(), &size) != QUORVIN_OK) return {};
    out.resize(size);
    return out;
}

inline Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<StreamCase> streamCases(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    const bool ends = (info->detects & QUORVIN_DETECTS_END) != 0;
    const int cutVerdict = (info->detects & QUORVIN_DETECTS_TRUNCATION) != 0 ? QUORVIN_TRUNCATED : QUORVIN_OK;
    const int trailingVerdict = ends ? QUORVIN_TRAILING_DATA : QUORVIN_OK;
    // Padding is told apart by the end mark, or by proof.
    const bool padding = ends || info->proves_end != 0;
    const int paddedVerdict = padding ? QUORVIN_TRAILING_DATA : QUORVIN_OK;
    const Bytes a = textBytes(30000, 41);
    const Bytes b = randomBytes(3000, 42);
    const Bytes pa = compressed(method, a);
    const Bytes pb = compressed(method, b);
    const Bytes empty = compressed(method, {});
    const Bytes junk = bytesOf("trailing bytes!");
    Bytes flipped = pa;
    flipped[flipped.size() / 2] ^= 0x10;
    std::vector<StreamCase> cases = {
        {"intact", pa, QUORVIN_OK, a, true},
        {"empty", empty, QUORVIN_OK, {}, true},
        {"concatenated", joined({pa, pb}), QUORVIN_OK, joined({a, b}), ends},
        {"three-with-empty", joined({pb, empty, pa}), QUORVIN_OK, joined({b, a}), ends},
        {"cut-half", Bytes(pa.begin(), pa.begin() + static_cast<std::ptrdiff_t>(pa.size() / 2)), cutVerdict, {}, false},
        {"cut-5", Bytes(pa.begin(), pa.begin() + 5), cutVerdict, {}, false},
        {"padded-5-zeros", joined({pa, Bytes(5, 0)}), paddedVerdict, a, padding},
        {"junk-after", joined({pa, junk}), trailingVerdict, a, ends},
        {"cut-second", joined({pa, Bytes(pb.begin(), pb.begin() + static_cast<std::ptrdiff_t>(pb.size() / 2))}),
         trailingVerdict, a, ends},
        {"flipped", flipped, ends ? kAnyVerdict : QUORVIN_OK, {}, false},
        // Padding after a stream: told by the end mark, or by proof.
        {"padded-4096-0xFF", joined({pa, Bytes(4096, 0xFF)}), paddedVerdict, a, padding},
        {"padded-512-zeros", joined({pa, Bytes(512, 0)}), paddedVerdict, a, padding},
        {"padded-16-0xFF", joined({pa, Bytes(16, 0xFF)}), paddedVerdict, a, padding},
        {"padding-then-junk", joined({pa, Bytes(300, 0xFF), junk}), trailingVerdict, a, ends},
    };
    if (method == QUORVIN_LZARI) {
        cases.push_back({"header-only", fromHex("FF FF FF FF"), QUORVIN_TRUNCATED, {}, true});
        // One literal, then matches of 60: no item ends at byte 1000.
        Bytes shorter = compressed(method, Bytes(20000, 'x'));
        const Bytes header = fromHex("E8 03 00 00");
        std::copy(header.begin(), header.end(), shorter.begin());
        cases.push_back({"length-inside-a-match", shorter, QUORVIN_CORRUPT, {}, false});
        // Zeros are empty streams before a stream, padding at the end; a
        // header of 0xFF bytes cannot fit what follows.
        cases.push_back({"zeros-then-a-stream", joined({pa, Bytes(8, 0), pb}), QUORVIN_OK, joined({a, b}), true});
        cases.push_back({"an-empty-stream-last", joined({pa, empty}), QUORVIN_TRAILING_DATA, a, true});
        cases.push_back({"0xFF-bytes-then-a-stream", joined({pa, Bytes(2, 0xFF), pb}), QUORVIN_TRAILING_DATA, a, true});
    }
    if (method == QUORVIN_LZW) cases.push_back({"impossible-code", fromHex("30 FF FF FF FF"), QUORVIN_CORRUPT, {}, false});
    return cases;
}

// The name a verdict has in the list that make_stream_cases writes.
inline const char* verdictName(int verdict)
{
    switch (verdict) {
    case QUORVIN_OK:
        return "ok";
    case QUORVIN_TRAILING_DATA:
        return "trailing";
    case QUORVIN_TRUNCATED:
        return "truncated";
    case QUORVIN_CORRUPT:
        return "corrupt";
    default:
        return "any";
    }
}

}  // namespace quorvin::test
