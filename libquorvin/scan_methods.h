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

// The ends a stream may have, ascending, each with its expansion's size
// (never none): 8 bytes an end after the first, as an LZH stream's ends
// lie within a few KiB of each other (the end search tries 4 KiB before
// the byte where the re-encoding parts and 64 after), and a stream's
// whole list when they do not.
class EndList {
public:
    explicit EndList(const std::vector<lzss::LzhEnd>& ends);
    std::size_t size() const { return wide_.empty() ? steps_.size() + 1 : wide_.size(); }
    lzss::LzhEnd operator[](std::size_t i) const
    {
        if (!wide_.empty()) return wide_[i];
        if (i == 0) return first_;
        return {first_.end + steps_[i - 1].end, first_.expanded + steps_[i - 1].expanded};
    }
    lzss::LzhEnd front() const { return (*this)[0]; }
    lzss::LzhEnd back() const { return (*this)[size() - 1]; }
    // The index of the end at end, or size() when there is none.
    std::size_t find(uint64_t end) const;

private:
    struct Step {
        uint32_t end;
        uint32_t expanded;
    };
    lzss::LzhEnd first_;
    std::vector<Step> steps_;
    std::vector<lzss::LzhEnd> wide_;
};

// A stream proven at an offset: the ends it may have (one for a method
// whose stream marks its end), relative to the offset.
struct ProvenStream {
    uint64_t offset;
    quorvin_method method;
    EndList ends;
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
