// SPDX-License-Identifier: MIT
// In-memory throughput of libquorvin beside the file libraries and, when
// they were found at build time, zlib and libzstd at comparable levels.
//
//   api_throughput CORPUS_FOLDER [--repeat N] [--runs R]
//
// The files of the folder are concatenated and repeated N times (10 by
// default). Each operation runs R times (5); the table gives the median in
// MB/s of uncompressed bytes. The file-library rows time an entry function
// on files in /dev/shm (or the temporary folder), as a legacy host calls
// it; every round trip is checked. A second table gives the time of a
// one-shot expansion of a short message, where making the context counts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "quorvin/api.h"
#include "quorvin/quorvin.h"

#ifdef QUORVIN_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef QUORVIN_BENCH_ZSTD
#include <zstd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Only regular files directly in the folder are read; subfolders are skipped. A repeat of 0 or
// less gives an empty result.
Bytes readCorpus(const std::string& folder, int repeat)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // directory_iterator gives no fixed order, so sorting keeps the concatenated bytes, and with
    // them the sizes and ratios, the same from one run of the program to the next.
    std::sort(files.begin(), files.end());
    Bytes one;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        one.insert(one.end(), std::istreambuf_iterator<char>(in), {});
    }
    Bytes all;
    for (int i = 0; i < repeat; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Times body with the steady clock, which a change of the system time does not move. body must
// leave things ready for its own next call, since nothing is reset between runs.
double medianSeconds(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is index 2, the middle one; with an even count such as 4 it is also index
    // 2, the slower of the two middle times. runs must be at least 1.
    return times[times.size() / 2];
}

// Reports on standard error, so the message still shows while measureFileLibrary has standard
// output pointed at /dev/null.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "api_throughput: %s\n", what.c_str());
    std::exit(1);
}

// One line of the first table. Both times are medians for the whole input, not per byte; printRow
// turns them into rates.
struct Row {
    std::string name;
    std::size_t packed;
    double compressSeconds;
    double expandSeconds;
};

// Both rates divide the uncompressed size by the time, so the two columns compare directly. For
// example, 50,000,000 bytes packed to 20,000,000 in 0.5 s print a ratio of 2.500 and 100.0 MB/s.
void printRow(const Row& row, std::size_t size)
{
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("| %s | %zu | %.3f | %.1f | %.1f |\n", row.name.c_str(), row.packed,
                static_cast<double>(size) / static_cast<double>(row.packed), mb / row.compressSeconds,
                mb / row.expandSeconds);
}

// The buffers are allocated once, outside the timed bodies, so the medians hold the library calls
// and not the allocation of these vectors. packedSize, left by the last compression run, is the
// input length of every expansion run.
Row measureApi(quorvin_method method, const Bytes& input, int runs)
{
    Bytes packed(quorvin_compress_bound(method, input.size()));
    std::size_t packedSize = 0;
    const double c = medianSeconds(runs, [&] {
        if (quorvin_compress(method, input.data(), input.size(), packed.data(), packed.size(), &packedSize) !=
            QUORVIN_OK)
            fail("compression failed");
    });
    Bytes back(input.size());
    std::size_t backSize = 0;
    const double e = medianSeconds(runs, [&] {
        if (quorvin_expand(method, packed.data(), packedSize, back.data(), back.size(), &backSize) != QUORVIN_OK)
            fail("expansion failed");
    });
    // Compared after the timing so that the check costs the codec nothing. back always has the
    // input's length, so a short expansion shows up in backSize.
    if (backSize != input.size() || back != input) fail("round trip changed the data");
    return {std::string("libquorvin ") + quorvin_method_name(method), packedSize, c, e};
}

using Entry = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);

// Runs one entry function from file to file, with 1 as the last argument to compress and 0 to
// expand. It leaves standard output redirected when it returns; main saves the descriptor
// beforehand and restores it after the last call.
Row measureFileLibrary(const char* name, Entry entry, const Bytes& input, int runs)
{
    // On Linux /dev/shm is backed by memory, which keeps disk speed out of the times.
    const std::filesystem::path dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto path = [&](const char* what) { return (dir / (std::string("quorvin-bench-") + what)).string(); };
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before an entry function opens it.
    std::ofstream(path("in"), std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                                      static_cast<std::streamsize>(input.size()));
    // Widens byte by byte, which is right for ASCII paths.
    const auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    // Keeps whatever the entry functions print out of the table. freopen reuses the same stdout
    // object, so code that prints through stdout is covered as well.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // The entry's return value is not looked at; the comparison of the expanded file with the
    // input below decides whether the run counts. The time includes opening, reading and writing
    // the files.
    const double c = medianSeconds(runs, [&] { entry(wide(path("in")).c_str(), wide(path("packed")).c_str(), 1); });
    const double e = medianSeconds(runs, [&] { entry(wide(path("packed")).c_str(), wide(path("out")).c_str(), 0); });
    const std::size_t packed = std::filesystem::file_size(path("packed"));
    std::ifstream out(path("out"), std::ios::binary);
    if (Bytes(std::istreambuf_iterator<char>(out), {}) != input) fail(std::string(name) + ": round trip changed the data");
    // The three names are shared by all file libraries, so removing them keeps one library's
    // output from being taken for the next one's.
    for (const char* what : {"in", "packed", "out"}) std::filesystem::remove(path(what));
    return {std::string("file library ") + name, packed, c, e};
}

