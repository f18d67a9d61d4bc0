// SPDX-License-Identifier: MIT
// libquorvin: the same bytes as the file libraries, any split of the
// streams, the end of a stream (trailing data, truncation, damage), the
// compress bound, a small destination, and contexts on many threads.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "codec_calls.h"
#include "stream_cases.h"
#include "table_methods.h"
#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::test {
namespace {

const char* nameOf(quorvin_method method)
{
    return quorvin_method_name(method);
}

// What the method's file library writes in its first call in a fresh
// process: the call runs in a child that loads the library anew.
Bytes fileLibraryOutput(quorvin_method method, const Bytes& input, int32_t mode)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    TempDir dir;
    writeFile(dir.path("in"), input);
    ProcessResult r = runInChild([&] {
        const std::string file = std::string(QUORVIN_LIBRARY_DIR) + "/" + info->library;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) _exit(3);
        auto entry = reinterpret_cast<Entry>(dlsym(handle, info->entry));
        entry(wide(dir.path("in")).c_str(), wide(dir.path("out")).c_str(), mode);
    });
    EXPECT_EQ(r.exitCode, 0);
    return readFile(dir.path("out"));
}

Bytes compressOneShot(quorvin_method method, const Bytes& input)
{
    Bytes out(quorvin_compress_bound(method, input.size()));
    std::size_t size = 0;
    EXPECT_EQ(quorvin_compress(method, input.data(), input.size(), out.data(), out.size(), &size), QUORVIN_OK);
    out.resize(size);
    return out;
}

struct Expanded {
    quorvin_status status;
    Bytes bytes;
};

Expanded expandOneShot(quorvin_method method, const Bytes& input, std::size_t capacity)
{
    Expanded e{QUORVIN_OK, Bytes(capacity)};
    std::size_t size = 0;
    e.status = quorvin_expand(method, input.data(), input.size(), e.bytes.data(), e.bytes.size(), &size);
    e.bytes.resize(size);
    return e;
}

// Streams input through an encoder (or a decoder) in input pieces and
// output pieces whose sizes pieceSize picks; returns the output and the
// last status, with the input left over in *rest.
template <typename PieceSize>
Expanded stream(quorvin_method method, bool compress, const Bytes& input, PieceSize pieceSize,
                Bytes* rest = nullptr)
{
    quorvin_encoder* encoder = compress ? quorvin_encoder_create(method) : nullptr;
    quorvin_decoder* decoder = compress ? nullptr : quorvin_decoder_create(method);
    Expanded e{QUORVIN_OK, {}};
    std::size_t given = 0;
    quorvin_in_buffer in{input.data(), 0, 0};
    uint8_t piece[256];
    for (int rounds = 0; rounds < 10000000; ++rounds) {
        if (in.pos == in.size && given < input.size()) {
            given = std::min(input.size(), given + pieceSize());
            in = quorvin_in_buffer{input.data(), given, in.pos};
        }
        // The buffer shows the whole input given so far; pos marks what
        // was taken.
        quorvin_out_buffer out{piece, std::min<std::size_t>(sizeof piece, pieceSize()), 0};
        const quorvin_end_op op = given == input.size() ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        e.status = compress ? quorvin_encode(encoder, &out, &in, op) : quorvin_decode(decoder, &out, &in, op);
        e.bytes.insert(e.bytes.end(), piece, piece + out.pos);
        if (e.status != QUORVIN_OK) break;
    }
    if (rest != nullptr) {
        std::size_t count = 0;
        const auto* unused = static_cast<const uint8_t*>(quorvin_decoder_unused(decoder, &count));
        rest->assign(unused, unused + count);
        rest->insert(rest->end(), input.begin() + static_cast<std::ptrdiff_t>(in.pos), input.end());
    }
    quorvin_encoder_free(encoder);
    quorvin_decoder_free(decoder);
    return e;
}

// Inputs of every kind the codecs treat apart: empty, short, text with
// long repeats, noise, one byte repeated, and text broken by noise.
std::vector<Bytes> sampleInputs()
{
    std::vector<Bytes> inputs{{}, bytesOf("a"), bytesOf("abcabcabcabcabc"), textBytes(70000, 3),
                              randomBytes(30000, 4), Bytes(50000, 'x')};
    Bytes mixed = textBytes(40000, 5);
    const Bytes noise = randomBytes(20000, 6);
    mixed.insert(mixed.begin() + 10000, noise.begin(), noise.end());
    inputs.push_back(mixed);
    return inputs;
}

TEST(Api, WritesWhatTheFileLibrariesWriteAndReadsItBack)
{
    for (quorvin_method method :
         tableMethods([](const quorvin_method_info& info) { return info.library != nullptr; })) {
        for (const Bytes& input : sampleInputs()) {
            SCOPED_TRACE(std::string(nameOf(method)) + " " + std::to_string(input.size()));
            const Bytes packed = compressOneShot(method, input);
            EXPECT_EQ(packed, fileLibraryOutput(method, input, 1));
            const Expanded back = expandOneShot(method, packed, input.size());
            EXPECT_EQ(back.status, QUORVIN_OK);
            EXPECT_EQ(back.bytes, input);
        }
    }
}

