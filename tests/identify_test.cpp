// SPDX-License-Identifier: MIT
// Identification: each method's files named with their method on whole-file
// evidence, raw and damaged data unknown, larger files judged on their
// start and to their streams' ends, and the same answer for any cut of the
// file into pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"
#include "table_methods.h"
#include "test_support.h"

namespace quorvin::test {
namespace {

// 262144 bytes. Files longer than this are expected to be judged on their start, and on their
// stream's end where the method allows it, instead of on a whole re-encoding.
constexpr std::size_t kReencodedStart = std::size_t{256} << 10;

Bytes compressed(quorvin_method method, const Bytes& input)
{
    return compress(static_cast<Method>(method), input);
}

// The bytes may be fewer than fileSize, which is how a test hands over just the start of a file,
// and fileSize may be QUORVIN_SIZE_UNKNOWN. More bytes than fileSize are refused, which would fail
// the status check here.
quorvin_identification identified(const Bytes& file, uint64_t fileSize)
{
    quorvin_identification result;
    EXPECT_EQ(quorvin_identify(file.data(), file.size(), fileSize, &result), QUORVIN_OK);
    // Ties the two fields together for each answer fetched here: method 0 must come with no
    // evidence, and a named method must come with some.
    EXPECT_EQ(result.method == 0, result.evidence == QUORVIN_EVIDENCE_NONE) << result.text;
    return result;
}

quorvin_identification identified(const Bytes& file)
{
    return identified(file, file.size());
}

// Through an identifier, in pieces of the sizes given in turn; stops
// early when the identifier has settled.
quorvin_identification identifiedInPieces(const Bytes& file, std::initializer_list<std::size_t> sizes,
                                          bool& settledEarly)
{
    quorvin_identifier* id = quorvin_identifier_create();
    EXPECT_NE(id, nullptr);
    // The size has to be set before the first update, since an identifier that has already taken
    // bytes refuses it.
    EXPECT_EQ(quorvin_identifier_set_file_size(id, file.size()), QUORVIN_OK);
    std::size_t at = 0;
    settledEarly = false;
    // The last size repeats until the file is used up: {3, 1000} cuts 2500 bytes into 3, 1000,
    // 1000 and 497. The list must therefore not be empty, and its last size must not be 0, or the
    // loop would never advance.
    for (auto size = sizes.begin(); at < file.size();) {
        const std::size_t count = std::min(*size, file.size() - at);
        const quorvin_status status = quorvin_identifier_update(id, file.data() + at, count);
        at += count;
        if (size + 1 != sizes.end()) ++size;
        if (status == QUORVIN_STREAM_END) {
            // Settling on the piece that completes the file does not count as early; bytes must be
            // left over.
            settledEarly = at < file.size();
            break;
        }
    }
    quorvin_identification result;
    // finish is called after an early stop too, so the answer is then drawn from the pieces given
    // so far.
    EXPECT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_OK);
    quorvin_identifier_free(id);
    return result;
}

// Builds the exact sentence for a file that re-encodes completely. For "abc" under LZARI, 3 bytes
// in and 8 out, it reads "LZARI header 3 for 8 bytes, stream ends at the file's end, re-encodes to
// the same bytes".
std::string expectedText(quorvin_method method, const Bytes& input, const Bytes& file)
{
    const std::string n = std::to_string(file.size());
    switch (method) {
        case QUORVIN_LZW:
            return "LZW stream ends with its end code and trailer at byte " + n + " of " + n +
                   ", re-encodes to the same bytes";
        case QUORVIN_LZARI:
            return "LZARI header " + std::to_string(input.size()) + " for " + n +
                   " bytes, stream ends at the file's end, re-encodes to the same bytes";
        default:
            return "LZH expansion of " + std::to_string(input.size()) + " bytes re-encodes to the same " + n + " bytes";
    }
}

Bytes run(std::size_t count, uint8_t value)
{
    // The parentheses matter: braces would make a list of the two values instead of count copies
    // of one.
    return Bytes(count, value);
}

TEST(Identify, NamesEachMethodsFilesWithTheWholeFileAsEvidence)
{
    const Bytes inputs[] = {bytesOf("abc"),       textBytes(70, 1), textBytes(5000, 2),
                            randomBytes(3000, 3), run(20000, 'a'),  textBytes(60000, 4)};
    for (quorvin_method method : identifiedMethods()) {
        for (const Bytes& input : inputs) {
            const Bytes file = compressed(method, input);
            const quorvin_identification result = identified(file);
            SCOPED_TRACE(std::string(quorvin_method_name(method)) + " of " + std::to_string(input.size()));
            EXPECT_EQ(result.method, method) << result.text;
            EXPECT_EQ(result.evidence, QUORVIN_EVIDENCE_REENCODED);
            EXPECT_EQ(result.expanded_size, input.size());
            EXPECT_EQ(result.file_size, file.size());
            EXPECT_EQ(std::string(result.text), expectedText(method, input, file));
        }
    }
}

// An LZW or LZARI stream followed by one byte value, 0x00 or 0xFF, to the
// end is named, the padding in its evidence, in any cut into pieces;
// padding broken by another byte is not.
TEST(Identify, StreamsFollowedByPaddingAreNamed)
{
    const Bytes text = textBytes(300000, 9);
    for (quorvin_method method : {QUORVIN_LZARI, QUORVIN_LZW}) {
        const Bytes stream = compressed(method, Bytes(text.begin(), text.begin() + 5000));
        const Bytes large = compressed(method, text);
        // Short streams: LZARI's header of a small length, LZW's stream of
        // 0xFF that an LZH stream with padding also reads as.
        const Bytes shortText = compressed(method, Bytes(text.begin(), text.begin() + 100));
        const Bytes ones = compressed(method, Bytes{0xFF});
        for (const Bytes* packed : {&stream, &large, &shortText, &ones}) {
            for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
                Bytes file = *packed;
                file.insert(file.end(), 4096, fill);
                SCOPED_TRACE(std::string(quorvin_method_name(method)) + " " + std::to_string(packed->size()) + " " +
                             std::to_string(fill));
                const quorvin_identification found = identified(file);
                EXPECT_EQ(found.method, method) << found.text;
                EXPECT_EQ(found.evidence, QUORVIN_EVIDENCE_REENCODED) << found.text;
                const std::string at = "at byte " + std::to_string(packed->size());
                EXPECT_NE(std::strstr(found.text, at.c_str()), nullptr) << found.text;
                EXPECT_NE(
                    std::strstr(found.text, fill == 0 ? ", then 4096 bytes of 0x00" : ", then 4096 bytes of 0xFF"),
                    nullptr)
                    << found.text;
                bool early = false;
                EXPECT_EQ(std::string(identifiedInPieces(file, {1000, 7}, early).text), found.text);
                file.push_back('x');
                EXPECT_EQ(identified(file).method, 0);
            }
        }
    }
}