// Microseconds per one-shot expansion of a short message, context made and
// freed each time: what a caller that expands many small records pays.
void printSmallMessages(int runs)
{
    const char message[] = "a short record, as a server keeps many of: id=42 name=quorvin state=ok";
    // Leaves out the terminating zero byte, so 70 bytes are compressed.
    const std::size_t size = sizeof message - 1;
    std::printf("\n| codec | expand a %zu-byte message, us |\n|---|---:|\n", size);
    // A single call is too short to time well by itself, so each timed run makes this many and the
    // result is divided by it.
    constexpr int kCalls = 2000;
    // The table of methods ends where quorvin_method_info_at returns null.
    for (std::size_t row = 0; const quorvin_method_info* info = quorvin_method_info_at(row); ++row) {
        const quorvin_method method = info->method;
        Bytes packed(quorvin_compress_bound(method, size));
        std::size_t packedSize = 0;
        if (quorvin_compress(method, message, size, packed.data(), packed.size(), &packedSize) != QUORVIN_OK)
            fail("compression failed");
        Bytes back(size);
        const double seconds = medianSeconds(runs, [&] {
            for (int i = 0; i < kCalls; ++i) {
                // The result is checked inside the timed loop, so each figure includes one memcmp
                // of the message.
                std::size_t backSize = 0;
                if (quorvin_expand(method, packed.data(), packedSize, back.data(), back.size(), &backSize) !=
                        QUORVIN_OK ||
                    backSize != size || std::memcmp(back.data(), message, size) != 0)
                    fail("expansion failed");
            }
        });
        // Seconds per run become microseconds per call: 0.004 s / 2000 * 1e6 = 2.00.
        std::printf("| libquorvin %s | %.2f |\n", quorvin_method_name(method), seconds / kCalls * 1e6);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) fail("usage: api_throughput CORPUS_FOLDER [--repeat N] [--runs R]");
    int repeat = 10;
    int runs = 5;
    // Options are read in pairs of name and value. A pair with an unknown name is passed over, and
    // so is a last name without a value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    const Bytes input = readCorpus(argv[1], repeat);
    std::printf("Input: %zu bytes (%d x the corpus), median of %d runs, in memory\n\n", input.size(), repeat, runs);
    std::printf("| codec | size | ratio | compress MB/s | expand MB/s |\n|---|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    // Rows are collected and printed only at the end, because standard output is redirected during
    // the file-library runs.
    std::vector<Row> rows;
    for (std::size_t i = 0; const quorvin_method_info* info = quorvin_method_info_at(i); ++i)
        rows.push_back(measureApi(info->method, input, runs));
    // Must come before the first measureFileLibrary call, whose freopen closes the original
    // descriptor; this duplicate keeps the destination open.
    const int saved = dup(fileno(stdout));
    rows.push_back(measureFileLibrary("LZH", LZLZH, input, runs));
    rows.push_back(measureFileLibrary("LZARI", LZLZARI, input, runs));
    rows.push_back(measureFileLibrary("LZW", LZLZW, input, runs));
    // Pushes out what the entry functions left in the buffer while it still goes to /dev/null.
    // After dup2 it would land in the table.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
#ifdef QUORVIN_BENCH_ZLIB
    {
        Bytes packed(compressBound(static_cast<uLong>(input.size())));
        uLongf packedSize = 0;
        const double c = medianSeconds(runs, [&] {
            // compress2 reads the buffer's capacity from packedSize and writes the packed length
            // back, so it has to be reset for each run; otherwise the second run would be offered
            // only the first result's length.
            packedSize = static_cast<uLongf>(packed.size());
            compress2(packed.data(), &packedSize, input.data(), static_cast<uLong>(input.size()), 6);
        });
        Bytes back(input.size());
        const double e = medianSeconds(runs, [&] {
            uLongf backSize = static_cast<uLongf>(back.size());
            uncompress(back.data(), &backSize, packed.data(), packedSize);
        });
        if (back != input) fail("zlib round trip changed the data");
        rows.push_back({"zlib 6", packedSize, c, e});
    }
#endif
#ifdef QUORVIN_BENCH_ZSTD
    {
        // The bound is the worst-case packed size, so ZSTD_compress has room even for input that
        // does not shrink.
        Bytes packed(ZSTD_compressBound(input.size()));
        std::size_t packedSize = 0;
        const double c = medianSeconds(
            runs, [&] { packedSize = ZSTD_compress(packed.data(), packed.size(), input.data(), input.size(), 3); });
        Bytes back(input.size());
        const double e = medianSeconds(runs, [&] { ZSTD_decompress(back.data(), back.size(), packed.data(), packedSize); });
        if (back != input) fail("libzstd round trip changed the data");
        rows.push_back({"libzstd 3", packedSize, c, e});
    }
#endif
    for (const Row& row : rows) printRow(row, input.size());
    printSmallMessages(runs);
    return 0;
}