TEST(Api, AnySplitOfTheStreamsGivesTheSameBytes)
{
    const Bytes input = sampleInputs()[6];
    for (quorvin_method method : allMethods()) {
        SCOPED_TRACE(nameOf(method));
        const Bytes packed = compressOneShot(method, input);
        for (std::size_t size = 1; size <= 64; ++size) {
            SCOPED_TRACE(size);
            const Expanded c = stream(method, true, input, [size] { return size; });
            ASSERT_EQ(c.status, QUORVIN_STREAM_END);
            ASSERT_EQ(c.bytes, packed);
            const Expanded d = stream(method, false, packed, [size] { return size; });
            ASSERT_EQ(d.status, QUORVIN_STREAM_END);
            ASSERT_EQ(d.bytes, input);
        }
        std::mt19937 random(9);
        for (int round = 0; round < 20; ++round) {
            const auto pieceSize = [&] { return std::size_t{1} + random() % 5000; };
            ASSERT_EQ(stream(method, true, input, pieceSize).bytes, packed);
            ASSERT_EQ(stream(method, false, packed, pieceSize).bytes, input);
        }
    }
}

// A decoder that has been given a whole LZW or LZARI stream has ended it,
// and given all its output, without being told that no input follows:
// the LZARI decoder finds that no continuation of its input could change
// the last items.
TEST(Api, WholeStreamsEndWithoutTheFinish)
{
    for (quorvin_method method : {QUORVIN_LZARI, QUORVIN_LZW}) {
        for (const Bytes& input : sampleInputs()) {
            const Bytes packed = compressOneShot(method, input);
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, packed.size()}) {
                SCOPED_TRACE(std::string(nameOf(method)) + " " + std::to_string(input.size()) + " in pieces of " +
                             std::to_string(piece));
                quorvin_decoder* decoder = quorvin_decoder_create(method);
                Bytes got;
                quorvin_status status = QUORVIN_OK;
                uint8_t out[4096];
                for (std::size_t at = 0; at < packed.size(); at += piece) {
                    quorvin_in_buffer in{packed.data() + at, std::min(piece, packed.size() - at), 0};
                    bool full;
                    do {
                        quorvin_out_buffer o{out, sizeof out, 0};
                        status = quorvin_decode(decoder, &o, &in, QUORVIN_CONTINUE);
                        got.insert(got.end(), out, out + o.pos);
                        full = o.pos == o.size;
                    } while (status == QUORVIN_OK && (in.pos < in.size || full));
                }
                EXPECT_EQ(status, QUORVIN_STREAM_END);
                EXPECT_EQ(got, input);
                quorvin_decoder_free(decoder);
            }
        }
    }
}

// An LZW stream ends at its end code, an LZARI stream after the coder's
// last bits; what follows is trailing data, given back exactly however the
// input was split. LZH has no end: everything is stream.
TEST(Api, TrailingDataIsToldAndGivenBack)
{
    // Noise after a stream decodes to more than a block before it fails:
    // a destination that holds the whole stream alone still gets
    // TRAILING_DATA.
    for (const Bytes& junk : {bytesOf("trailing bytes!"), randomBytes(20000, 7)}) {
        for (quorvin_method method : {QUORVIN_LZARI, QUORVIN_LZW}) {
            for (const Bytes& input : {Bytes{}, textBytes(3000, 8), randomBytes(5000, 9)}) {
                SCOPED_TRACE(std::string(nameOf(method)) + " " + std::to_string(input.size()) + " junk " +
                             std::to_string(junk.size()));
                Bytes packed = compressOneShot(method, input);
                const std::size_t streamSize = packed.size();
                packed.insert(packed.end(), junk.begin(), junk.end());
                for (std::size_t capacity : {input.size(), input.size() + 100}) {
                    const Expanded e = expandOneShot(method, packed, capacity);
                    EXPECT_EQ(e.status, QUORVIN_TRAILING_DATA) << capacity;
                    EXPECT_EQ(e.bytes, input) << capacity;
                }
                const Expansion limited = quorvin::expand(static_cast<Method>(method), packed, input.size());
                EXPECT_TRUE(limited.trailing);
                EXPECT_EQ(limited.data, input);
                for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{64}, packed.size()}) {
                    Bytes rest;
                    const Expanded s = stream(method, false, packed, [size] { return size; }, &rest);
                    EXPECT_EQ(s.status, QUORVIN_STREAM_END);
                    EXPECT_EQ(s.bytes, input);
                    EXPECT_EQ(rest, junk) << size;
                }
                quorvin_decoder* decoder = quorvin_decoder_create(method);
                Bytes out(input.size() + 100);
                quorvin_in_buffer in{packed.data(), packed.size(), 0};
                quorvin_out_buffer o{out.data(), out.size(), 0};
                EXPECT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
                EXPECT_EQ(in.pos, streamSize);
                EXPECT_EQ(quorvin_decoder_stream_size(decoder), streamSize);
                quorvin_decoder_free(decoder);
            }
        }
    }
}

