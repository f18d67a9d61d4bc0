// SPDX-License-Identifier: MIT
// LZH and LZARI compression with threads: the very bytes a fresh
// sequential context writes, for every input and thread count.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "libquorvin/context.h"
#include "lzss/lzss_codec.h"
#include "lzss/parallel_lzh.h"
#include "lzss/step_queue.h"
#include "quorvin/api.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Threads as the tests set them: 1 goes through the workers too (with the
// parallel minimum at 0), 0 takes the machine's cores.
const unsigned kThreadCounts[] = {1, 2, 3, 8, 0};
// The methods whose encoders can find their matches on worker threads.
const std::vector<quorvin_method> kMethods = [] {
    std::vector<quorvin_method> methods;
    for (std::size_t i = 0; const quorvin_method_info* info = quorvin_method_info_at(i); ++i)
        if (info->threads != 0) methods.push_back(info->method);
    return methods;
}();

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Words and spaces: a few large trees (space, e) and many small ones.
Bytes text(std::size_t size, uint32_t seed)
{
    static const char* const kWords[] = {"the ", "tree ", "of ",    "every ", "position ", "walks\n",
                                         "ring ", "a ",    "match ", "e ",     "deleted ",  "  "};
    Bytes out;
    while (out.size() < size) {
        for (const char* w = kWords[nextRandom(seed) % 12]; *w != '\0'; ++w) out.push_back(static_cast<uint8_t>(*w));
    }
    out.resize(size);
    return out;
}

Bytes noise(std::size_t size, uint32_t seed)
{
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(nextRandom(seed));
    return out;
}

// Text, a run, noise and text again, in pieces that change which trees
// are large, so that the workers' trees are shared out anew.
Bytes changing(std::size_t size, uint32_t seed)
{
    Bytes out;
    for (int part = 0; out.size() < size; ++part) {
        const std::size_t piece = 3000 + nextRandom(seed) % 9000;
        const Bytes next = part % 4 == 0   ? text(piece, seed + part)
                           : part % 4 == 1 ? Bytes(piece, static_cast<uint8_t>('a' + part % 26))
                           : part % 4 == 2 ? noise(piece, seed + part)
                                           : text(piece, seed + 7 * part);
        out.insert(out.end(), next.begin(), next.end());
    }
    out.resize(size);
    return out;
}

Bytes sequential(quorvin_method method, const Bytes& input)
{
    Bytes out(quorvin_compress_bound(method, input.size()));
    std::size_t size = 0;
    EXPECT_EQ(quorvin_compress(method, input.data(), input.size(), out.data(), out.size(), &size), QUORVIN_OK);
    out.resize(size);
    return out;
}

// How a test drives an encoder with threads.
struct Drive {
    unsigned threads;
    std::size_t segmentSteps = 0;  // 0: the library's own
    bool pledge = true;
    std::size_t inChunk = SIZE_MAX;  // input per call
    std::size_t outChunk = SIZE_MAX;  // output room per call
};

// Compresses input through a streaming encoder, every input through the
// workers.
Bytes withThreads(quorvin_method method, const Bytes& input, const Drive& d)
{
    quorvin_encoder* e = quorvin_encoder_create(method);
    EXPECT_NE(e, nullptr);
    e->parallelMinimum = 0;
    e->segmentSteps = d.segmentSteps;
    EXPECT_EQ(quorvin_encoder_set_threads(e, d.threads), QUORVIN_OK);
    if (d.pledge) {
        EXPECT_EQ(quorvin_encoder_set_pledged_size(e, input.size()), QUORVIN_OK);
    }
    Bytes out;
    Bytes room(std::min<std::size_t>(d.outChunk, 1 << 16));
    std::size_t at = 0;
    for (;;) {
        const std::size_t count = std::min(d.inChunk, input.size() - at);
        quorvin_in_buffer in{input.data() + at, count, 0};
        const bool last = at + count == input.size();
        quorvin_out_buffer o{room.data(), room.size(), 0};
        const quorvin_status status = quorvin_encode(e, &o, &in, last ? QUORVIN_FINISH : QUORVIN_CONTINUE);
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(o.pos));
        at += in.pos;
        if (status == QUORVIN_STREAM_END) break;
        if (status != QUORVIN_OK) {
            ADD_FAILURE() << "encode failed: " << quorvin_status_string(status);
            break;
        }
    }
    quorvin_encoder_free(e);
    return out;
}

