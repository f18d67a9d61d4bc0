// SPDX-License-Identifier: MIT
// The table of methods, and the calls that read it.
#include "libquorvin/methods.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "libquorvin/lzh_end.h"
#include "lzari/lzari_header.h"
#include "libquorvin/scan_methods.h"
#include "lzss/parallel_limits.h"

namespace quorvin::api {

namespace {

// The bytes of n * bitsPerByte + extraBits bits and extraBytes more, or
// SIZE_MAX when that does not fit.
std::size_t scaledBound(std::size_t n, uint64_t bitsPerByte, uint64_t extraBits, std::size_t extraBytes)
{
    constexpr uint64_t kLargest = UINT64_MAX / 32;
    if (uint64_t{n} > kLargest || extraBits > kLargest) return SIZE_MAX;
    const uint64_t bytes = (uint64_t{n} * bitsPerByte + extraBits + 7) / 8 + extraBytes;
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

// All literals: a flag byte for every eight. Exact: a source without a
// repeat of three bytes is coded so.
std::size_t lzhBound(std::size_t n)
{
    return scaledBound(n, 9, 0, 0);
}

// The header; a literal narrows the interval to no less than one of its
// 2^17 steps, which then takes at most 17 doublings; a match takes at most
// 34 bits for three bytes or more. Two bits and the padding end the stream.
std::size_t lzariBound(std::size_t n)
{
    return n == 0 ? lzari::kHeaderSize : scaledBound(n, 17, 2, lzari::kHeaderSize);
}

// A code of at most 14 bits per byte, a reset code per 100 bytes, the last
// string, the end code and the three zero codes.
std::size_t lzwBound(std::size_t n)
{
    return scaledBound(n, 14, 14 * (n / 100 + 5), 0);
}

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

uint64_t lzariHeader(const uint8_t* header)
{
    return lzari::readHeader(header);
}

// An LZARI header announces no more than the compressor's stream of the
// remaining bytes expands to.
bool lzariMayStart(const uint8_t* head, std::size_t count, uint64_t remaining)
{
    if (count < lzari::kHeaderSize) return true;
    return lzari::readHeader(head) <=
           kLzariExpansion.perByte * (remaining - lzari::kHeaderSize) + kLzariExpansion.slack;
}

constexpr unsigned kEndAndDamage = QUORVIN_DETECTS_END | QUORVIN_DETECTS_TRUNCATION | QUORVIN_DETECTS_CORRUPTION;

// The file libraries' names on this platform.
#if defined(_WIN32)
constexpr const char* kLzhLibrary = "QuorvinLZH.dll";
constexpr const char* kLzariLibrary = "QuorvinLZARI.dll";
constexpr const char* kLzwLibrary = "QuorvinLZW.dll";
#else
constexpr const char* kLzhLibrary = "libQuorvinLZH.so.1";
constexpr const char* kLzariLibrary = "libQuorvinLZARI.so.1";
constexpr const char* kLzwLibrary = "libQuorvinLZW.so.1";
#endif

const MethodRow kMethods[] = {
    {{QUORVIN_LZH, "lzh", ".qlzh", kLzhLibrary, "LZLZH",
      "plain LZSS with a 4096-byte window, flag-byte groups, no header and no end",
      "nothing: every byte sequence is a stream", 0, 0, 1, UINT64_MAX, lzss::kPlainPassThreads, 0},
     kLzhLaterCall,
     kNoExpansionLimit,
     lzhBound,
     nullptr,
     makeLzhCompressor,
     makeLzhExpander,
     nullptr,
     lzhProvenEnd,
     2,
     &kLzhScan},
    {{QUORVIN_LZARI, "lzari", ".qlza", kLzariLibrary, "LZLZARI",
      "LZSS through an adaptive arithmetic coder, behind a 4-byte length header",
      "a stream cut short, a last match past the header's length, and decisions on bits after the stream",
      kEndAndDamage, 1, 1, lzari::kLargestLength, lzss::kStagedPassThreads, lzari::kHeaderSize},
     kLzariLaterCall,
     kLzariExpansion,
     lzariBound,
     lzariHeader,
     makeLzariCompressor,
     makeLzariExpander,
     lzariMayStart,
     nullptr,
     1,
     &kLzariScan},
    {{QUORVIN_LZW, "lzw", ".qlzw", kLzwLibrary, "LZLZW", "LZW with 9- to 14-bit codes, table reset and an end code",
      "a stream cut short and any code the compressor cannot write", kEndAndDamage, 0, 0, UINT64_MAX, 1, 0},
     kNoLaterCallDifference,
     kNoExpansionLimit,
     lzwBound,
     nullptr,
     makeLzwCompressor,
     makeLzwExpander,
     nullptr,
     nullptr,
     0,
     &kLzwScan},
};
static_assert(std::size(kMethods) == kMethodCount);

}  // namespace

const MethodRow* methodRow(quorvin_method method)
{
    for (const MethodRow& row : kMethods)
        if (row.info.method == method) return &row;
    return nullptr;
}

std::optional<uint64_t> announcedSize(const MethodRow& row, const uint8_t* src, std::size_t size)
{
    if (row.readHeader == nullptr || size < row.info.header_size) return std::nullopt;
    return row.readHeader(src);
}

const std::array<quorvin_method, kMethodCount>& methodsByTrial()
{
    static const std::array<quorvin_method, kMethodCount> order = [] {
        std::array<const MethodRow*, kMethodCount> rows{};
        for (std::size_t i = 0; i < kMethodCount; ++i) rows[i] = &kMethods[i];
        std::sort(rows.begin(), rows.end(), [](const MethodRow* a, const MethodRow* b) { return a->trial < b->trial; });
        std::array<quorvin_method, kMethodCount> methods{};
        for (std::size_t i = 0; i < kMethodCount; ++i) methods[i] = rows[i]->info.method;
        return methods;
    }();
    return order;
}

}  // namespace quorvin::api

using quorvin::api::kMethods;
using quorvin::api::methodRow;

extern "C" {

size_t quorvin_method_count(void)
{
    return std::size(kMethods);
}

const quorvin_method_info* quorvin_method_info_at(size_t index)
{
    return index < std::size(kMethods) ? &kMethods[index].info : nullptr;
}

const quorvin_method_info* quorvin_method_info_get(quorvin_method method)
{
    const quorvin::api::MethodRow* row = methodRow(method);
    return row != nullptr ? &row->info : nullptr;
}

quorvin_method quorvin_method_from_name(const char* name)
{
    if (name != nullptr)
        for (const auto& row : kMethods)
            if (strcasecmp(name, row.info.name) == 0) return row.info.method;
    return static_cast<quorvin_method>(0);
}

quorvin_method quorvin_method_from_suffix(const char* file_name)
{
    if (file_name == nullptr) return static_cast<quorvin_method>(0);
    const std::size_t length = std::strlen(file_name);
    for (const auto& row : kMethods) {
        const std::size_t suffix = std::strlen(row.info.suffix);
        if (length > suffix && std::strcmp(file_name + length - suffix, row.info.suffix) == 0 &&
            file_name[length - suffix - 1] != '/')
            return row.info.method;
    }
    return static_cast<quorvin_method>(0);
}

const char* quorvin_method_name(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info != nullptr ? info->name : nullptr;
}

size_t quorvin_compress_bound(quorvin_method method, size_t src_size)
{
    const quorvin::api::MethodRow* row = methodRow(method);
    if (row == nullptr || uint64_t{src_size} > row->info.max_input) return 0;
    return row->compressBound(src_size);
}

}  // extern "C"