// The LZARI stream's length is known from the decoder's bits alone: for
// every source length up to 5000, the whole stream decodes without
// trailing data, and without its last two bytes it is truncated. (Without
// only its last byte, the bits the decoder reads in their place can lead
// it to a shorter stream: that is damage the format cannot always tell.)
TEST(Api, LzariStreamsEndWhereTheCoderEnds)
{
    const Bytes text = textBytes(5000, 10);
    const Bytes noise = randomBytes(5000, 11);
    for (const Bytes* source : {&text, &noise}) {
        for (std::size_t n = 0; n <= 5000; ++n) {
            const Bytes input(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(n));
            const Bytes packed = compressOneShot(QUORVIN_LZARI, input);
            const Expanded whole = expandOneShot(QUORVIN_LZARI, packed, n + 64);
            ASSERT_EQ(whole.status, QUORVIN_OK) << n;
            ASSERT_EQ(whole.bytes, input) << n;
            if (n == 0) continue;
            const Bytes cut(packed.begin(), packed.end() - 2);
            ASSERT_EQ(expandOneShot(QUORVIN_LZARI, cut, n + 64).status, QUORVIN_TRUNCATED) << n;
        }
    }
}

// A stream is whole only when its own bits decide every item: every cut
// of a stream's last bytes is truncated or gives exactly the source, and a
// damaged stream gives the same verdict and bytes whatever byte follows
// it (its decisions never rest on that byte).
TEST(Api, LzariCutsAreTruncatedOrExact)
{
    std::vector<Bytes> sources;
    for (std::size_t n = 0; n < 300; ++n) {
        const std::size_t size = n * n / 20 + n % 7;
        sources.push_back(n % 3 == 0 ? randomBytes(size, static_cast<uint32_t>(n))
                                     : textBytes(size, static_cast<uint32_t>(n)));
    }
    for (const Bytes& source : sources) {
        const Bytes packed = compressOneShot(QUORVIN_LZARI, source);
        ASSERT_EQ(expandOneShot(QUORVIN_LZARI, packed, source.size() + 64).bytes, source);
        for (std::size_t cut = 1; cut <= 8 && cut < packed.size(); ++cut) {
            const Bytes part(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(cut));
            const Expanded e = expandOneShot(QUORVIN_LZARI, part, source.size() + 64);
            if (e.status != QUORVIN_TRUNCATED) {
                ASSERT_EQ(e.status, QUORVIN_OK) << source.size() << " " << cut;
                ASSERT_EQ(e.bytes, source) << source.size() << " " << cut;
            }
        }
    }
    std::mt19937 random(5);
    for (int i = 0; i < 400; ++i) {
        Bytes damaged = compressOneShot(QUORVIN_LZARI, textBytes(20 + random() % 400, random()));
        damaged[4 + random() % (damaged.size() - 4)] ^= static_cast<uint8_t>(1u << (random() % 8));
        const Expanded alone = expandOneShot(QUORVIN_LZARI, damaged, 1 << 16);
        for (uint8_t next : {0x00, 0x5A, 0xFF}) {
            Bytes followed = damaged;
            followed.push_back(next);
            const Expanded e = expandOneShot(QUORVIN_LZARI, followed, 1 << 16);
            if (alone.status == QUORVIN_OK || alone.status == QUORVIN_TRAILING_DATA) {
                EXPECT_EQ(e.status, QUORVIN_TRAILING_DATA) << i;
                EXPECT_EQ(e.bytes, alone.bytes) << i;
            } else if (e.status == QUORVIN_OK || e.status == QUORVIN_TRAILING_DATA) {
                // Cut short alone: with a byte more the stream may be whole.
                EXPECT_EQ(alone.status, QUORVIN_TRUNCATED) << i;
            }
        }
    }
}