std::string nameOf(quorvin_method method, unsigned threads)
{
    return std::string(quorvin_method_name(method)) + " with " + std::to_string(threads) + " threads";
}

TEST(Parallel, EveryLengthUpTo300)
{
    // Below 2 * 60 - 1 bytes the end phase reads ring bytes the start
    // never wrote; below 60 the start leaves the ring's tail as it was.
    for (quorvin_method method : kMethods) {
        for (std::size_t length = 0; length <= 300; ++length) {
            const Bytes input = length % 3 == 0   ? text(length, static_cast<uint32_t>(length))
                                : length % 3 == 1 ? noise(length, static_cast<uint32_t>(length))
                                                  : Bytes(length, 'x');
            const Bytes expected = sequential(method, input);
            for (unsigned threads : kThreadCounts)
                ASSERT_EQ(withThreads(method, input, {threads}), expected)
                    << nameOf(method, threads) << ", length " << length;
        }
    }
}

TEST(Parallel, GoldenBytes)
{
    // The LZH library's own golden cases, then larger inputs of each kind.
    const struct {
        std::string input;
        Bytes packed;
    } kGolden[] = {
        {"aaaa", {0x01, 0x61, 0xEE, 0xF0}},
        {"abcabcabc", {0x07, 0x61, 0x62, 0x63, 0xEE, 0xF3}},
        {"      x", {0x02, 0xED, 0xF3, 0x78}},
        {std::string(21, 'a'), {0x0D, 0x61, 0xEE, 0xFF, 0x61, 0x61}},
    };
    for (const auto& g : kGolden) {
        const Bytes input(g.input.begin(), g.input.end());
        for (unsigned threads : kThreadCounts)
            EXPECT_EQ(withThreads(QUORVIN_LZH, input, {threads}), g.packed) << g.input << ", " << threads;
    }
    const Bytes kInputs[] = {text(262144, 1), noise(204800, 2), changing(300000, 3), Bytes(300000, 0),
                             Bytes(100000, ' ')};
    for (const Bytes& input : kInputs) {
        for (quorvin_method method : kMethods) {
            const Bytes expected = sequential(method, input);
            for (unsigned threads : kThreadCounts)
                EXPECT_EQ(withThreads(method, input, {threads}), expected) << nameOf(method, threads) << ", "
                                                                          << input.size() << " bytes";
        }
    }
}

TEST(Parallel, AroundSegmentEnds)
{
    // Small segments put many segment ends into one input: lengths just
    // around one and two segments of steps and of bytes (a segment's steps
    // read kMaxMatch - 1 bytes beyond them), and inputs that cross dozens
    // with a new share-out of the trees at many of them.
    constexpr std::size_t kSteps = 5000;
    for (quorvin_method method : kMethods) {
        const std::size_t maxMatch = method == QUORVIN_LZH ? 18 : 60;
        std::vector<std::size_t> lengths;
        for (std::size_t base : {kSteps, kSteps + maxMatch - 1, 2 * kSteps, 2 * kSteps + maxMatch - 1})
            for (std::size_t d = 0; d < 5; ++d) lengths.insert(lengths.end(), {base - 2 + d});
        lengths.push_back(4096 + maxMatch);
        for (std::size_t length : lengths) {
            const Bytes input = text(length, static_cast<uint32_t>(length));
            const Bytes expected = sequential(method, input);
            for (unsigned threads : kThreadCounts)
                ASSERT_EQ(withThreads(method, input, {threads, kSteps}), expected)
                    << nameOf(method, threads) << ", length " << length;
        }
        const Bytes input = changing(200000, 9);
        const Bytes expected = sequential(method, input);
        for (unsigned threads : kThreadCounts)
            for (std::size_t steps : {std::size_t{4096}, std::size_t{7001}})
                ASSERT_EQ(withThreads(method, input, {threads, steps}), expected)
                    << nameOf(method, threads) << ", segments of " << steps;
        // Segments shorter than a match are taken as kMaxMatch steps, the
        // fewest the matcher takes: matches then cross a segment end at
        // almost every step.
        const Bytes shortPieces(input.begin(), input.begin() + 20000);
        for (unsigned threads : {1u, 3u})
            ASSERT_EQ(withThreads(method, shortPieces, {threads, 7}), sequential(method, shortPieces))
                << nameOf(method, threads) << ", segments of 7";
    }
}