// An LZH stream has no end mark: one that padding follows ends where its
// own bytes re-encode to themselves, small and large.
TEST(Identify, NamesAnLzhStreamThatPaddingFollows)
{
    for (const Bytes& input : {textBytes(30, 3), textBytes(5000, 4), randomBytes(3000, 5)}) {
        const Bytes stream = compressed(QUORVIN_LZH, input);
        for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
            Bytes file = stream;
            file.insert(file.end(), 4096, fill);
            SCOPED_TRACE(std::to_string(input.size()) + " " + std::to_string(fill));
            const quorvin_identification found = identified(file);
            EXPECT_EQ(found.method, QUORVIN_LZH) << found.text;
            EXPECT_EQ(found.evidence, QUORVIN_EVIDENCE_REENCODED) << found.text;
            EXPECT_EQ(found.expanded_size, input.size());
            const std::string end = "LZH stream ends at byte " + std::to_string(stream.size()) + " of " +
                                    std::to_string(file.size()) + ", then 4096 bytes of 0x" + (fill == 0 ? "00" : "FF");
            EXPECT_EQ(std::string(found.text).rfind(end, 0), 0u) << found.text;
            bool early = false;
            EXPECT_STREQ(identifiedInPieces(file, {1000, 7}, early).text, found.text);
        }
    }
}

// LZH streams of every size around the least stream that the start test
// rules out (32 bytes) are named, alone and before padding: the test is
// asked only where it cannot rule such a stream out.
TEST(Identify, NamesShortLzhStreamsAroundTheStartTestsLeast)
{
    for (std::size_t size = 20; size <= 90; ++size) {
        for (const Bytes& input : {textBytes(size, 6), randomBytes(size / 2, 6)}) {
            const Bytes stream = compressed(QUORVIN_LZH, input);
            Bytes padded = stream;
            padded.insert(padded.end(), 100, 0xFF);
            const Bytes* files[] = {&stream, &padded};
            for (const Bytes* file : files) {
                const quorvin_identification found = identified(*file);
                EXPECT_EQ(found.method, QUORVIN_LZH) << stream.size() << " of " << file->size() << ": " << found.text;
            }
        }
    }
}