// What the LZW compressor never writes is refused; the file library
// expands it as its format says (a first code taken as its low byte).
TEST(Api, LzwRefusesWhatItsCompressorNeverWrites)
{
    const struct {
        const char* name;
        const char* hex;
        quorvin_status status;
    } cases[] = {
        {"one literal", "20 C0 40 00 00", QUORVIN_OK},
        {"a first code that is no byte", "96 40 40 00 00", QUORVIN_CORRUPT},
        {"a reset code as the first code", "80 40 40 00 00", QUORVIN_CORRUPT},
        {"a reset code before the table is full", "20 C0 08 50 10 00 00", QUORVIN_CORRUPT},
        {"a code above the next one", "20 C1 00 40 00 00", QUORVIN_CORRUPT},
        {"a trailer bit set", "20 C0 40 00 01", QUORVIN_CORRUPT},
        {"a trailer cut short", "20 C0 40 00", QUORVIN_TRUNCATED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Expanded e = expandOneShot(QUORVIN_LZW, fromHex(c.hex), 100);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(stream(QUORVIN_LZW, false, fromHex(c.hex), [] { return 1; }).status,
                  c.status == QUORVIN_OK ? QUORVIN_STREAM_END : c.status);
        if (c.status == QUORVIN_TRUNCATED) {
            EXPECT_EQ(e.bytes, bytesOf("A"));
        }
    }
    EXPECT_EQ(toHex(fileLibraryOutput(QUORVIN_LZW, fromHex("96 40 40 00 00"), 2)), "2C");
    // Noise resets the table at every first check after it is full.
    const Bytes noise = randomBytes(200000, 9);
    EXPECT_EQ(expandOneShot(QUORVIN_LZW, compressOneShot(QUORVIN_LZW, noise), noise.size()).bytes, noise);
}

// Whole streams followed by one byte value, 0x00 or 0xFF, to the end are
// padding, in any split of the input; the run broken by another byte is
// trailing data.
TEST(Api, PaddingAfterTheStreamsIsToldApart)
{
    const Bytes text = textBytes(3000, 13);
    for (quorvin_method method : {QUORVIN_LZARI, QUORVIN_LZW}) {
        const Bytes packed = compressOneShot(method, text);
        for (const std::size_t length : {std::size_t{1}, std::size_t{4}, std::size_t{16}, std::size_t{4096}}) {
            for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
                for (const bool junk : {false, true}) {
                    Bytes input = packed;
                    input.insert(input.end(), length, fill);
                    if (junk) input.push_back('x');
                    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, input.size()}) {
                        SCOPED_TRACE(std::string(nameOf(method)) + " " + std::to_string(length) + " " +
                                     std::to_string(fill) + " " + std::to_string(junk) + " " + std::to_string(piece));
                        quorvin_decoder* decoder = quorvin_decoder_create(method);
                        quorvin_decoder_set_multistream(decoder, 1);
                        Bytes output(1 << 16);
                        quorvin_out_buffer out{output.data(), output.size(), 0};
                        quorvin_status status = QUORVIN_OK;
                        for (std::size_t given = 0; status == QUORVIN_OK;) {
                            const std::size_t count = std::min(piece, input.size() - given);
                            quorvin_in_buffer in{input.data() + given, count, 0};
                            const bool last = given + count == input.size();
                            status = quorvin_decode(decoder, &out, &in, last ? QUORVIN_FINISH : QUORVIN_CONTINUE);
                            given += in.pos;
                            if (last && status == QUORVIN_OK && in.pos == in.size) break;
                        }
                        EXPECT_EQ(status, QUORVIN_TRAILING_DATA);
                        EXPECT_EQ(quorvin_decoder_whole_output(decoder), text.size());
                        EXPECT_TRUE(std::equal(text.begin(), text.end(), output.begin()));
                        // Zeros broken by another byte are LZARI's empty streams.
                        if (!junk) {
                            EXPECT_EQ(quorvin_decoder_stream_size(decoder), packed.size());
                        }
                        uint64_t size = 1;
                        EXPECT_EQ(quorvin_decoder_padding(decoder, &size), junk ? -1 : fill);
                        EXPECT_EQ(size, junk ? 0 : length);
                        quorvin_decoder_free(decoder);
                    }
                }
            }
        }
    }
}

// An LZH stream has no end mark: followed by one byte value, 0x00 or
// 0xFF, its end is the shortest prefix that re-encodes to itself, which
// gives back the source also when the source ends in that byte value.
TEST(Api, LzhEndsByProofBeforePadding)
{
    std::mt19937 random(21);
    for (int i = 0; i < 120; ++i) {
        Bytes source = textBytes(1 + random() % 3000, random());
        const uint8_t fill = i % 2 == 0 ? 0x00 : 0xFF;
        if (i % 3 == 0) source.insert(source.end(), 1 + random() % 20, fill);
        Bytes input = compressOneShot(QUORVIN_LZH, source);
        const std::size_t streamSize = input.size();
        uint64_t end = 0;
        ASSERT_EQ(quorvin_stream_end(QUORVIN_LZH, input.data(), input.size(), &end), QUORVIN_OK);
        EXPECT_EQ(end, streamSize) << i;
        input.insert(input.end(), i % 4 < 2 ? 64 : 4096, fill);
        ASSERT_EQ(quorvin_stream_end(QUORVIN_LZH, input.data(), input.size(), &end), QUORVIN_OK);
        const Expanded e = expandOneShot(QUORVIN_LZH, input, source.size() * 2 + 100000);
        EXPECT_EQ(e.status, QUORVIN_TRAILING_DATA) << i;
        EXPECT_EQ(e.bytes, source) << i << " " << end << " of " << streamSize;
        const quorvin::Expansion cpp = quorvin::expand(Method::lzh, input);
        EXPECT_TRUE(cpp.trailing && cpp.data == source) << i;
    }
    // Data that is no stream the compressor writes expands whole, as before.
    for (const Bytes& raw : {Bytes(100, 0x00), joined({randomBytes(500, 3), Bytes(64, 0xFF)})}) {
        uint64_t end = 0;
        ASSERT_EQ(quorvin_stream_end(QUORVIN_LZH, raw.data(), raw.size(), &end), QUORVIN_OK);
        EXPECT_EQ(end, raw.size());
    }
    uint64_t end = 0;
    const Bytes lzw = joined({compressOneShot(QUORVIN_LZW, textBytes(100, 1)), Bytes(10, 0)});
    EXPECT_EQ(quorvin_stream_end(QUORVIN_LZW, lzw.data(), lzw.size(), &end), QUORVIN_OK);
    EXPECT_EQ(end, lzw.size());
}

