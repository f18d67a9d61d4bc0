// SPDX-License-Identifier: MIT
// The one table of libquorvin's methods: for each, the facts that
// quorvin_method_info publishes and what the contexts, identification and
// the scanner need to run it. Everything that depends on which methods
// there are (their number, identification's order) is derived from it
// here, at compile time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>

#include "libquorvin/lzh_end.h"
#include "libquorvin/scan_methods.h"
#include "common/stream_codec.h"
#include "lzari/lzari_header.h"
#include "lzari/lzari_stream.h"
#include "lzss/lzh_stream.h"
#include "lzss/parallel_limits.h"
#include "lzw/lzw_stream.h"
#include "quorvin/api.h"

namespace quorvin::api {

// How a file that a file library wrote in a later call of one process may
// differ from a fresh context's bytes, since the library's ring carries
// over from call to call: only in the file's last endAllowance bytes, and
// only after leastBefore bytes that agree. {0, UINT64_MAX} for a method
// whose file library carries nothing.
struct LaterCallDifference {
    uint64_t endAllowance;
    uint64_t leastBefore;
};

// The most bytes a compressor's stream expands to: perByte for each of
// its bytes past the header, plus slack, over the whole stream or any piece
// of it. perByte 0: no limit that identification uses.
struct ExpansionLimit {
    uint64_t perByte;
    uint64_t slack;
};

struct MethodRow {
    // What quorvin_method_info publishes; library and entry are null for a
    // method without a file library.
    quorvin_method_info info;
    LaterCallDifference laterCall;
    ExpansionLimit expansionLimit;
    // The largest compressed size of an input of n bytes, for n up to
    // info.max_input.
    std::size_t (*compressBound)(std::size_t n);
    // The expanded size that the info.header_size bytes at header
    // announce; null for a method whose streams announce none.
    uint64_t (*readHeader)(const uint8_t* header);
    std::unique_ptr<StreamCodec> (*makeCompressor)(const ParallelSettings& settings);
    std::unique_ptr<StreamCodec> (*makeExpander)();
    // Whether a stream of this method can start with the count bytes at
    // head (up to 8, fewer when the input holds fewer) when remaining bytes
    // are all the input holds from there; null when any start can.
    bool (*mayStart)(const uint8_t* head, std::size_t count, uint64_t remaining);
    // For a method whose streams carry no end: where the stream at the
    // start of a whole input of size bytes ends by proof, before padding
    // (size when nothing proves an earlier end); null for the others.
    uint64_t (*provenEnd)(const uint8_t* src, std::size_t size);
    // Identification tries the methods whose info.identified is set (not
    // one whose streams any bytes are and re-encode to themselves: it
    // would fit every file) by this, lowest first: a format whose every
    // code is checked, then one whose length and end are, and one whose
    // streams prove nothing last.
    int trial;
    // How identification's evidence names what a stream ends with, as in
    // "stream ends with its end code and trailer"; null for a stream that
    // ends at its header's length or has no end of its own.
    const char* endMark;
    // The stream scanner's start test, proof and sizes; null for a method
    // that is not identified.
    const ScanMethod* scan;
};

// Identification's start test of LZARI, in methods.cpp.
bool lzariMayStart(const uint8_t* head, std::size_t count, uint64_t remaining);

// A file library that wrote an earlier file in the same process picks
// other matches only where its comparisons read past the input's last
// byte into places the earlier call left: for its last 18 (LZH) or 60
// (LZARI) input bytes. Its output then differs in at most these many of the
// file's last bytes (the items of those bytes, and for LZH the flag bytes
// of their groups), after at least these many that agree: an LZH stream
// has no other proof, an LZARI one also ends at the file's end.
constexpr LaterCallDifference kLzhLaterCall{64, 256};
constexpr LaterCallDifference kLzariLaterCall{192, 64};
constexpr LaterCallDifference kNoLaterCallDifference{0, UINT64_MAX};

// An LZARI match costs at least 9 bits for 60 bytes, and a literal is cheap
// only when its byte makes up nearly all the recent items, which matches
// would then have taken: no compressor's stream gives more than 64 bytes
// per byte.
constexpr ExpansionLimit kLzariExpansion{64, uint64_t{1} << 16};
constexpr ExpansionLimit kNoExpansionLimit{0, 0};

constexpr unsigned kEndAndDamage = QUORVIN_DETECTS_END | QUORVIN_DETECTS_TRUNCATION | QUORVIN_DETECTS_CORRUPTION;

// The file libraries' names on this platform.
#if defined(_WIN32)
#define QUORVIN_FILE_LIBRARY(name) "Quorvin" name ".dll"
#else
#define QUORVIN_FILE_LIBRARY(name) "libQuorvin" name ".so.1"
#endif

// clang-format off
inline constexpr MethodRow kMethods[] = {
    {{QUORVIN_LZH, "lzh", ".qlzh", QUORVIN_FILE_LIBRARY("LZH"), "LZLZH",
      "plain LZSS with a 4096-byte window, flag-byte groups, no header and no end",
      "nothing: every byte sequence is a stream", 0, 0, 1, UINT64_MAX, lzss::kPlainPassThreads, 0, 1, 1},
     kLzhLaterCall, kNoExpansionLimit, lzss::lzhBound, nullptr, lzss::makeLzhCompressor, lzss::makeLzhExpander,
     nullptr, lzhProvenEnd, 2, nullptr, &kLzhScan},
    {{QUORVIN_LZARI, "lzari", ".qlza", QUORVIN_FILE_LIBRARY("LZARI"), "LZLZARI",
      "LZSS through an adaptive arithmetic coder, behind a 4-byte length header",
      "a stream cut short, a last match past the header's length, and decisions on bits after the stream",
      kEndAndDamage, 1, 1, lzari::kLargestLength, lzss::kStagedPassThreads, lzari::kHeaderSize, 1, 0},
     kLzariLaterCall, kLzariExpansion, lzari::lzariBound, lzari::announcedLength, lzari::makeLzariCompressor,
     lzari::makeLzariExpander,
     lzariMayStart, nullptr, 1, nullptr, &kLzariScan},
    {{QUORVIN_LZW, "lzw", ".qlzw", QUORVIN_FILE_LIBRARY("LZW"), "LZLZW",
      "LZW with 9- to 14-bit codes, table reset and an end code",
      "a stream cut short and any code the compressor cannot write", kEndAndDamage, 0, 0, UINT64_MAX, 1, 0, 1, 0},
     kNoLaterCallDifference, kNoExpansionLimit, lzw::lzwBound, nullptr, lzw::makeLzwCompressor, lzw::makeLzwExpander,
     nullptr, nullptr, 0, "its end code and trailer", &kLzwScan},
};
// clang-format on

#undef QUORVIN_FILE_LIBRARY

// The methods of the table, and those that identification tries.
constexpr std::size_t kMethodCount = std::size(kMethods);
constexpr std::size_t kTriedCount = static_cast<std::size_t>(std::count_if(
    std::begin(kMethods), std::end(kMethods), [](const MethodRow& row) { return row.info.identified != 0; }));

// The methods that identification tries, in its order (MethodRow::trial).
inline constexpr std::array<quorvin_method, kTriedCount> kMethodsByTrial = [] {
    std::array<const MethodRow*, kTriedCount> rows{};
    std::size_t count = 0;
    for (const MethodRow& row : kMethods)
        if (row.info.identified != 0) rows[count++] = &row;
    std::sort(rows.begin(), rows.end(), [](const MethodRow* a, const MethodRow* b) { return a->trial < b->trial; });
    std::array<quorvin_method, kTriedCount> methods{};
    for (std::size_t i = 0; i < kTriedCount; ++i) methods[i] = rows[i]->info.method;
    return methods;
}();

// The row of method, or null when it is none (any int value may come).
const MethodRow* methodRow(quorvin_method method);

// The expanded size that the header at the start of the size bytes at src
// announces; none when the row's streams announce none or size is below
// its header.
std::optional<uint64_t> announcedSize(const MethodRow& row, const uint8_t* src, std::size_t size);

// The methods in identification's order of trial: kMethodsByTrial.
inline const std::array<quorvin_method, kTriedCount>& methodsByTrial()
{
    return kMethodsByTrial;
}

}  // namespace quorvin::api
