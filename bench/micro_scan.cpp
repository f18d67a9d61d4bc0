// SPDX-License-Identifier: MIT
// Micro-benchmark of the scanner: each method's start test per offset on
// foreign data (random, text-like, zeros), and quorvin_scan over 4 MiB on
// one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lzari/lzari_start_filter.h"
#include "lzss/lzh_start_filter.h"
#include "fuzz_harness.h"
#include "lzw/lzw_start_filter.h"
#include "micro.h"
#include "quorvin/api.h"

namespace {

// Must stay above the 1 MiB window of perOffset, which steps through the offsets before the last
// window.
constexpr std::size_t kImageSize = std::size_t{4} << 20;

// kind is the benchmark's argument: 0 random, 1 text, 2 zeros, the same numbering as in kindName.
std::vector<uint8_t> imageOf(int kind)
{
    if (kind == 2) return std::vector<uint8_t>(kImageSize, 0);
    return quorvin::bench::sampleInput(kind == 1, kImageSize);
}

const char* kindName(int kind)
{
    return kind == 0 ? "random" : kind == 1 ? "text" : "zeros";
}

// Times one call of test per iteration, each at the next offset, with all the bytes from there to
// the image's end. The image is made before the loop and is not timed.
template <typename Test>
void perOffset(benchmark::State& state, Test test)
{
    const std::vector<uint8_t> image = imageOf(static_cast<int>(state.range(0)));
    std::size_t offset = 0;
    std::size_t passed = 0;
    const std::size_t window = std::size_t{1} << 20;
    for (auto _ : state) {
        passed += test(image.data() + offset, image.size() - offset) ? 1 : 0;
        // Wraps after 3 MiB of offsets, so test is handed at least 1048577 bytes and never a short
        // tail.
        if (++offset == image.size() - window) offset = 0;
    }
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
    // A total over all iterations, so it grows with the iteration count; it also keeps the results
    // of test in use.
    state.counters["passed"] = static_cast<double>(passed);
}

void lzwStart(benchmark::State& state)
{
    // The filter is built once, before the timed loop, and then shared by every offset.
    auto filter = std::make_unique<quorvin::lzw::LzwStartFilter>();
    quorvin::lzw::initLzwStartFilter(*filter);
    perOffset(state, [&](const uint8_t* p, std::size_t n) { return quorvin::lzw::lzwMayStart(*filter, p, n, 16); });
}

void lzhStart(benchmark::State& state)
{
    auto filter = std::make_unique<quorvin::lzss::LzhStartFilter>();
    quorvin::lzss::initLzhStartFilter(*filter);
    perOffset(state, [&](const uint8_t* p, std::size_t n) { return quorvin::lzss::lzhMayStart(*filter, p, n, 32); });
}

void lzariStart(benchmark::State& state)
{
    auto filter = std::make_unique<quorvin::lzari::LzariStartFilter>();
    quorvin::lzari::initLzariStartFilter(*filter);
    perOffset(state, [&](const uint8_t* p, std::size_t n) {
        // The last argument grows with the bytes left: at offset 0, (4194304 - 4) * 64 + 65536 =
        // 268500736. n stays above 1 MiB here, so n - 4 cannot wrap.
        return quorvin::lzari::lzariMayStart(*filter, p, n, (n - 4) * 64 + 65536);
    });
}

// As at the start of an image of 64 MiB or more, where any header fits.
void lzariStartAnyHeader(benchmark::State& state)
{
    auto filter = std::make_unique<quorvin::lzari::LzariStartFilter>();
    quorvin::lzari::initLzariStartFilter(*filter);
    perOffset(state, [&](const uint8_t* p, std::size_t n) {
        // The formula of lzariStart gives 4295032576 for 64 MiB, already past UINT32_MAX, hence
        // this value.
        return quorvin::lzari::lzariMayStart(*filter, p, n, UINT32_MAX);
    });
}

void wholeScan(benchmark::State& state)
{
    const std::vector<uint8_t> image = imageOf(static_cast<int>(state.range(0)));
    // One scanner serves all iterations, so creating it is not timed.
    quorvin_scanner* scanner = quorvin_scanner_create();
    for (auto _ : state) benchmark::DoNotOptimize(quorvin_scan(scanner, image.data(), image.size(), nullptr, nullptr));
    quorvin_scanner_free(scanner);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
}

}  // namespace

// DenseRange(0, 2) runs the arguments 0, 1 and 2, one per image kind.
BENCHMARK(lzwStart)->DenseRange(0, 2);
BENCHMARK(lzhStart)->DenseRange(0, 2);
BENCHMARK(lzariStart)->DenseRange(0, 2);
BENCHMARK(lzariStartAnyHeader)->DenseRange(0, 2);
// An iteration covers the whole image here, not one offset, hence milliseconds.
BENCHMARK(wholeScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The library's standard main reports on standard output, unlike runMicroBenchmarks.
BENCHMARK_MAIN();