TEST(Api, DamageIsReported)
{
    const Bytes input = textBytes(20000, 12);
    const Bytes lzw = compressOneShot(QUORVIN_LZW, input);
    EXPECT_EQ(expandOneShot(QUORVIN_LZW, Bytes(lzw.begin(), lzw.end() - 6), input.size()).status,
              QUORVIN_TRUNCATED);
    EXPECT_EQ(expandOneShot(QUORVIN_LZW, fromHex("30 FF FF FF FF"), 100).status, QUORVIN_CORRUPT);
    EXPECT_EQ(expandOneShot(QUORVIN_LZARI, fromHex("05 00"), 100).status, QUORVIN_TRUNCATED);
    // A truncated expansion keeps what it gave.
    const Expanded part = expandOneShot(QUORVIN_LZW, Bytes(lzw.begin(), lzw.begin() + 2000), input.size());
    ASSERT_GT(part.bytes.size(), 0u);
    EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), input.begin()));
}

// A finished input is decoded on its own bits: a header alone, of any
// length, gives nothing; a stream cut short gives no more than its bits
// can say; a header made shorter than the items is corrupt. The file
// library itself still expands to the header's length.
TEST(Api, LzariDecodesOnlyWhatTheInputHolds)
{
    for (const char* header : {"FF FF FF FF", "01 00 00 00", "00 00 00 80"}) {
        SCOPED_TRACE(header);
        const Expanded alone = expandOneShot(QUORVIN_LZARI, fromHex(header), 1 << 20);
        EXPECT_EQ(alone.status, QUORVIN_TRUNCATED);
        EXPECT_TRUE(alone.bytes.empty());
        const Expanded streamed = stream(QUORVIN_LZARI, false, fromHex(header), [] { return 1; });
        EXPECT_EQ(streamed.status, QUORVIN_TRUNCATED);
        EXPECT_TRUE(streamed.bytes.empty());
    }
    const Bytes repeats(1 << 20, 'x');
    const Bytes text = textBytes(1 << 20, 19);
    for (const Bytes* input : {&repeats, &text}) {
        const Bytes packed = compressOneShot(QUORVIN_LZARI, *input);
        for (std::size_t cut : {std::size_t{5}, std::size_t{6}, packed.size() / 2}) {
            const Expanded part = expandOneShot(QUORVIN_LZARI, Bytes(packed.begin(), packed.begin() + cut), input->size());
            EXPECT_EQ(part.status, QUORVIN_TRUNCATED) << cut;
            // Each byte says at most a few hundred decisions of at most 60
            // bytes each.
            EXPECT_LT(part.bytes.size(), 4096 + 60 * 1024 * cut) << cut;
            EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), input->begin())) << cut;
        }
    }
    // One literal, then matches of 60: no item ends at byte 1000. The
    // compressor never writes a match past the header's length.
    Bytes shorter = compressOneShot(QUORVIN_LZARI, repeats);
    std::copy_n(fromHex("E8 03 00 00").begin(), 4, shorter.begin());
    const Expanded corrupt = expandOneShot(QUORVIN_LZARI, shorter, repeats.size());
    EXPECT_EQ(corrupt.status, QUORVIN_CORRUPT);
    EXPECT_LE(corrupt.bytes.size(), 1000u);
    EXPECT_EQ(fileLibraryOutput(QUORVIN_LZARI, fromHex("05 00 00 00"), 2).size(), 5u);
}

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A joined thread leaves /proc/self/task a moment after the join returns,
// and later still under load or an emulator: the count is taken once it
// has held for 50 ms.
std::size_t settledThreadsOfThisProcess()
{
    using namespace std::chrono_literals;
    std::size_t count = threadsOfThisProcess();
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    for (int held = 0; held < 50 && std::chrono::steady_clock::now() < giveUp;) {
        std::this_thread::sleep_for(1ms);
        const std::size_t now = threadsOfThisProcess();
        held = now == count ? held + 1 : 0;
        count = now;
    }
    return count;
}

