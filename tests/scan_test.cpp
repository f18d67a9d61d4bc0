// SPDX-License-Identifier: MIT
// The stream scanner: its start tests never turn a real stream away, and
// quorvin_scan finds planted streams with their exact starts, methods and
// ends, the same for any number of threads, slicing and way of reading the
// image, and none in foreign data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "libquorvin/scan_image.h"
#include "lzari/lzari_start_filter.h"
#include "lzari/models.h"
#include "lzss/lzh_start_filter.h"
#include "lzw/lzw_start_filter.h"
#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"
#include "stream_cases.h"
#include "test_support.h"

namespace {

using quorvin::test::Bytes;
using quorvin::test::bytesOf;
using quorvin::test::compressed;
using quorvin::test::joined;
using quorvin::test::randomBytes;
using quorvin::test::textBytes;

const quorvin_method kMethods[] = {QUORVIN_LZH, QUORVIN_LZARI, QUORVIN_LZW};

// Sources of every kind the scanner meets: text, random bytes, runs, and
// mixtures, from a few bytes to some KB.
std::vector<Bytes> sources()
{
    std::vector<Bytes> all;
    std::mt19937 random(7);
    const std::size_t sizes[] = {1, 2, 5, 17, 40, 64, 100, 150, 333, 700, 1000, 2500, 5000};
    for (std::size_t size : sizes) {
        all.push_back(textBytes(size, static_cast<uint32_t>(size)));
        all.push_back(randomBytes(size, static_cast<uint32_t>(size) + 1));
        Bytes runs;
        while (runs.size() < size)
            runs.insert(runs.end(), 1 + random() % 40, static_cast<uint8_t>(random() % 4 * 0x55));
        runs.resize(size);
        all.push_back(runs);
        Bytes mixed = textBytes(size, 3);
        for (std::size_t i = 0; i < size; i += 7) mixed[i] = static_cast<uint8_t>(random());
        all.push_back(mixed);
    }
    all.push_back(Bytes(3000, 0x20));
    all.push_back(Bytes(3000, 0xFF));
    return all;
}

struct Filters {
    quorvin::lzss::LzhStartFilter lzh;
    quorvin::lzari::LzariStartFilter lzari;
    quorvin::lzw::LzwStartFilter lzw;
};

// Every start of every stream passes its method's test, whatever follows
// the stream (random bytes, zeros, ones).
TEST(ScanStartFilters, PassEveryStreamTheCompressorWrites)
{
    auto f = std::make_unique<Filters>();
    quorvin::lzss::initLzhStartFilter(f->lzh);
    quorvin::lzari::initLzariStartFilter(f->lzari);
    quorvin::lzw::initLzwStartFilter(f->lzw);
    const Bytes tails[] = {randomBytes(300, 9), Bytes(300, 0x00), Bytes(300, 0xFF)};
    int tried = 0;
    for (const Bytes& source : sources()) {
        for (quorvin_method method : kMethods) {
            const Bytes stream = compressed(method, source);
            for (const Bytes& tail : tails) {
                Bytes image = stream;
                image.insert(image.end(), tail.begin(), tail.end());
                SCOPED_TRACE(::testing::Message() << quorvin_method_name(method) << " source " << source.size()
                                                  << " stream " << stream.size());
                bool passed = false;
                switch (method) {
                case QUORVIN_LZH:
                    if (stream.size() < 32) continue;
                    passed = quorvin::lzss::lzhMayStart(f->lzh, image.data(), image.size(), 32);
                    break;
                case QUORVIN_LZARI:
                    passed = quorvin::lzari::lzariMayStart(f->lzari, image.data(), image.size(), UINT64_MAX);
                    if (source.empty()) continue;
                    break;
                default:
                    if (stream.size() < 16) continue;
                    passed = quorvin::lzw::lzwMayStart(f->lzw, image.data(), image.size(), 16);
                    break;
                }
                EXPECT_TRUE(passed);
                ++tried;
            }
        }
    }
    EXPECT_GT(tried, 300);
}

struct Planted {
    uint64_t offset;
    uint64_t end;
    quorvin_method method;
    uint64_t expanded;
};

using quorvin::ScannerPtr;

ScannerPtr scannerOf(unsigned threads, bool weak = false, unsigned methods = 0)
{
    ScannerPtr scanner(quorvin_scanner_create());
    EXPECT_EQ(quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_THREADS, threads), QUORVIN_OK);
    EXPECT_EQ(quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_WEAK, weak), QUORVIN_OK);
    EXPECT_EQ(quorvin_scanner_set(scanner.get(), QUORVIN_SCAN_METHODS, methods), QUORVIN_OK);
    return scanner;
}

