// SPDX-License-Identifier: MIT
// Fuzz target: quorvin_scan on any bytes, with weak streams, on one and on
// three threads: every hit lies inside the bytes, in offset order without
// overlaps, its end among its valid ends, and its bytes are what its
// method's compressor writes for their expansion; both thread counts give
// the same hits.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "quorvin/api.h"

namespace {

std::vector<quorvin_scan_hit> scanAll(const uint8_t* data, std::size_t size, unsigned threads)
{
    quorvin_scanner* scanner = quorvin_scanner_create();
    if (scanner == nullptr) std::abort();
    quorvin_scanner_set(scanner, QUORVIN_SCAN_WEAK, 1);
    quorvin_scanner_set(scanner, QUORVIN_SCAN_THREADS, threads);
    std::vector<quorvin_scan_hit> hits;
    const auto keep = [](void* opaque, const quorvin_scan_hit* hit) {
        static_cast<std::vector<quorvin_scan_hit>*>(opaque)->push_back(*hit);
        return 0;
    };
    if (quorvin_scan(scanner, data, size, keep, &hits) != QUORVIN_OK) std::abort();
    quorvin_scanner_free(scanner);
    return hits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<quorvin_scan_hit> hits = scanAll(data, size, 1);
    uint64_t last = 0;
    for (const quorvin_scan_hit& hit : hits) {
        if (hit.offset < last || hit.end <= hit.offset || hit.end > size || hit.end < hit.end_min ||
            hit.end > hit.end_max || hit.end_max > size)
            std::abort();
        last = hit.end;
        const uint8_t* carved = data + hit.offset;
        const auto carvedSize = static_cast<std::size_t>(hit.end - hit.offset);
        std::vector<uint8_t> expanded(static_cast<std::size_t>(hit.expanded_size) + 1);
        std::size_t written = 0;
        if (quorvin_expand(hit.method, carved, carvedSize, expanded.data(), expanded.size(), &written) < 0 ||
            written != hit.expanded_size)
            std::abort();
        expanded.resize(written);
        std::vector<uint8_t> again = quorvin::fuzz::compressAll(hit.method, expanded.data(), expanded.size());
        if (again.size() != carvedSize || std::memcmp(again.data(), carved, carvedSize) != 0) std::abort();
    }
    const std::vector<quorvin_scan_hit> threaded = scanAll(data, size, 3);
    if (threaded.size() != hits.size()) std::abort();
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const quorvin_scan_hit& a = hits[i];
        const quorvin_scan_hit& b = threaded[i];
        if (a.offset != b.offset || a.end != b.end || a.method != b.method || a.end_min != b.end_min ||
            a.end_max != b.end_max || a.flags != b.flags || a.expanded_size != b.expanded_size)
            std::abort();
    }
    return 0;
}