// An encoder with workers runs, beside them and the calling thread, the
// coding threads its method's info names less the calling one.
TEST(Api, CodingThreadsRunBesideTheWorkers)
{
    constexpr unsigned kWorkers = 3;
    const Bytes input = textBytes(1 << 20, 20);
    // A thread sanitizer starts a thread of its own with the process's
    // first one: that one comes before the count.
    std::thread([] {}).join();
    for (quorvin_method method : {QUORVIN_LZH, QUORVIN_LZARI}) {
        SCOPED_TRACE(quorvin_method_name(method));
        struct Seen {
            std::size_t before;
            std::size_t most = 0;
        } seen{settledThreadsOfThisProcess()};
        quorvin_encoder* e = quorvin_encoder_create(method);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(quorvin_encoder_set_threads(e, kWorkers), QUORVIN_OK);
        ASSERT_EQ(quorvin_encoder_set_pledged_size(e, input.size()), QUORVIN_OK);
        quorvin_encoder_set_progress(
            e,
            [](void* opaque, uint64_t, uint64_t) {
                auto& s = *static_cast<Seen*>(opaque);
                const std::size_t now = threadsOfThisProcess();
                if (now > s.before) s.most = std::max(s.most, now - s.before);
            },
            &seen);
        Bytes out(quorvin_compress_bound(method, input.size()));
        quorvin_in_buffer in{input.data(), input.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        EXPECT_EQ(quorvin_encode(e, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        quorvin_encoder_free(e);
        EXPECT_EQ(seen.most, kWorkers + quorvin_method_info_get(method)->coding_threads - 1);
    }
}

#if defined(__linux__)
// The cores of the calling thread's CPU affinity, which the threads
// setting 0 and the command's -T 0 take.
TEST(Api, AvailableCoresAreThoseOfTheAffinity)
{
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(quorvin_available_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(quorvin_available_cores(), 1u);
    sched_setaffinity(0, sizeof all, &all);
}
#endif

TEST(Api, BoundHoldsAndIsReachedByLzhLiterals)
{
    // No three bytes repeat in this input, so LZH codes only literals.
    Bytes distinct;
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) distinct.insert(distinct.end(), {uint8_t(a), uint8_t(b), uint8_t(255 - a)});
    EXPECT_EQ(compressOneShot(QUORVIN_LZH, distinct).size(), quorvin_compress_bound(QUORVIN_LZH, distinct.size()));
    for (quorvin_method method : allMethods()) {
        for (const Bytes& input : {Bytes{}, randomBytes(1, 1), randomBytes(100000, 13), distinct}) {
            EXPECT_LE(compressOneShot(method, input).size(), quorvin_compress_bound(method, input.size()));
        }
    }
    EXPECT_EQ(quorvin_compress_bound(notAMethod(), 10), 0u);
}

TEST(Api, SmallDestinationGetsAStatusAndNoWriteBeyondIt)
{
    const Bytes input = textBytes(10000, 14);
    for (quorvin_method method : allMethods()) {
        SCOPED_TRACE(nameOf(method));
        const Bytes packed = compressOneShot(method, input);
        Bytes dst(packed.size() + 8, 0xA5);
        std::size_t size = 0;
        EXPECT_EQ(quorvin_compress(method, input.data(), input.size(), dst.data(), packed.size() - 1, &size),
                  QUORVIN_DST_TOO_SMALL);
        EXPECT_TRUE(std::all_of(dst.begin() + static_cast<std::ptrdiff_t>(packed.size() - 1), dst.end(),
                                [](uint8_t b) { return b == 0xA5; }));
        EXPECT_EQ(expandOneShot(method, packed, input.size() - 1).status, QUORVIN_DST_TOO_SMALL);
    }
}

TEST(Api, ArgumentsAndPledgesAreChecked)
{
    std::size_t size = 0;
    uint8_t byte = 0;
    EXPECT_EQ(quorvin_compress(static_cast<quorvin_method>(0), &byte, 1, &byte, 1, &size), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_compress(QUORVIN_LZH, nullptr, 5, &byte, 1, &size), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_encoder_create(notAMethod()), nullptr);
    for (quorvin_method method : allMethods()) {
        quorvin_encoder* encoder = quorvin_encoder_create(method);
        ASSERT_EQ(quorvin_encoder_set_pledged_size(encoder, 10), QUORVIN_OK);
        const Bytes input = textBytes(12, 15);
        Bytes out(100);
        quorvin_in_buffer in{input.data(), input.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_LENGTH_MISMATCH);
        EXPECT_EQ(quorvin_encoder_reset(encoder), QUORVIN_OK);
        in = {input.data(), input.size(), 0};
        o = {out.data(), out.size(), 0};
        EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)), compressOneShot(method, input));
        quorvin_encoder_free(encoder);
    }
    quorvin_encoder* lzari = quorvin_encoder_create(QUORVIN_LZARI);
    EXPECT_EQ(quorvin_encoder_set_pledged_size(lzari, uint64_t{1} << 32), QUORVIN_INPUT_TOO_LARGE);
    quorvin_encoder_free(lzari);
    uint64_t announced = 0;
    EXPECT_EQ(quorvin_lzari_expanded_size(fromHex("10 27 00 00 FF").data(), 5, &announced), QUORVIN_OK);
    EXPECT_EQ(announced, 10000u);
    EXPECT_STREQ(quorvin_status_string(QUORVIN_CORRUPT), "corrupt input");
    EXPECT_EQ(quorvin_method_from_name("LzArI"), QUORVIN_LZARI);
}