int collectHit(void* opaque, const quorvin_scan_hit* hit)
{
    static_cast<std::vector<quorvin_scan_hit>*>(opaque)->push_back(*hit);
    return 0;
}

std::vector<quorvin_scan_hit> scan(const Bytes& image, unsigned threads, bool weak = false, unsigned methods = 0)
{
    const ScannerPtr scanner = scannerOf(threads, weak, methods);
    std::vector<quorvin_scan_hit> hits;
    EXPECT_EQ(quorvin_scan(scanner.get(), image.data(), image.size(), collectHit, &hits), QUORVIN_OK);
    return hits;
}

// An image of fillers of each kind with streams of each method at odd
// offsets between them, some followed by padding.
struct Image {
    Bytes bytes;
    std::vector<Planted> planted;
};

Image plantedImage(std::size_t count, uint32_t seed, std::size_t fillerMost = 3000)
{
    Image image;
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t fillerSize = 1 + random() % fillerMost;
        Bytes filler;
        switch (i % 4) {
        case 0:
            filler = randomBytes(fillerSize, seed + static_cast<uint32_t>(i));
            break;
        case 1:
            filler = textBytes(fillerSize, seed + static_cast<uint32_t>(i));
            break;
        case 2:
            filler.assign(fillerSize, 0x00);
            break;
        default:
            filler.assign(fillerSize, 0xFF);
            break;
        }
        image.bytes.insert(image.bytes.end(), filler.begin(), filler.end());
        const quorvin_method method = kMethods[i % 3];
        const Bytes source = (i / 3) % 2 == 0 ? textBytes(1000 + random() % 20000, static_cast<uint32_t>(i))
                                              : randomBytes(1000 + random() % 3000, static_cast<uint32_t>(i));
        const Bytes stream = compressed(method, source);
        image.planted.push_back({image.bytes.size(), image.bytes.size() + stream.size(), method, source.size()});
        image.bytes.insert(image.bytes.end(), stream.begin(), stream.end());
    }
    const Bytes last = randomBytes(500, seed);
    image.bytes.insert(image.bytes.end(), last.begin(), last.end());
    return image;
}

bool paddingFollows(const Bytes& image, uint64_t end)
{
    if (end + 8 > image.size()) return false;
    const uint8_t v = image[end];
    return (v == 0 || v == 0xFF) &&
           std::all_of(image.begin() + static_cast<std::ptrdiff_t>(end),
                       image.begin() + static_cast<std::ptrdiff_t>(end) + 8, [v](uint8_t b) { return b == v; });
}

TEST(Scan, FindsEveryPlantedStreamExactly)
{
    const Image image = plantedImage(24, 11);
    const auto hits = scan(image.bytes, 2);
    ASSERT_EQ(hits.size(), image.planted.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const Planted& p = image.planted[i];
        const quorvin_scan_hit& hit = hits[i];
        SCOPED_TRACE(::testing::Message()
                     << "stream " << i << " " << quorvin_method_name(p.method) << " at " << p.offset);
        EXPECT_EQ(hit.offset, p.offset);
        EXPECT_EQ(hit.method, p.method);
        EXPECT_EQ(hit.flags, 0u);
        EXPECT_LE(hit.end_min, p.end);
        EXPECT_GE(hit.end_max, p.end);
        if (hit.method != QUORVIN_LZH || paddingFollows(image.bytes, p.end)) {
            EXPECT_EQ(hit.end, p.end);
            EXPECT_EQ(hit.expanded_size, p.expanded);
        }
    }
}

// Streams next to each other where another start also proves: the bytes
// before a stream, or its first groups, read as more of an LZH stream.
// Each case is made from a seed; every planted stream must come back with
// its start and method, marked ends exact, and LZH ends exact where
// padding, another stream or the image's end follows.
struct Neighbours {
    const char* name;
    // The image's pieces for a seed: a stream (method set) or other bytes.
    std::vector<std::pair<int, Bytes>> (*pieces)(uint32_t seed);
    std::vector<uint32_t> seeds;  // some where the other start proves
};

