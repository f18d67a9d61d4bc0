// SPDX-License-Identifier: MIT
// Micro-benchmark of quorvin_identify() on whole small files: a stream of
// each method and plain text, of 100 B, 1 KiB, 4 KiB and 64 KiB, one call
// per file, as a caller identifying many files makes them.
#include "fuzz_harness.h"
#include "micro.h"
#include "quorvin/api.h"

namespace {

// The file identified: plain text of about size bytes, or a whole stream
// of a method of about size bytes (the compression of a text that long
// once compressed).
std::vector<uint8_t> sampleFile(int method, std::size_t size)
{
    if (method < 0) return quorvin::bench::sampleInput(true, size);
    const auto packedText = [method](std::size_t length) {
        const std::vector<uint8_t> text = quorvin::bench::sampleInput(true, length);
        return quorvin::fuzz::compressAll(static_cast<quorvin_method>(method), text.data(), text.size());
    };
    const std::size_t trial = packedText(4 * size).size();
    return packedText(4 * size * size / trial);
}

void identifyBenchmark(benchmark::State& state, int method)
{
    const std::vector<uint8_t> file = sampleFile(method, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        quorvin_identification result;
        quorvin_identify(file.data(), file.size(), file.size(), &result);
        benchmark::DoNotOptimize(result.method);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

}  // namespace

BENCHMARK_CAPTURE(identifyBenchmark, text, -1)->Arg(100)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK_CAPTURE(identifyBenchmark, lzh, QUORVIN_LZH)->Arg(100)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK_CAPTURE(identifyBenchmark, lzari, QUORVIN_LZARI)->Arg(100)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK_CAPTURE(identifyBenchmark, lzw, QUORVIN_LZW)->Arg(100)->Arg(1024)->Arg(4096)->Arg(65536);

int main(int argc, char** argv)
{
    return quorvin::bench::runMicroBenchmarks(argc, argv);
}