// The table of methods: every row found by its name, its suffix and its
// value; values outside the enumeration, negative ones too, are none.
TEST(Api, MethodTableAnswersForEveryMethod)
{
    ASSERT_EQ(quorvin_method_count(), allMethods().size());
    EXPECT_EQ(quorvin_method_info_at(quorvin_method_count()), nullptr);
    for (std::size_t i = 0; i < quorvin_method_count(); ++i) {
        const quorvin_method_info* info = quorvin_method_info_at(i);
        ASSERT_NE(info, nullptr);
        SCOPED_TRACE(info->name);
        EXPECT_EQ(info, quorvin_method_info_get(info->method));
        EXPECT_EQ(quorvin_method_from_name(info->name), info->method);
        EXPECT_STREQ(quorvin_method_name(info->method), info->name);
        EXPECT_EQ(quorvin_method_from_suffix((std::string("dir.x/a") + info->suffix).c_str()), info->method);
        EXPECT_EQ(quorvin_method_from_suffix(info->suffix), 0);
        // The header's length: a stream of a header and one more byte
        // announces its length, one byte short of the header is truncated.
        const Bytes stream = compressOneShot(info->method, textBytes(300, 5));
        uint64_t announced = 0;
        const quorvin_status status =
            quorvin_expanded_size(info->method, stream.data(), info->header_size + 1, &announced);
        if (info->header_size == 0) {
            EXPECT_EQ(status, QUORVIN_INVALID_ARGUMENT);
        } else {
            EXPECT_EQ(status, QUORVIN_OK);
            EXPECT_EQ(announced, 300u);
            EXPECT_EQ(quorvin_expanded_size(info->method, stream.data(), info->header_size - 1, &announced),
                      QUORVIN_TRUNCATED);
        }
        EXPECT_EQ(info->needs_length != 0, info->header_size != 0);
        EXPECT_EQ(quorvin_method_from_suffix((std::string("dir/") + info->suffix).c_str()), 0);
        // Only a format that marks its end can tell truncation.
        if ((info->detects & QUORVIN_DETECTS_TRUNCATION) != 0) {
            EXPECT_NE(info->detects & QUORVIN_DETECTS_END, 0u);
        }
    }
    EXPECT_EQ(quorvin_method_info_get(QUORVIN_LZARI)->max_input, 0xFFFFFFFFu);
    EXPECT_EQ(quorvin_method_info_get(QUORVIN_LZH)->detects, 0u);
    for (int value : {0, int{notAMethod()}, -1, -2147483647 - 1, 2147483647}) {
        const auto method = static_cast<quorvin_method>(value);
        EXPECT_EQ(quorvin_method_info_get(method), nullptr) << value;
        EXPECT_EQ(quorvin_method_name(method), nullptr) << value;
        EXPECT_EQ(quorvin_encoder_create(method), nullptr) << value;
        EXPECT_EQ(quorvin_decoder_create(method), nullptr) << value;
        EXPECT_EQ(quorvin_compress_bound(method, 1), 0u) << value;
    }
    EXPECT_EQ(quorvin_method_from_name("lz"), 0);
    EXPECT_EQ(quorvin_method_from_name(nullptr), 0);
    EXPECT_EQ(quorvin_method_from_suffix("a.QLZW"), 0);
    if constexpr (sizeof(std::size_t) > 4) {
        const auto large = static_cast<std::size_t>(uint64_t{1} << 32);
        EXPECT_EQ(quorvin_compress_bound(QUORVIN_LZARI, large), 0u);
        EXPECT_GT(quorvin_compress_bound(QUORVIN_LZARI, large - 1), large);
        EXPECT_GT(quorvin_compress_bound(QUORVIN_LZW, large), large);
    }
}

// A reset context starts as a new one: what an earlier stream left in its
// ring takes no part in the next. The short input's end reads ring bytes
// that only a fresh context has as zeros (and the first input leaves bytes
// there that it would match), and so does the LZH stream that begins with
// a match at ring position 4090.
TEST(Api, AResetContextStartsAsANewOne)
{
    const Bytes noise = bytesOf("bb aa aaa   ");
    Bytes first = textBytes(20000, 18);
    for (int i = 0; i < 500; ++i) first.insert(first.end(), noise.begin(), noise.end() - i % 3);
    const Bytes lzhAtTheRingsEnd = fromHex("00 FA FF");
    for (quorvin_method method : allMethods()) {
        SCOPED_TRACE(nameOf(method));
        quorvin_encoder* encoder = quorvin_encoder_create(method);
        quorvin_decoder* decoder = quorvin_decoder_create(method);
        Bytes out(1 << 20);
        for (const Bytes* input : {static_cast<const Bytes*>(&first), &noise}) {
            ASSERT_EQ(quorvin_encoder_reset(encoder), QUORVIN_OK);
            quorvin_in_buffer in{input->data(), input->size(), 0};
            quorvin_out_buffer o{out.data(), out.size(), 0};
            ASSERT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)),
                      compressOneShot(method, *input));
        }
        for (const Bytes* input : {static_cast<const Bytes*>(&first), &noise}) {
            const Bytes packed = method == QUORVIN_LZH && input == &noise ? lzhAtTheRingsEnd
                                                                           : compressOneShot(method, *input);
            ASSERT_EQ(quorvin_decoder_reset(decoder), QUORVIN_OK);
            quorvin_in_buffer in{packed.data(), packed.size(), 0};
            quorvin_out_buffer o{out.data(), out.size(), 0};
            quorvin_decode(decoder, &o, &in, QUORVIN_FINISH);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)),
                      expandOneShot(method, packed, out.size()).bytes);
        }
        quorvin_encoder_free(encoder);
        quorvin_decoder_free(decoder);
    }
    // Nor the strings of an LZW stream left unfinished after its table
    // filled and started again (random bytes make it start again).
    const Bytes random = randomBytes(100000, 3);
    quorvin_encoder* encoder = quorvin_encoder_create(QUORVIN_LZW);
    Bytes out(1 << 20);
    quorvin_in_buffer in{random.data(), random.size(), 0};
    quorvin_out_buffer o{out.data(), out.size(), 0};
    ASSERT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_CONTINUE), QUORVIN_OK);
    ASSERT_EQ(quorvin_encoder_reset(encoder), QUORVIN_OK);
    in = {first.data(), first.size(), 0};
    o = {out.data(), out.size(), 0};
    ASSERT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)),
              compressOneShot(QUORVIN_LZW, first));
    quorvin_encoder_free(encoder);
}