Bytes runsOf(std::size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes runs;
    while (runs.size() < size) {
        const uint8_t kinds[] = {0x00, 0xFF, static_cast<uint8_t>(random())};
        runs.insert(runs.end(), 1 + random() % 300, kinds[random() % 3]);
    }
    return runs;
}

constexpr int kFiller = -1;

// Numbers and spaces, as a table printed in text.
Bytes numbersText(uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < 300) text += std::to_string(random() % 100000) + " ";
    return bytesOf(text);
}

const Neighbours kNeighbours[] = {
    // An LZH stream of random bytes right after an LZARI or LZW stream: a
    // start in the marked stream's last bytes reads its last group and
    // then the LZH stream.
    {"lzari then lzh of random bytes",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZARI, runsOf(3000, seed)},
                                                   {QUORVIN_LZH, randomBytes(2000, seed + 1)}};
     },
     {18, 23, 26, 48, 55}},
    // The same with an LZH stream long enough that the scan skips starts
    // inside the proof from the LZARI stream's last bytes.
    {"lzari then a long lzh of random bytes",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZARI, runsOf(3000, seed)},
                                                   {QUORVIN_LZH, randomBytes(30000, seed + 1)}};
     },
     {18, 23}},
    {"lzw then lzh of random bytes",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZW, runsOf(3000, seed)},
                                                   {QUORVIN_LZH, randomBytes(2000, seed + 1)}};
     },
     {26, 54, 269}},
    // 0xFF and 8 other bytes before an LZH stream whose first KB is
    // literals: a start there reads them as a group, and parts at the
    // first match.
    {"ff and 8 bytes before lzh of random bytes then text",
     [](uint32_t seed) {
         Bytes head = randomBytes(50, seed);
         head.push_back(0xFF);
         for (uint8_t b = 1; b <= 8; ++b) head.push_back(b);
         return std::vector<std::pair<int, Bytes>>{
             {kFiller, head}, {QUORVIN_LZH, joined({randomBytes(1500, seed + 1), textBytes(6000, seed + 2)})}};
     },
     {0, 1}},
    // 0xFF padding and 7 other bytes before an LZH stream of random bytes:
    // the padding's last byte and those 7 read as a first group of
    // literals, and nothing in the bytes tells which start is the stream's.
    {"ff padding and 7 bytes before lzh of random bytes",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{kFiller, joined({Bytes(100, 0xFF), randomBytes(7, seed)})},
                                                   {QUORVIN_LZH, randomBytes(3000, seed + 1)},
                                                   {kFiller, Bytes(64, 0xFF)}};
     },
     {0, 1, 2}},
    // The same with a longer stream: a start a KB or more in reads the text
    // as further groups than the stream's own start does.
    {"longer lzh of random bytes then text",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZH, randomBytes(4000, seed)},
                                                   {kFiller, numbersText(seed)}};
     },
     {115, 123, 160, 166}},
    // An LZH stream right after an LZH stream of random bytes: starts
    // inside the first read it and then the second's bytes as more of
    // theirs, many further than the first's own start (which was then
    // reported late, or the first cut into pieces), and the second's own
    // reading may end near where the first's does.
    {"lzh of random bytes then lzh",
     [](uint32_t seed) {
         const Bytes second = seed % 2 == 0 ? numbersText(seed) : textBytes(500 + seed * 37 % 3000, seed);
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZH, randomBytes(1000 + seed * 331 % 5000, seed)},
                                                   {QUORVIN_LZH, second},
                                                   {kFiller, Bytes(64, seed % 3 == 0 ? 0xFF : 0x00)}};
     },
     {8, 10, 40, 42, 53, 73, 95, 101, 116}},
    // Text after an LZH stream of random bytes lets starts a group or two
    // in run further than the stream's own start.
    {"lzh of random bytes then text",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{
             {QUORVIN_LZH, randomBytes(2000, seed)},
             {kFiller, bytesOf("input and writes standard\noutput. Sources are kept unless --rm is "
                               "given.\n@man\n\nAn output file is w")}};
     },
     {14, 35, 50, 53}},
    // An LZH stream of random bytes before padding: a start at one of its
    // valid ends reads its last groups of literals, and into the padding
    // a little further; the stream was cut there (and the rest dropped as
    // too short).
    {"lzh of random bytes then padding",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{{QUORVIN_LZH, randomBytes(1000 + seed * 331 % 3000, seed)},
                                                   {kFiller, Bytes(64, seed % 2 == 0 ? 0xFF : 0x00)}};
     },
     {295}},
    // The same with text before the random bytes: the literals read from
    // a start at a valid end were a second stream of a KB or more.
    {"lzh of text and random bytes then padding",
     [](uint32_t seed) {
         return std::vector<std::pair<int, Bytes>>{
             {QUORVIN_LZH,
              joined({textBytes(3000 + seed * 97 % 3000, seed), randomBytes(1000 + seed * 331 % 1500, seed + 1)})},
             {kFiller, Bytes(64, seed % 2 == 0 ? 0xFF : 0x00)}};
     },
     {15, 17, 105, 184}},
};

