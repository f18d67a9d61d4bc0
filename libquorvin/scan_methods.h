// SPDX-License-Identifier: MIT
// What the stream scanner needs of each method: its start test, its proof
// and the sizes at which a proven stream is kept. Each method's row of the
// method table points at its ScanMethod.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lzss/lzh_ends.h"
#include "quorvin/api.h"

namespace quorvin::api {

struct ScanWorker;

// A stream proven at an offset: the ends it may have (one for a method
// whose stream marks its end), ascending, each with its expansion's size.
struct ProvenStream {
    uint64_t offset;
    quorvin_method method;
    std::vector<lzss::LzhEnd> ends;
};

// The sizes at which a proven stream counts. Below least it is dropped;
// it is strong at strong bytes or more, or at strongCompressing or more
// when it is smaller than its expansion; otherwise weak. One that is not
// smaller than its expansion is dropped below keptUncompressing.
struct ScanSizes {
    uint64_t least;
    uint64_t strong;
    uint64_t strongCompressing;
    uint64_t keptUncompressing;
};

// What a proof of a stream at bytes[0..size) gives: the stream, none, or
// the stream's ends that the bytes hold (maybe none) where more bytes may
// give others.
enum class Proof { stream, none, needsMore };

// The start tests look at most at this many bytes from the start.
constexpr std::size_t kStartLook = std::size_t{1} << 12;

struct ScanMethod {
    ScanSizes sizes;
    // Whether a stream can start at bytes[0..size), all the bytes left in
    // the image or at least kStartLook of them: never false for one the
    // compressor wrote of at least sizes.least bytes whose length header
    // (if any) announces at most mostAnnounced bytes.
    bool (*mayStart)(ScanWorker& worker, const uint8_t* bytes, std::size_t size, uint64_t mostAnnounced);
    // Proves a stream at bytes[0..size), setting its ends (emptied first):
    // a proof that does not need more gives the same with more bytes.
    Proof (*prove)(ScanWorker& worker, quorvin_method method, const uint8_t* bytes, std::size_t size,
                   std::vector<lzss::LzhEnd>& ends);
};

extern const ScanMethod kLzhScan;
extern const ScanMethod kLzariScan;
extern const ScanMethod kLzwScan;

// The per-thread state of the start tests and proofs; made by the scanner
// (null when memory is short).
struct ScanWorkerFree {
    void operator()(ScanWorker* worker) const;
};
using ScanWorkerPtr = std::unique_ptr<ScanWorker, ScanWorkerFree>;
ScanWorkerPtr makeScanWorker();

}  // namespace quorvin::api