// quorvin_identify keeps each thread's identifier for its next call: what
// a call leaves in it changes no later answer.
TEST(Identify, AnswersAlikeAfterOtherFilesOnTheSameThread)
{
    const Bytes files[] = {compressed(QUORVIN_LZARI, textBytes(3000, 5)), compressed(QUORVIN_LZW, textBytes(3000, 5)),
                           compressed(QUORVIN_LZH, textBytes(3000, 5)), textBytes(3000, 5), randomBytes(70000, 7)};
    for (const Bytes& file : files) {
        std::string fresh;
        std::thread([&] { fresh = identified(file).text; }).join();
        for (const Bytes& other : files) identified(other);
        EXPECT_EQ(identified(file).text, fresh);
    }
}

TEST(Identify, RawAndDamagedDataIsUnknown)
{
    const Bytes text = textBytes(5000, 7);
    const Bytes lzw = compressed(QUORVIN_LZW, text);
    const Bytes lzari = compressed(QUORVIN_LZARI, text);
    Bytes lzwLonger = lzw;
    lzwLonger.push_back(0x2A);
    Bytes lzariFlipped = lzari;
    lzariFlipped[lzari.size() / 2] ^= 0x10;
    const Bytes ffHeader = run(4096, 0xFF);
    const struct {
        const char* name;
        Bytes file;
        const char* reason;  // a part of the text
    } cases[] = {
        {"empty", {}, "empty file"},
        {"text", text, "LZH starts as no stream of 32 bytes or more does"},
        {"noise", randomBytes(100000, 8), "LZW impossible code"},
        {"zeros", run(70000, 0), "LZH re-encodes differently"},
        {"0xFF bytes under an LZARI header of 4 GiB", ffHeader, "LZARI header 4294967295 does not fit"},
        {"gzip output", fromHex("1F 8B 08 00 00 00 00 00 00 03 4B 4C 4A 06 00 C2 41 24 35 03 00 00 00"),
         "LZH re-encodes differently"},
        {"the empty LZARI stream", fromHex("00 00 00 00"), "LZARI stream of no bytes"},
        {"the empty LZW stream", fromHex("80 80 00 00"), "LZW stream of no bytes"},
        {"LZW cut short", Bytes(lzw.begin(), lzw.end() - 10), "LZW stream cut short"},
        {"LZW without its last trailer byte", Bytes(lzw.begin(), lzw.end() - 1), "LZW stream cut short"},
        {"LZW and a byte more", lzwLonger, "before the file's end"},
        {"LZARI cut short", Bytes(lzari.begin(), lzari.end() - 3), "LZARI"},
        {"LZARI with a bit changed", lzariFlipped, "LZARI re-encodes differently"},
        {"LZH with a match into the ring's unwritten places", fromHex("01 61 FA F0"), "LZH re-encodes differently"},
    };
    for (const auto& c : cases) {
        const quorvin_identification result = identified(c.file);
        EXPECT_EQ(result.method, 0) << c.name << ": " << result.text;
        EXPECT_NE(std::strstr(result.text, c.reason), nullptr) << c.name << ": " << result.text;
    }
}

// A file library that wrote another file before in the same process may
// pick other matches for the last bytes of a file: an LZH re-encoding that
// differs there only still names LZH, on the start's evidence; one that
// differs sooner does not.
TEST(Identify, ToleratesADifferenceInTheLastBytesOfAnLzhFile)
{
    const Bytes file = compressed(QUORVIN_LZH, textBytes(5000, 7));
    Bytes longer = file;
    longer.push_back(0x2A);
    const quorvin_identification result = identified(longer);
    EXPECT_EQ(result.method, QUORVIN_LZH) << result.text;
    EXPECT_EQ(result.evidence, QUORVIN_EVIDENCE_START);
    EXPECT_EQ(std::string(result.text), "LZH expansion of 5000 bytes re-encodes to the same bytes up to byte " +
                                            std::to_string(file.size()) + " of " + std::to_string(longer.size()));
    const Bytes tiny = compressed(QUORVIN_LZH, textBytes(200, 7));
    Bytes tinyLonger = tiny;
    tinyLonger.push_back(0x2A);
    EXPECT_EQ(identified(tinyLonger).method, 0);
}