TEST(Scan, NeighbouringStartsKeepEveryStream)
{
    for (const Neighbours& kind : kNeighbours) {
        for (const uint32_t seed : kind.seeds) {
            Bytes image;
            std::vector<Planted> planted;
            for (const auto& [method, bytes] : kind.pieces(seed)) {
                if (method == kFiller) {
                    image.insert(image.end(), bytes.begin(), bytes.end());
                    continue;
                }
                const auto m = static_cast<quorvin_method>(method);
                const Bytes stream = compressed(m, bytes);
                planted.push_back({image.size(), image.size() + stream.size(), m, bytes.size()});
                image.insert(image.end(), stream.begin(), stream.end());
            }
            SCOPED_TRACE(::testing::Message() << kind.name << ", seed " << seed);
            const auto hits = scan(image, 1);
            EXPECT_EQ(hits.size(), planted.size());
            if (hits.size() != planted.size()) continue;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                const Planted& p = planted[i];
                SCOPED_TRACE(::testing::Message() << "stream " << i);
                // Where a later start proves as well, the hit says so.
                if ((hits[i].flags & QUORVIN_HIT_LATER_START) != 0) {
                    EXPECT_LT(hits[i].offset, p.offset);
                    EXPECT_LT(p.offset, hits[i].offset + 256);
                    EXPECT_EQ(hits[i].end, p.end);
                    continue;
                }
                EXPECT_EQ(hits[i].offset, p.offset);
                EXPECT_EQ(hits[i].method, p.method);
                EXPECT_LE(hits[i].end_min, p.end);
                EXPECT_GE(hits[i].end_max, p.end);
                const bool followed = i + 1 < planted.size() || p.end == image.size() || paddingFollows(image, p.end);
                if (p.method != QUORVIN_LZH || followed) {
                    EXPECT_EQ(hits[i].end, p.end);
                    EXPECT_EQ(hits[i].expanded_size, p.expanded);
                }
            }
        }
    }
}

// Weak streams are added to the strong ones, never change them: an LZH
// stream followed by a short LZARI stream is cut at it only when weak
// streams are asked for.
TEST(Scan, WeakStreamsLeaveStrongOnesAlone)
{
    for (uint32_t seed = 0; seed < 16; ++seed) {
        const Bytes image =
            joined({compressed(QUORVIN_LZH, textBytes(1500 + seed * 7 % 1000, seed)),
                    compressed(QUORVIN_LZARI, textBytes(20 + seed % 30, seed + 1)), randomBytes(200, seed)});
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto strong = scan(image, 1);
        std::vector<quorvin_scan_hit> fromWeak;
        for (const quorvin_scan_hit& hit : scan(image, 1, true))
            if ((hit.flags & QUORVIN_HIT_WEAK) == 0) fromWeak.push_back(hit);
        ASSERT_EQ(fromWeak.size(), strong.size());
        for (std::size_t i = 0; i < strong.size(); ++i) {
            EXPECT_EQ(fromWeak[i].offset, strong[i].offset);
            EXPECT_EQ(fromWeak[i].end, strong[i].end);
            EXPECT_EQ(fromWeak[i].end_rule, strong[i].end_rule);
        }
    }
}

