// SPDX-License-Identifier: MIT
// The memory figures that api.h and the README give for each kind of
// context, measured: the heap a context holds once made, and, for an
// encoder with threads, once its stream has started.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>

#include "quorvin/api.h"
#include "test_support.h"

namespace quorvin::test {
namespace {

// The heap mallinfo2 reports is the program's own.
constexpr bool kOwnHeap = !kAddressSanitizer && !kThreadSanitizer;

// The bytes the heap has handed out.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Figure {
    const char* kind;
    quorvin_method method;
    bool encoder;
    std::size_t kib;  // as api.h gives it
};

// api.h: "Memory: ..."; the README's table says the same.
constexpr Figure kFigures[] = {
    {"LZH encoder", QUORVIN_LZH, true, 160},     {"LZH decoder", QUORVIN_LZH, false, 100},
    {"LZARI encoder", QUORVIN_LZARI, true, 165}, {"LZARI decoder", QUORVIN_LZARI, false, 110},
    {"LZW encoder", QUORVIN_LZW, true, 325},     {"LZW decoder", QUORVIN_LZW, false, 375},
};
// An LZH or LZARI encoder with threads, at the start of its stream.
constexpr std::size_t kThreadedBaseKib = 20 << 10;
constexpr std::size_t kPerThreadKib = 140;

// A figure is "about": within a tenth.
void expectAbout(std::size_t bytes, std::size_t kib)
{
    EXPECT_GE(bytes, kib * 1024 / 10 * 9);
    EXPECT_LE(bytes, kib * 1024 / 10 * 11);
}

TEST(ApiMemory, ContextsHoldWhatTheDocumentationSays)
{
    if (!kOwnHeap) GTEST_SKIP() << "the sanitizers keep a heap of their own";
    for (const Figure& figure : kFigures) {
        const std::size_t before = heapInUse();
        void* context = figure.encoder ? static_cast<void*>(quorvin_encoder_create(figure.method))
                                       : static_cast<void*>(quorvin_decoder_create(figure.method));
        const std::size_t held = heapInUse() - before;
        if (figure.encoder)
            quorvin_encoder_free(static_cast<quorvin_encoder*>(context));
        else
            quorvin_decoder_free(static_cast<quorvin_decoder*>(context));
        SCOPED_TRACE(figure.kind);
        expectAbout(held, figure.kib);
    }
}

// The most the heap held while an encoder with threads coded a stream, as
// its progress function saw it.
std::size_t threadedPeak(quorvin_method method, unsigned threads, const Bytes& input)
{
    struct Peak {
        std::size_t base;
        std::size_t most;
    } peak{heapInUse(), 0};
    quorvin_encoder* encoder = quorvin_encoder_create(method);
    EXPECT_EQ(quorvin_encoder_set_threads(encoder, threads), QUORVIN_OK);
    EXPECT_EQ(quorvin_encoder_set_pledged_size(encoder, input.size()), QUORVIN_OK);
    quorvin_encoder_set_progress(
        encoder,
        [](void* opaque, uint64_t, uint64_t) {
            auto& p = *static_cast<Peak*>(opaque);
            p.most = std::max(p.most, heapInUse() - p.base);
        },
        &peak);
    Bytes out(quorvin_compress_bound(method, input.size()));
    peak.base += out.size();
    quorvin_in_buffer in{input.data(), input.size(), 0};
    quorvin_out_buffer o{out.data(), out.size(), 0};
    EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
    quorvin_encoder_free(encoder);
    return peak.most;
}

TEST(ApiMemory, EncodersWithThreadsAddTheirBuffers)
{
    if (!kOwnHeap) GTEST_SKIP() << "the sanitizers keep a heap of their own";
    const Bytes input = textBytes(4 << 20, 61);
    for (quorvin_method method : {QUORVIN_LZH, QUORVIN_LZARI}) {
        for (unsigned threads : {2u, 8u}) {
            SCOPED_TRACE(std::string(quorvin_method_name(method)) + " threads " + std::to_string(threads));
            expectAbout(threadedPeak(method, threads, input), kThreadedBaseKib + threads * kPerThreadKib);
        }
    }
}

}  // namespace
}  // namespace quorvin::test