// An LZARI decoder reads 1 bits past the end of its input, and 0xFF bytes
// expand as much: identification bounds the expansion it waits for,
// whatever the header says. Here the start of a stream re-encodes under a
// header of 4 GiB, and 0xFF bytes follow it.
TEST(Identify, BoundsTheExpansionOfAnLzariHeaderTheInputCannotReach)
{
    // Random bytes hardly compress, so 327680 of them give a stream that runs past the 262144-byte
    // start and lets that start re-encode correctly.
    Bytes file = compressed(QUORVIN_LZARI, randomBytes(kReencodedStart + 65536, 12));
    // Overwrites the four header bytes alone; the code stream behind them stays as the encoder
    // wrote it. The 2 MiB of 0xFF added next would keep a decoder producing output towards the
    // false length.
    std::fill(file.begin(), file.begin() + 4, 0xFF);
    file.insert(file.end(), std::size_t{2} << 20, 0xFF);
    // Without the file's size the header is checked only at the end.
    quorvin_identifier* id = quorvin_identifier_create();
    // Compared with GE because a status above QUORVIN_OK is acceptable here as well.
    ASSERT_GE(quorvin_identifier_update(id, file.data(), file.size()), QUORVIN_OK);
    quorvin_identification result;
    ASSERT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_OK);
    quorvin_identifier_free(id);
    EXPECT_EQ(result.method, 0) << result.text;
    EXPECT_NE(std::strstr(result.text, "LZARI expansion outgrows its input"), nullptr) << result.text;
    // The same bound without a valid start: 1 MiB of 0xFF whose header cannot be held against a
    // file size, as none is given.
    EXPECT_EQ(identified(run(1 << 20, 0xFF), QUORVIN_SIZE_UNKNOWN).method, 0);
}

TEST(Identify, JudgesALargerFileOnItsStartAndItsStreamsEnd)
{
    Bytes input = randomBytes(2 * kReencodedStart, 11);
    const Bytes text = textBytes(kReencodedStart, 11);
    input.insert(input.end(), text.begin(), text.end());
    for (quorvin_method method : identifiedMethods()) {
        SCOPED_TRACE(quorvin_method_name(method));
        const Bytes file = compressed(method, input);
        ASSERT_GT(file.size(), kReencodedStart + 65536);
        const quorvin_identification whole = identified(file);
        EXPECT_EQ(whole.method, method) << whole.text;
        EXPECT_EQ(whole.evidence, method == QUORVIN_LZH ? QUORVIN_EVIDENCE_START : QUORVIN_EVIDENCE_STREAM_END);

        // The start alone, with the size or without: the start's evidence.
        const Bytes start(file.begin(), file.begin() + kReencodedStart + 1000);
        for (uint64_t size : {uint64_t{file.size()}, QUORVIN_SIZE_UNKNOWN}) {
            const quorvin_identification first = identified(start, size);
            EXPECT_EQ(first.method, method) << first.text;
            EXPECT_EQ(first.evidence, QUORVIN_EVIDENCE_START);
        }

        // In pieces: the same answer; an LZH file is settled after its start.
        bool settledEarly = false;
        const quorvin_identification pieces = identifiedInPieces(file, {1, 7, 4093, 65536, 100000}, settledEarly);
        EXPECT_EQ(pieces.method, whole.method);
        EXPECT_STREQ(pieces.text, whole.text);
        EXPECT_EQ(settledEarly, method == QUORVIN_LZH);

        // Cut at the middle, the LZW and LZARI streams no longer end.
        const Bytes cut(file.begin(), file.begin() + file.size() / 2);
        const quorvin_identification shorter = identified(cut);
        EXPECT_EQ(shorter.method, method == QUORVIN_LZH ? method : 0) << shorter.text;
    }
}