// Progress comes at most once every 64 KiB of input, with growing totals.
TEST(Api, ProgressIsReportedEvery64KiB)
{
    struct Report {
        uint64_t in;
        uint64_t out;
    };
    std::vector<Report> reports;
    const auto record = [](void* opaque, uint64_t in, uint64_t out) {
        static_cast<std::vector<Report>*>(opaque)->push_back({in, out});
    };
    const Bytes input = textBytes(1 << 20, 17);
    quorvin_encoder* encoder = quorvin_encoder_create(QUORVIN_LZW);
    ASSERT_EQ(quorvin_encoder_set_progress(encoder, record, &reports), QUORVIN_OK);
    Bytes packed(quorvin_compress_bound(QUORVIN_LZW, input.size()));
    quorvin_in_buffer in{input.data(), input.size(), 0};
    quorvin_out_buffer out{packed.data(), packed.size(), 0};
    ASSERT_EQ(quorvin_encode(encoder, &out, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
    quorvin_encoder_free(encoder);
    ASSERT_GE(reports.size(), 8u);
    EXPECT_LE(reports.size(), input.size() / 65536);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].in - reports[i - 1].in, 65536u);
        EXPECT_GE(reports[i].out, reports[i - 1].out);
    }
    EXPECT_LE(reports.back().in, input.size());
}

// quorvin::expand() takes memory as its output grows: a short stream that
// 64 MiB of zeros follow (padding) adds no more than their reading does.
TEST(Api, CppExpandTakesMemoryAsTheOutputGrows)
{
    Bytes input = compressOneShot(QUORVIN_LZW, bytesOf("sixteen bytes..."));
    input.resize(input.size() + (std::size_t{64} << 20), 0);
    const ProcessResult r = runInChild([&] {
        struct rusage before {
        }, after{};
        getrusage(RUSAGE_SELF, &before);
        const quorvin::Expansion e = quorvin::expand(Method::lzw, input);
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss in KiB: the input read, and far less than four times it.
        const long grown = after.ru_maxrss - before.ru_maxrss;
        _exit(e.trailing && e.data.size() == 16 && grown < (96 << 10) ? 0 : 1);
    });
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Api, CppWrappersRoundTripAndThrow)
{
    const Bytes input = textBytes(30000, 16);
    for (Method method : {Method::lzh, Method::lzari, Method::lzw}) {
        const std::vector<uint8_t> packed = quorvin::compress(method, input);
        const Expansion back = quorvin::expand(method, packed);
        EXPECT_EQ(back.data, input);
        EXPECT_FALSE(back.trailing);
    }
    EXPECT_THROW(quorvin::expand(Method::lzw, fromHex("30 FF FF FF FF")), quorvin::Error);
    // A limit on the output, and what came before a failure.
    const std::vector<uint8_t> packed = quorvin::compress(Method::lzw, input);
    for (std::size_t limit : {std::size_t{0}, std::size_t{100}, input.size() - 1}) {
        try {
            quorvin::expand(Method::lzw, packed, limit);
            ADD_FAILURE() << "no limit " << limit;
        } catch (const quorvin::Error& error) {
            EXPECT_EQ(error.status(), QUORVIN_DST_TOO_SMALL);
            EXPECT_EQ(error.output(), Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(limit)));
        }
    }
    EXPECT_EQ(quorvin::expand(Method::lzw, packed, input.size()).data, input);
    try {
        quorvin::expand(Method::lzw, std::span(packed).first(packed.size() / 2));
        ADD_FAILURE() << "a cut stream expanded";
    } catch (const quorvin::Error& error) {
        EXPECT_EQ(error.status(), QUORVIN_TRUNCATED);
        ASSERT_GT(error.output().size(), 1000u);
        EXPECT_TRUE(std::equal(error.output().begin(), error.output().end(), input.begin()));
    }
    // Concatenated streams, and bytes after them that are none.
    Bytes twice = packed;
    twice.insert(twice.end(), packed.begin(), packed.end());
    const Expansion both = quorvin::expand(Method::lzw, twice);
    EXPECT_EQ(both.data.size(), 2 * input.size());
    EXPECT_FALSE(both.trailing);
    twice.insert(twice.end(), {1, 2, 3});
    const Expansion followed = quorvin::expand(Method::lzw, twice);
    EXPECT_EQ(followed.data.size(), 2 * input.size());
    EXPECT_TRUE(followed.trailing);
}

// Contexts share nothing: eight threads compressing and expanding with
// mixed methods get what one thread gets.
TEST(ApiThreads, ContextsOnManyThreadsGiveTheSingleThreadedBytes)
{
    const std::vector<Bytes> inputs = sampleInputs();
    struct Job {
        quorvin_method method;
        const Bytes* input;
        Bytes packed;
    };
    std::vector<Job> jobs;
    for (quorvin_method method : allMethods())
        for (const Bytes& input : inputs) jobs.push_back({method, &input, compressOneShot(method, input)});
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const Job& job = jobs[(i + static_cast<std::size_t>(t)) % jobs.size()];
                if ((i + static_cast<std::size_t>(t)) % 2 == 0) {
                    if (compressOneShot(job.method, *job.input) != job.packed) ++failures;
                } else {
                    const Expanded e = expandOneShot(job.method, job.packed, job.input->size());
                    if (e.status != QUORVIN_OK || e.bytes != *job.input) ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quorvin::test