TEST(Parallel, InputsEndingJustPastAChunkOfSteps)
{
    // A worker writes its ring a chunk of 4096 steps at a time, and the
    // bytes past the input's end before the last steps: lengths a few
    // steps past a whole number of chunks put those steps just after a
    // full chunk, whose oldest positions still key from the slots the
    // bytes past the end take.
    for (quorvin_method method : kMethods) {
        const std::size_t maxMatch = method == QUORVIN_LZH ? 18 : 60;
        for (std::size_t chunks : {1, 2, 3})
            for (std::size_t past : {std::size_t{1}, std::size_t{2}, maxMatch / 2, maxMatch - 1, maxMatch}) {
                const std::size_t length = 4096 * chunks + past;
                const Bytes input = text(length, static_cast<uint32_t>(length));
                const Bytes expected = sequential(method, input);
                for (unsigned threads : {1u, 3u})
                    ASSERT_EQ(withThreads(method, input, {threads}), expected)
                        << nameOf(method, threads) << ", length " << length;
            }
    }
}

TEST(Parallel, InputsEndingWhereTheWorkersRingWraps)
{
    // A worker's ring of 8192 slots has a mirror of its first slots behind
    // its last, for keys that reach across. Here the input ends at slot 0,
    // so the last keys read the bytes past the end from the mirror: the
    // bytes 4096 back (after), not those 8192 back that the wrap before
    // left there (stale). The last three bytes recur twice in the window,
    // once followed by each: the longer match is after's.
    for (quorvin_method method : kMethods) {
        const std::size_t maxMatch = method == QUORVIN_LZH ? 18 : 60;
        const std::size_t length = 8192 + 4096 + maxMatch;
        Bytes input = noise(length, 17);
        const auto tail = input.end() - 3;
        const auto after = input.begin() + static_cast<std::ptrdiff_t>(length - 4096);
        const auto stale = input.begin() + static_cast<std::ptrdiff_t>(length - 8192);
        for (const auto& [at, follow] : {std::pair{length - 3000, stale}, std::pair{length - 2000, after}}) {
            const auto place = input.begin() + static_cast<std::ptrdiff_t>(at);
            std::copy(tail, input.end(), place);
            std::copy(follow, follow + static_cast<std::ptrdiff_t>(maxMatch - 3), place + 3);
        }
        const Bytes expected = sequential(method, input);
        for (unsigned threads : {1u, 2u})
            EXPECT_EQ(withThreads(method, input, {threads}), expected) << nameOf(method, threads);
    }
}

TEST(Parallel, RunsAndNoise)
{
    // A run keeps one tree with all nodes and a shallow path; noise keeps
    // every tree small and the output all literals.
    const Bytes kInputs[] = {Bytes(70000, 'Z'), noise(1 << 20, 5)};
    for (const Bytes& input : kInputs)
        for (quorvin_method method : kMethods) {
            const Bytes expected = sequential(method, input);
            for (unsigned threads : kThreadCounts)
                EXPECT_EQ(withThreads(method, input, {threads, 30000}), expected) << nameOf(method, threads);
        }
}