// A stream of long runs expands to far more than it is: its re-encoding
// stops after the first 4 MiB of the expansion, well inside the file, and
// the stream is named on that start and its exact end.
TEST(Identify, BoundsTheReencodingOfALargeExpansion)
{
    for (const auto& [method, size] : {std::pair{QUORVIN_LZW, 16u << 20}, std::pair{QUORVIN_LZARI, 12u << 20}}) {
        SCOPED_TRACE(quorvin_method_name(method));
        const Bytes file = compressed(method, run(size, 0));
        ASSERT_LT(file.size(), kReencodedStart);
        const quorvin_identification found = identified(file);
        EXPECT_EQ(found.method, method) << found.text;
        EXPECT_EQ(found.evidence, QUORVIN_EVIDENCE_STREAM_END) << found.text;
        EXPECT_EQ(found.expanded_size, size);
        const char* agreed = std::strstr(found.text, "re-encodes to the same bytes up to byte ");
        ASSERT_NE(agreed, nullptr) << found.text;
        EXPECT_LT(std::stoull(agreed + std::strlen("re-encodes to the same bytes up to byte ")), file.size() / 2);
        bool early = false;
        EXPECT_STREQ(identifiedInPieces(file, {1, 7, 4093, 65536}, early).text, found.text);
    }
}

// The progress function is told as identification goes, also inside one
// piece of the file that expands a thousandfold; a non-zero return cancels
// until a reset, and a call on its own identifier is refused.
TEST(Identify, ReportsProgressThatCanCancel)
{
    const Bytes file = compressed(QUORVIN_LZW, run(16u << 20, 0));
    ASSERT_LT(file.size(), 65536u);
    struct Seen {
        quorvin_identifier* id;
        int stopAt;
        int calls;
        uint64_t size;
        quorvin_status inner;
    };
    const quorvin_identify_progress_fn progress = [](void* opaque, uint64_t, uint64_t size) {
        auto& seen = *static_cast<Seen*>(opaque);
        seen.size = size;
        seen.inner = quorvin_identifier_reset(seen.id);
        return ++seen.calls == seen.stopAt ? 1 : 0;
    };
    quorvin_identifier* id = quorvin_identifier_create();
    const auto identifyWith = [&](Seen& seen, quorvin_status finished) {
        ASSERT_EQ(quorvin_identifier_reset(id), QUORVIN_OK);
        ASSERT_EQ(quorvin_identifier_set_progress(id, progress, &seen), QUORVIN_OK);
        ASSERT_EQ(quorvin_identifier_set_file_size(id, file.size()), QUORVIN_OK);
        ASSERT_EQ(quorvin_identifier_update(id, file.data(), file.size()), QUORVIN_OK);
        quorvin_identification result;
        ASSERT_EQ(quorvin_identifier_finish(id, &result), finished);
        if (finished == QUORVIN_OK) {
            EXPECT_STREQ(result.text, identified(file).text);
        }
    };
    Seen whole{id, 0, 0, 0, QUORVIN_OK};
    identifyWith(whole, QUORVIN_OK);
    EXPECT_GE(whole.calls, 10);
    EXPECT_EQ(whole.size, file.size());
    EXPECT_EQ(whole.inner, QUORVIN_REENTERED);

    Seen canceled{id, 3, 0, 0, QUORVIN_OK};
    identifyWith(canceled, QUORVIN_CANCELED);
    EXPECT_EQ(canceled.calls, 3);
    quorvin_identification result;
    EXPECT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_CANCELED);
    EXPECT_EQ(quorvin_identifier_update(id, "a", 1), QUORVIN_CANCELED);
    identifyWith(whole, QUORVIN_OK);
    quorvin_identifier_free(id);

    // Freed from its progress function: the running call ends, freeing it.
    quorvin_identifier* freed = quorvin_identifier_create();
    const quorvin_identify_progress_fn freeing = [](void* opaque, uint64_t, uint64_t) {
        quorvin_identifier_free(static_cast<quorvin_identifier*>(opaque));
        return 0;
    };
    ASSERT_EQ(quorvin_identifier_set_progress(freed, freeing, freed), QUORVIN_OK);
    ASSERT_EQ(quorvin_identifier_update(freed, file.data(), file.size()), QUORVIN_OK);
    EXPECT_EQ(quorvin_identifier_finish(freed, &result), QUORVIN_REENTERED);
}