// An LZH stream of random bytes before a stream of a method not looked
// for: the LZH stream's end does not run into it, and a stream that the
// image's end follows says so.
TEST(Scan, LzhEndsBeforeStreamsNotLookedFor)
{
    for (const quorvin_method next : {QUORVIN_LZW, QUORVIN_LZARI}) {
        for (uint32_t seed = 0; seed < 16; ++seed) {
            const Bytes lzh = compressed(QUORVIN_LZH, randomBytes(2000, seed));
            const Bytes image = joined({lzh, compressed(next, textBytes(3000, seed))});
            SCOPED_TRACE(::testing::Message() << quorvin_method_name(next) << ", seed " << seed);
            const auto hits = scan(image, 1, false, 1u << QUORVIN_LZH);
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].end, lzh.size());
            const auto alone = scan(lzh, 1);
            ASSERT_EQ(alone.size(), 1u);
            EXPECT_EQ(alone[0].end_rule, QUORVIN_END_IMAGE);
        }
    }
}

void expectSameHits(const std::vector<quorvin_scan_hit>& got, const std::vector<quorvin_scan_hit>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "hit " << i << " at " << want[i].offset);
        EXPECT_EQ(got[i].offset, want[i].offset);
        EXPECT_EQ(got[i].end, want[i].end);
        EXPECT_EQ(got[i].method, want[i].method);
        EXPECT_EQ(got[i].expanded_size, want[i].expanded_size);
        EXPECT_EQ(got[i].end_min, want[i].end_min);
        EXPECT_EQ(got[i].end_max, want[i].end_max);
        EXPECT_EQ(got[i].end_rule, want[i].end_rule);
        EXPECT_EQ(got[i].flags, want[i].flags);
    }
}

// A file's bytes as the scan reads them by offset, here from memory.
struct MemoryFile {
    const Bytes& bytes;
    bool fails = false;
};

bool readMemory(void* file, uint64_t at, uint8_t* into, std::size_t count)
{
    const auto& f = *static_cast<MemoryFile*>(file);
    if (f.fails || at + count > f.bytes.size()) return false;
    std::memcpy(into, f.bytes.data() + at, count);
    return true;
}

