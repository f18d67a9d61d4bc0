// SPDX-License-Identifier: MIT
// The one table of libquorvin's methods: for each, the facts that
// quorvin_method_info publishes and what the contexts need to run it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "libquorvin/stream_codec.h"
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

struct ScanMethod;

struct MethodRow {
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
    // Identification tries the methods by this, lowest first: a format
    // whose every code is checked, then one whose length and end are, and
    // one whose streams prove nothing last.
    int trial;
    // The stream scanner's start test, proof and sizes.
    const ScanMethod* scan;
};

// The methods of the table.
constexpr std::size_t kMethodCount = 3;

// The row of method, or null when it is none (any int value may come).
const MethodRow* methodRow(quorvin_method method);

// The expanded size that the header at the start of the size bytes at src
// announces; none when the row's streams announce none or size is below
// its header.
std::optional<uint64_t> announcedSize(const MethodRow& row, const uint8_t* src, std::size_t size);

// The methods in identification's order of trial (MethodRow::trial).
const std::array<quorvin_method, kMethodCount>& methodsByTrial();

}  // namespace quorvin::api