TEST(Identify, AnswersAlikeForAnyCutIntoPieces)
{
    // Two of the five are not compressed, so the text for unknown data has to be independent of
    // the cuts as well.
    const Bytes files[] = {compressed(QUORVIN_LZARI, textBytes(20000, 5)),
                           compressed(QUORVIN_LZW, randomBytes(9000, 6)), compressed(QUORVIN_LZH, textBytes(9000, 6)),
                           textBytes(9000, 6), randomBytes(70000, 7)};
    for (const Bytes& file : files) {
        const quorvin_identification whole = identified(file);
        // Single bytes; a cut inside the four-byte LZARI header; and cuts at 65535 and 65537, on
        // either side of 64 KiB, which the 70000-byte noise reaches.
        for (auto sizes : {std::initializer_list<std::size_t>{1}, {3, 1000}, {65535, 2}}) {
            bool settledEarly = false;
            const quorvin_identification pieces = identifiedInPieces(file, sizes, settledEarly);
            EXPECT_EQ(pieces.method, whole.method);
            EXPECT_STREQ(pieces.text, whole.text);
        }
    }
}

TEST(Identify, HasACppForm)
{
    const Bytes file = compressed(QUORVIN_LZARI, textBytes(3000, 9));
    const Identification whole = identify(file, file.size());
    // The C++ form has an empty optional where the C form has method 0, so it must be checked
    // before it is dereferenced.
    ASSERT_TRUE(whole.method.has_value());
    EXPECT_EQ(*whole.method, Method::lzari);
    EXPECT_EQ(whole.evidence, QUORVIN_EVIDENCE_REENCODED);
    Identifier identifier;
    identifier.setFileSize(file.size());
    // The two spans meet at byte 100 with no gap or overlap. first and subspan both need a file of
    // at least 100 bytes.
    EXPECT_FALSE(identifier.update(std::span<const uint8_t>(file).first(100)));
    EXPECT_FALSE(identifier.update(std::span<const uint8_t>(file).subspan(100)));
    EXPECT_EQ(identifier.finish().text, whole.text);
    EXPECT_FALSE(identify(textBytes(3000, 9), QUORVIN_SIZE_UNKNOWN).method.has_value());
}

TEST(Identify, RefusesInvalidArguments)
{
    quorvin_identification result;
    EXPECT_EQ(quorvin_identify(nullptr, 1, 1, &result), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_identify("a", 1, 1, nullptr), QUORVIN_INVALID_ARGUMENT);
    // Two bytes are given for a file said to hold one.
    EXPECT_EQ(quorvin_identify("ab", 2, 1, &result), QUORVIN_INVALID_ARGUMENT);
    quorvin_identifier* id = quorvin_identifier_create();
    ASSERT_EQ(quorvin_identifier_update(id, "ab", 2), QUORVIN_OK);
    EXPECT_EQ(quorvin_identifier_set_file_size(id, 2), QUORVIN_INVALID_ARGUMENT);
    // finish succeeds on data that belongs to no method, but it closes the identifier: the update
    // and the second finish after it are refused.
    ASSERT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_OK);
    EXPECT_EQ(quorvin_identifier_update(id, "c", 1), QUORVIN_INVALID_ARGUMENT);
    EXPECT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_INVALID_ARGUMENT);
    // Pieces past a size that was set, as quorvin_identify refuses a size
    // below the bytes given.
    ASSERT_EQ(quorvin_identifier_reset(id), QUORVIN_OK);
    ASSERT_EQ(quorvin_identifier_set_file_size(id, 3), QUORVIN_OK);
    ASSERT_EQ(quorvin_identifier_update(id, "ab", 2), QUORVIN_OK);
    // 2 bytes taken and 2 more make 4, past the 3 that were set.
    EXPECT_EQ(quorvin_identifier_update(id, "cd", 2), QUORVIN_INVALID_ARGUMENT);
    // A reset starts another file.
    ASSERT_EQ(quorvin_identifier_reset(id), QUORVIN_OK);
    const Bytes file = compressed(QUORVIN_LZW, bytesOf("abcabcabc"));
    // Accepted because the reset also dropped the size of 3; had it stayed, this longer file would
    // be refused.
    ASSERT_EQ(quorvin_identifier_update(id, file.data(), file.size()), QUORVIN_OK);
    ASSERT_EQ(quorvin_identifier_finish(id, &result), QUORVIN_OK);
    EXPECT_EQ(result.method, QUORVIN_LZW) << result.text;
    quorvin_identifier_free(id);
    EXPECT_EQ(quorvin_identifier_update(nullptr, "a", 1), QUORVIN_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace quorvin::test