TEST(Parallel, AnySplitOfInputAndOutput)
{
    // Input in odd pieces, output in small ones, LZARI with and without a
    // pledged size (without one the encoder holds the input).
    const Bytes input = changing(150000, 11);
    for (quorvin_method method : kMethods) {
        const Bytes expected = sequential(method, input);
        for (bool pledge : {true, false})
            for (unsigned threads : {2u, 8u})
                EXPECT_EQ(withThreads(method, input, {threads, 6000, pledge, 1237, 777}), expected)
                    << nameOf(method, threads) << (pledge ? ", pledged" : "");
    }
}

TEST(Parallel, DefaultMinimumAndFreeMidStream)
{
    // Without the test's minimum, a short input is coded on the calling
    // thread and a long one on the workers: the same bytes either way.
    // Freeing an encoder in the middle of a stream stops its workers.
    const Bytes input = text(600000, 4);
    for (quorvin_method method : kMethods) {
        const Bytes expected = sequential(method, input);
        for (std::size_t size : {std::size_t{1000}, input.size()}) {
            const Bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
            quorvin_encoder* e = quorvin_encoder_create(method);
            ASSERT_EQ(quorvin_encoder_set_threads(e, 4), QUORVIN_OK);
            Bytes out(quorvin_compress_bound(method, size));
            quorvin_in_buffer in{part.data(), part.size(), 0};
            quorvin_out_buffer o{out.data(), out.size(), 0};
            ASSERT_EQ(quorvin_encode(e, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
            out.resize(o.pos);
            EXPECT_EQ(out, sequential(method, part));
            quorvin_encoder_free(e);
        }
        quorvin_encoder* e = quorvin_encoder_create(method);
        e->segmentSteps = 10000;
        ASSERT_EQ(quorvin_encoder_set_threads(e, 3), QUORVIN_OK);
        ASSERT_EQ(quorvin_encoder_set_pledged_size(e, input.size()), QUORVIN_OK);
        Bytes room(100);
        quorvin_in_buffer in{input.data(), input.size(), 0};
        quorvin_out_buffer o{room.data(), room.size(), 0};
        EXPECT_EQ(quorvin_encode(e, &o, &in, QUORVIN_CONTINUE), QUORVIN_OK);
        quorvin_encoder_free(e);
    }
}

TEST(Parallel, ResetBetweenStreams)
{
    // A reset ends the workers of a stream; the next stream, with threads
    // or without, starts from a fresh state again.
    const Bytes input = changing(100000, 21);
    for (quorvin_method method : kMethods) {
        const Bytes expected = sequential(method, input);
        quorvin_encoder* e = quorvin_encoder_create(method);
        e->parallelMinimum = 0;
        e->segmentSteps = 9000;
        for (unsigned threads : {3u, 3u, 1u, 8u}) {
            ASSERT_EQ(quorvin_encoder_reset(e), QUORVIN_OK);
            ASSERT_EQ(quorvin_encoder_set_threads(e, threads), QUORVIN_OK);
            if (threads == 1) e->parallelMinimum = quorvin::api::kParallelMinimum;
            Bytes out(quorvin_compress_bound(method, input.size()));
            quorvin_in_buffer in{input.data(), input.size(), 0};
            quorvin_out_buffer o{out.data(), out.size(), 0};
            ASSERT_EQ(quorvin_encode(e, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
            out.resize(o.pos);
            EXPECT_EQ(out, expected) << nameOf(method, threads);
            e->parallelMinimum = 0;
        }
        quorvin_encoder_free(e);
    }
}

TEST(Parallel, ProgressOnTheCallingThread)
{
    struct Seen {
        std::thread::id caller;
        bool elsewhere = false;
        uint64_t last = 0;
        bool backwards = false;
        int calls = 0;
    } seen{std::this_thread::get_id()};
    const Bytes input = text(400000, 6);
    quorvin_encoder* e = quorvin_encoder_create(QUORVIN_LZARI);
    e->segmentSteps = 20000;
    ASSERT_EQ(quorvin_encoder_set_threads(e, 3), QUORVIN_OK);
    ASSERT_EQ(quorvin_encoder_set_pledged_size(e, input.size()), QUORVIN_OK);
    quorvin_encoder_set_progress(
        e,
        [](void* opaque, uint64_t in, uint64_t) {
            auto& s = *static_cast<Seen*>(opaque);
            s.elsewhere |= std::this_thread::get_id() != s.caller;
            s.backwards |= in < s.last;
            s.last = in;
            ++s.calls;
        },
        &seen);
    Bytes out(quorvin_compress_bound(QUORVIN_LZARI, input.size()));
    for (std::size_t at = 0; at < input.size(); at += 50000) {
        quorvin_in_buffer in{input.data() + at, std::min<std::size_t>(50000, input.size() - at), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        quorvin_encode(e, &o, &in, at + 50000 >= input.size() ? QUORVIN_FINISH : QUORVIN_CONTINUE);
    }
    quorvin_encoder_free(e);
    EXPECT_GT(seen.calls, 2);
    EXPECT_FALSE(seen.elsewhere);
    EXPECT_FALSE(seen.backwards);
}

TEST(Parallel, NewOwnersMoveTheTreesNodes)
{
    // Straight on the matcher: an input whose large trees change from
    // segment to segment makes the workers take new owners, and the groups
    // stay those of the sequential compressor.
    using namespace quorvin;
    const Bytes input = changing(120000, 13);
    const Bytes expected = sequential(QUORVIN_LZH, input);
    auto state = std::make_unique<lzss::LzhState>();
    lzss::LzhMatcher matcher;
    ASSERT_TRUE(matcher.allocate(3, 3000));
    lzss::beginCompression(*state);
    Observer observer = silentObserver();
    InputWindow window{input.data(), input.data() + input.size(), true};
    Bytes out;
    for (;;) {
        matcher.absorb(window);
        const CodecStatus status = lzss::lzssCompressRecorded(*state, matcher, observer);
        out.insert(out.end(), state->output.bytes, state->output.bytes + state->output.filled);
        state->output.filled = 0;
        if (status == CodecStatus::finished) break;
        if (status == CodecStatus::needInput) matcher.awaitSlot();
    }
    EXPECT_EQ(out, expected);
    EXPECT_GT(matcher.rebalances(), 3u);
}

}  // namespace

TEST(Parallel, StepQueueKeepsOrderAndMarks)
{
    // A writer far ahead of its reader and a reader that waits for a
    // writer in turn: every step arrives once, in order, and a mark is
    // seen only after every step put before it.
    using quorvin::lzss::StepQueue;
    constexpr uint32_t kSteps = 300000;
    constexpr uint32_t kMarkEvery = 70001;
    StepQueue queue;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kSteps; ++i) {
            while (!queue.hasRoom()) queue.awaitRoom();
            queue.put(i);
            if ((i + 1) % kMarkEvery == 0) queue.setMark(i + 1);
        }
        queue.setMark(kSteps);
    });
    uint32_t taken = 0;
    bool inOrder = true;
    bool markEarly = false;
    while (taken < kSteps) {
        StepQueue::Step step;
        if (queue.take(step)) {
            inOrder &= step == taken++;
            if (taken % 50000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const uint64_t mark = queue.mark();
        if (queue.take(step)) {
            inOrder &= step == taken++;
            continue;
        }
        markEarly |= mark != StepQueue::kNoMark && mark > taken;
        queue.awaitSteps(mark);
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(markEarly);
    EXPECT_EQ(queue.mark(), kSteps);
}

TEST(Parallel, StepQueueStopWakesAWaitingWriter)
{
    quorvin::lzss::StepQueue queue;
    std::thread writer([&] {
        while (!queue.stopped()) {
            if (queue.hasRoom())
                queue.put(1);
            else
                queue.awaitRoom();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.stop();
    writer.join();
    SUCCEED();
}