// The hits of a buffer scan on one thread are those of every other thread
// count, slicing, and of a file read by windows of any size: among them
// streams that reach across several windows and slices.
TEST(Scan, SameAnswerForAnyThreadsSlicingAndReading)
{
    Image image = plantedImage(42, 23, 60000);
    for (const Bytes& stream : {compressed(QUORVIN_LZARI, randomBytes(400000, 4)),
                                compressed(QUORVIN_LZH, randomBytes(400000, 5)), randomBytes(3000, 6)})
        image.bytes.insert(image.bytes.end(), stream.begin(), stream.end());
    ASSERT_GT(image.bytes.size(), std::size_t{2} << 20);
    const auto one = scan(image.bytes, 1, true);
    EXPECT_GE(one.size(), image.planted.size() + 2);
    expectSameHits(scan(image.bytes, 4, true), one);

    quorvin::test::TempDir dir;
    quorvin::test::writeFile(dir.path("image"), image.bytes);
    const int fd = open(dir.path("image").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<quorvin_scan_hit> hits;
    ScannerPtr scanner = scannerOf(3, true);
    EXPECT_EQ(quorvin_scan_fd(scanner.get(), fd, collectHit, &hits), QUORVIN_OK);
    close(fd);
    expectSameHits(hits, one);

    using quorvin::api::ScanImage;
    using quorvin::api::ScanLayout;
    MemoryFile file{image.bytes};
    const ScanImage fromFile{nullptr, image.bytes.size(), readMemory, &file};
    const ScanImage fromBuffer{image.bytes.data(), image.bytes.size(), nullptr, nullptr};
    const struct {
        const ScanImage& image;
        ScanLayout layout;
    } ways[] = {{fromFile, {std::size_t{1} << 20, 6000, 4096}},
                {fromFile, {77777, 65536, 8192}},
                {fromBuffer, {100000, 4096, 4096}}};
    scanner = scannerOf(4, true);
    for (const auto& way : ways) {
        SCOPED_TRACE(::testing::Message() << "slices " << way.layout.slice << ", windows " << way.layout.window);
        hits.clear();
        EXPECT_EQ(quorvin::api::scanWhole(scanner.get(), way.image, collectHit, &hits, way.layout), QUORVIN_OK);
        expectSameHits(hits, one);
    }
    file.fails = true;
    EXPECT_EQ(quorvin::api::scanWhole(scanner.get(), fromFile, collectHit, &hits), QUORVIN_READ_FAILED);
}

TEST(Scan, FileArguments)
{
    ScannerPtr scanner = scannerOf(1);
    EXPECT_EQ(quorvin_scan_fd(scanner.get(), -1, nullptr, nullptr), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_scan_fd(nullptr, 0, nullptr, nullptr), QUORVIN_INVALID_ARGUMENT);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(quorvin_scan_fd(scanner.get(), ends[0], nullptr, nullptr), QUORVIN_INVALID_ARGUMENT);
    close(ends[0]);
    close(ends[1]);
    quorvin::test::TempDir dir;
    quorvin::test::writeFile(dir.path("empty"), Bytes{});
    const int fd = open(dir.path("empty").c_str(), O_RDONLY);
    EXPECT_EQ(quorvin_scan_fd(scanner.get(), fd, nullptr, nullptr), QUORVIN_OK);
    close(fd);
}

TEST(Scan, NothingInForeignData)
{
    Bytes image = randomBytes(std::size_t{1} << 20, 5);
    const Bytes text = textBytes(std::size_t{1} << 19, 6);
    image.insert(image.end(), text.begin(), text.end());
    image.insert(image.end(), std::size_t{1} << 18, 0x00);
    image.insert(image.end(), std::size_t{1} << 18, 0xFF);
    EXPECT_TRUE(scan(image, 2).empty());
}

TEST(Scan, MethodsOptionAndArguments)
{
    const Image image = plantedImage(6, 3);
    const auto lzw = scan(image.bytes, 1, false, 1u << QUORVIN_LZW);
    ASSERT_EQ(lzw.size(), 2u);
    for (const auto& hit : lzw) EXPECT_EQ(hit.method, QUORVIN_LZW);
    quorvin_scanner* scanner = quorvin_scanner_create();
    EXPECT_EQ(quorvin_scanner_set(scanner, QUORVIN_SCAN_METHODS, 1u << 9), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_scanner_set(scanner, static_cast<quorvin_scan_option>(99), 1), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_scan(scanner, nullptr, 5, nullptr, nullptr), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_scan(scanner, nullptr, 0, nullptr, nullptr), QUORVIN_OK);
    EXPECT_STREQ(quorvin_end_rule_name(QUORVIN_END_IMAGE), "image_end");
    EXPECT_EQ(quorvin_end_rule_name(static_cast<quorvin_end_rule>(9)), nullptr);
    const auto stop = [](void*, const quorvin_scan_hit*) { return 1; };
    EXPECT_EQ(quorvin_scan(scanner, image.bytes.data(), image.bytes.size(), stop, nullptr), QUORVIN_CANCELED);
    quorvin_scanner_free(scanner);
}

}  // namespace

namespace {

// The LZARI start test's model of the first items gives the coder's
// symbols, characters and counts after any counts.
TEST(ScanStartFilters, FirstItemsModelIsTheCodersModel)
{
    using namespace quorvin::lzari;
    std::mt19937 random(3);
    auto coder = std::make_unique<CharModel>();
    for (int run = 0; run < 300; ++run) {
        initCharModel(*coder);
        FirstItemsModel first{};
        startFirstItems(first);
        for (int count = 0; count < kStartFilterItems; ++count) {
            // Mostly symbols near the top, as decoded items are, some anywhere.
            const int s = random() % 4 == 0 ? 1 + static_cast<int>(random() % kCharCount)
                                            : 1 + static_cast<int>(random() % (count + 2));
            updateCharModel(*coder, s);
            countSymbol(first, s);
            ASSERT_EQ(first.total, coder->total);
            for (int t = 0; t <= kCharCount; ++t) {
                ASSERT_EQ(cumulativeOf(first, t), cumulativeCount(*coder, t)) << run << " " << count << " " << t;
                if (t > 0) {
                    ASSERT_EQ(characterOf(first, t), coder->symbolToChar[t]) << run << " " << count << " " << t;
                }
            }
        }
    }
}

}  // namespace
