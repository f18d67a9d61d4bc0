// SPDX-License-Identifier: MIT
// Micro-benchmark of one codec between buffers, without process start-up
// or files: compression and expansion of text-like and random input.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <vector>

namespace quorvin::bench {

// Makes the same bytes on every call, since the seed is fixed, so results of different runs and
// codecs compare. Text is a random sequence of the words below; otherwise each step gives one
// byte.
inline std::vector<uint8_t> sampleInput(bool text, std::size_t size)
{
    static const char* const words[] = {"the ", "ring ", "window ", "match ", "code ", "tree\n", "of ", "a ",
                                        "compression ", "arithmetic ", "string ", "table "};
    std::vector<uint8_t> bytes;
    uint32_t state = 12345;
    while (bytes.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so only high bits are used below. The first state is 87628868: its upper
        // half, 1337, modulo 12 picks word 5, "tree\n", and its top byte is 5.
        state = state * 1664525u + 1013904223u;
        if (text) {
            const char* word = words[(state >> 16) % 12];
            while (*word != '\0') bytes.push_back(static_cast<uint8_t>(*word++));
        } else {
            bytes.push_back(static_cast<uint8_t>(state >> 24));
        }
    }
    // The last word may run past size; this cuts it to the exact length.
    bytes.resize(size);
    return bytes;
}

// quorvin_method and the fuzz functions must be declared before this header is included, so the
// sources include fuzz_harness.h first.
inline void compressBenchmark(benchmark::State& state, quorvin_method method, bool text)
{
    std::vector<uint8_t> input = sampleInput(text, 1 << 20);
    for (auto _ : state) {
        // The result vector is made and freed in each iteration, so its allocation is part of the
        // time.
        std::vector<uint8_t> packed = fuzz::compressAll(method, input.data(), input.size());
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

inline void expandBenchmark(benchmark::State& state, quorvin_method method, bool text)
{
    std::vector<uint8_t> input = sampleInput(text, 1 << 20);
    // Packed once, outside the loop, so only expansion is timed.
    std::vector<uint8_t> packed = fuzz::compressAll(method, input.data(), input.size());
    for (auto _ : state) {
        std::size_t written = 0;
        fuzz::expandStream(method, packed.data(), packed.size(), nullptr, written);
        benchmark::DoNotOptimize(written);
    }
    // Counts uncompressed bytes, as compressBenchmark does, so the two rates compare.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace quorvin::bench

// Runs the registered benchmarks with their report on standard error.
namespace quorvin::bench {

inline int runMicroBenchmarks(int argc, char** argv)
{
    // Takes the benchmark library's own flags out of argv, so it has to run before the benchmarks
    // do.
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace quorvin::bench

// Registers the four benchmarks of a library and the benchmark main.
#define QUORVIN_MICRO_BENCHMARKS(name, method)                         \
    using quorvin::bench::compressBenchmark;                           \
    using quorvin::bench::expandBenchmark;                             \
    BENCHMARK_CAPTURE(compressBenchmark, name##_text, method, true);   \
    BENCHMARK_CAPTURE(compressBenchmark, name##_random, method, false);\
    BENCHMARK_CAPTURE(expandBenchmark, name##_text, method, true);     \
    BENCHMARK_CAPTURE(expandBenchmark, name##_random, method, false);  \
    int main(int argc, char** argv) { return quorvin::bench::runMicroBenchmarks(argc, argv); }
