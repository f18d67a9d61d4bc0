// SPDX-License-Identifier: MIT
// libquorvin's statuses for calls out of order: a progress function that
// calls its own context, one that throws, input after the end of a stream,
// settings after the first input, values outside the enumerations, and a
// thread that cannot be started.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "quorvin/api.h"
#include "quorvin/quorvin.hpp"
#include "stream_cases.h"
#include "table_methods.h"

namespace {

// Puts encoder and decoder contexts through call sequences that must be refused or must fail,
// mostly over the C interface and once through the C++ wrappers. A test checks the returned status
// and then what the refusal left behind: how much input was taken, whether the output still equals
// the bytes compressed() gives, and whether a reset makes the context usable again. The progress
// tests hand a Callback to the library as the opaque pointer and read it after the call returns.
// The tests share one piece of state, this flag: the pthread_create below reads it, and one test
// raises it around a single encode.
std::atomic<bool> failThreads{false};

}  // namespace

// Every thread the process starts comes through here, so that a test can
// make their start fail. Not under ThreadSanitizer, whose own
// pthread_create this one would bypass.
#if defined(__SANITIZE_THREAD__)
#define QUORVIN_FAKE_THREAD_FAILURES 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVIN_FAKE_THREAD_FAILURES 0
#endif
#endif
#ifndef QUORVIN_FAKE_THREAD_FAILURES
// Defined as 0 or 1 in all builds, because the thread test reads it in an ordinary if and not only
// in the preprocessor.
#define QUORVIN_FAKE_THREAD_FAILURES 1
// Being a definition in the program itself, this is found before the C library's when symbols are
// resolved. The C linkage, signature and noexcept have to agree with the declaration in pthread.h.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept
{
    // pthread_create reports failure through its return value, not errno. Nothing has been started
    // at this point and *thread is left unwritten.
    if (failThreads.load()) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this object; a lookup that began with the program would find this
    // function again and recurse without end. The static makes the lookup happen once, and its
    // initialization is safe when several threads arrive together.
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}
#endif

namespace quorvin::test {
namespace {

// The trace messages print these as numbers, 0 for reset to 3 for raise, so reordering them
// changes how a failure reads.
enum class Action { reset, call, free, raise };

// Exactly one of encoder and decoder is set, and the null one tells the progress function which
// kind of context it serves. The tests fill the first three members by position, so their order
// matters.
struct Callback {
    quorvin_encoder* encoder = nullptr;
    quorvin_decoder* decoder = nullptr;
    Action action;
    int calls = 0;
    // The status of the latest refused call. It starts as QUORVIN_OK so that a callback that never
    // got a refusal fails the comparison with QUORVIN_REENTERED.
    quorvin_status inner = QUORVIN_OK;
};

// Runs inside quorvin_encode or quorvin_decode on the very context it acts on, and repeats its
// action each time progress is reported.
void actOnOwnContext(void* opaque, uint64_t, uint64_t)
{
    auto& c = *static_cast<Callback*>(opaque);
    // Counted before the action, since raise leaves the function by exception.
    ++c.calls;
    // One real byte backs both buffers, so the nested call has valid arguments and its refusal can
    // only come from re-entering the context.
    uint8_t byte = 0;
    quorvin_in_buffer in{&byte, 1, 0};
    quorvin_out_buffer out{&byte, 1, 0};
    switch (c.action) {
    case Action::reset:
        c.inner = c.encoder != nullptr ? quorvin_encoder_reset(c.encoder) : quorvin_decoder_reset(c.decoder);
        break;
    case Action::call:
        c.inner = c.encoder != nullptr ? quorvin_encode(c.encoder, &out, &in, QUORVIN_FINISH)
                                       : quorvin_decode(c.decoder, &out, &in, QUORVIN_FINISH);
        break;
    case Action::free:
        // One of the two pointers is null, so this relies on the free functions accepting null.
        // The pointer in the Callback dangles afterwards.
        quorvin_encoder_free(c.encoder);
        quorvin_decoder_free(c.decoder);
        break;
    case Action::raise:
        throw std::runtime_error("from the progress function");
    }
}

// A reset, an encode or a decode from the progress function is refused and
// the running call goes on to the end; a free ends it, and the context is
// gone when it returns; an exception fails it with a status of its own.
TEST(ApiStatus, ProgressFunctionsThatCallTheirOwnContext)
{
    // With progress at most once per 64 KiB of input, 1 MiB gives an encoder room for up to 16
    // reports, enough for the callback to run.
    const Bytes input = textBytes(1 << 20, 51);
    struct Setting {
        quorvin_method method;
        unsigned threads;
    };
    for (const Setting setting : {Setting{QUORVIN_LZH, 1}, Setting{QUORVIN_LZH, 4}, Setting{QUORVIN_LZARI, 1},
                                  Setting{QUORVIN_LZARI, 4}, Setting{QUORVIN_LZW, 1}}) {
        // One reference serves both thread counts: an encoder with 4 threads must write the same
        // bytes as one with 1.
        const Bytes packed = compressed(setting.method, input);
        for (Action action : {Action::reset, Action::call, Action::free, Action::raise}) {
            SCOPED_TRACE(std::string(quorvin_method_name(setting.method)) + " threads " +
                         std::to_string(setting.threads) + " action " + std::to_string(static_cast<int>(action)));
            Callback c{quorvin_encoder_create(setting.method), nullptr, action};
            ASSERT_EQ(quorvin_encoder_set_threads(c.encoder, setting.threads), QUORVIN_OK);
            ASSERT_EQ(quorvin_encoder_set_progress(c.encoder, actOnOwnContext, &c), QUORVIN_OK);
            // The spare 100 bytes let a single call reach the end of the stream; a full buffer
            // would stop it early with another status.
            Bytes out(packed.size() + 100);
            quorvin_in_buffer in{input.data(), input.size(), 0};
            quorvin_out_buffer o{out.data(), out.size(), 0};
            const quorvin_status status = quorvin_encode(c.encoder, &o, &in, QUORVIN_FINISH);
            EXPECT_GE(c.calls, 1);
            if (action == Action::reset || action == Action::call) {
                EXPECT_EQ(c.inner, QUORVIN_REENTERED);
                EXPECT_EQ(status, QUORVIN_STREAM_END);
                // Equality with the reference shows that the refused reset or nested call neither
                // dropped input nor slipped its own byte into the stream.
                EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)), packed);
            }
            if (action == Action::raise) {
                EXPECT_EQ(status, QUORVIN_CALLBACK_FAILED);
            }
            // The callback has already freed the encoder here, so only the other actions may free
            // it; the decoder half below follows the same rule.
            if (action == Action::free) {
                EXPECT_EQ(status, QUORVIN_REENTERED);
            } else {
                quorvin_encoder_free(c.encoder);
            }

            Callback d{nullptr, quorvin_decoder_create(setting.method), action};
            ASSERT_EQ(quorvin_decoder_set_progress(d.decoder, actOnOwnContext, &d), QUORVIN_OK);
            Bytes back(input.size() + 100);
            in = {packed.data(), packed.size(), 0};
            o = {back.data(), back.size(), 0};
            const quorvin_status decoded = quorvin_decode(d.decoder, &o, &in, QUORVIN_FINISH);
            EXPECT_GE(d.calls, 1);
            if (action == Action::reset || action == Action::call) {
                EXPECT_EQ(d.inner, QUORVIN_REENTERED);
                EXPECT_EQ(decoded, QUORVIN_STREAM_END);
                EXPECT_EQ(o.pos, input.size());
            }
            if (action == Action::raise) {
                EXPECT_EQ(decoded, QUORVIN_CALLBACK_FAILED);
            }
            if (action == Action::free) {
                EXPECT_EQ(decoded, QUORVIN_REENTERED);
            } else {
                quorvin_decoder_free(d.decoder);
            }
        }
    }
}

// After the end of a stream, new input without a reset is refused and
// nothing is taken; a call without input ends again. A decoder that reads
// several streams begins the next one.
TEST(ApiStatus, InputAfterTheEndOfAStream)
{
    const Bytes a = textBytes(5000, 52);
    const Bytes b = textBytes(3000, 53);
    for (std::size_t m = 0; m < quorvin_method_count(); ++m) {
        const quorvin_method method = quorvin_method_info_at(m)->method;
        SCOPED_TRACE(quorvin_method_name(method));
        const Bytes pa = compressed(method, a);
        const Bytes pb = compressed(method, b);
        // Holds both expanded sources at once, 5000 + 3000 = 8000 bytes, as the multistream part
        // below needs.
        Bytes out(20000);
        quorvin_encoder* encoder = quorvin_encoder_create(method);
        quorvin_in_buffer in{a.data(), a.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        ASSERT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        in = {b.data(), b.size(), 0};
        EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_AFTER_END);
        EXPECT_EQ(in.pos, 0u);
        in = {nullptr, 0, 0};
        EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        quorvin_encoder_free(encoder);

        quorvin_decoder* decoder = quorvin_decoder_create(method);
        in = {pa.data(), pa.size(), 0};
        o = {out.data(), out.size(), 0};
        ASSERT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        in = {pb.data(), pb.size(), 0};
        EXPECT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_AFTER_END);
        EXPECT_EQ(in.pos, 0u);
        in = {nullptr, 0, 0};
        EXPECT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);

        // The setting that follows is refused once a stream has taken input, so the reset has to
        // come first.
        ASSERT_EQ(quorvin_decoder_reset(decoder), QUORVIN_OK);
        ASSERT_EQ(quorvin_decoder_set_multistream(decoder, 1), QUORVIN_OK);
        in = {pa.data(), pa.size(), 0};
        o = {out.data(), out.size(), 0};
        ASSERT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        // Besides being refused, this must leave the mode on: the decode of the second stream
        // right after it would otherwise return QUORVIN_AFTER_END.
        EXPECT_EQ(quorvin_decoder_set_multistream(decoder, 0), QUORVIN_INVALID_ARGUMENT);
        in = {pb.data(), pb.size(), 0};
        // The output buffer is not rewound, so the second source lands behind the first, at
        // position 5000.
        ASSERT_EQ(quorvin_decode(decoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)), joined({a, b}));
        // This context has decoded three streams in all; the count is 2 because the reset began it
        // anew.
        EXPECT_EQ(quorvin_decoder_stream_count(decoder), 2u);
        quorvin_decoder_free(decoder);
    }
}

// The threads and the pledge belong to a whole stream: refused by every
// method once the stream has taken input, accepted again after a reset.
TEST(ApiStatus, StreamSettingsBeforeTheFirstInputOnly)
{
    const Bytes input = textBytes(1000, 54);
    for (std::size_t m = 0; m < quorvin_method_count(); ++m) {
        const quorvin_method method = quorvin_method_info_at(m)->method;
        SCOPED_TRACE(quorvin_method_name(method));
        quorvin_encoder* encoder = quorvin_encoder_create(method);
        Bytes out(4000);
        quorvin_in_buffer in{input.data(), input.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        // QUORVIN_CONTINUE keeps the stream open, so the refusals below come from input already
        // taken and not from a finished stream.
        ASSERT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_CONTINUE), QUORVIN_OK);
        EXPECT_EQ(quorvin_encoder_set_threads(encoder, 4), QUORVIN_INVALID_ARGUMENT);
        // The pledge equals the input's true size, so only its timing can be the cause of the
        // refusal.
        EXPECT_EQ(quorvin_encoder_set_pledged_size(encoder, 1000), QUORVIN_INVALID_ARGUMENT);
        ASSERT_EQ(quorvin_encoder_reset(encoder), QUORVIN_OK);
        EXPECT_EQ(quorvin_encoder_set_threads(encoder, 4), QUORVIN_OK);
        EXPECT_EQ(quorvin_encoder_set_pledged_size(encoder, 1000), QUORVIN_OK);
        quorvin_encoder_free(encoder);
    }
}

TEST(ApiStatus, ValuesOutsideTheEnumerationsAreRefused)
{
    quorvin_encoder* encoder = quorvin_encoder_create(QUORVIN_LZW);
    quorvin_decoder* decoder = quorvin_decoder_create(QUORVIN_LZW);
    uint8_t byte = 0;
    for (int value : {-1, 2, INT_MIN, INT_MAX}) {
        quorvin_in_buffer in{&byte, 1, 0};
        quorvin_out_buffer out{&byte, 1, 0};
        const auto op = static_cast<quorvin_end_op>(value);
        EXPECT_EQ(quorvin_encode(encoder, &out, &in, op), QUORVIN_INVALID_ARGUMENT) << value;
        EXPECT_EQ(quorvin_decode(decoder, &out, &in, op), QUORVIN_INVALID_ARGUMENT) << value;
        EXPECT_EQ(in.pos, 0u);
    }
    for (int value : {-1000, 1000, INT_MIN, INT_MAX})
        EXPECT_STREQ(quorvin_status_string(static_cast<quorvin_status>(value)), "unknown status") << value;
    quorvin_encoder_free(encoder);
    quorvin_decoder_free(decoder);
    // The wrappers have no null to return as the C create functions do, so a bad method has to
    // surface as an Error that carries the status.
    for (int value : {0, -1, int{notAMethod()}}) {
        const auto method = static_cast<Method>(value);
        try {
            Encoder e(method);
            ADD_FAILURE() << "an encoder of method " << value;
        } catch (const Error& error) {
            EXPECT_EQ(error.status(), QUORVIN_INVALID_ARGUMENT);
        }
        // The braces matter: with parentheses the macro's statement would declare a variable named
        // method instead of constructing a Decoder.
        EXPECT_THROW(Decoder{method}, Error);
    }
}

// A thread that cannot start is told as such, and the encoder works again
// after a reset.
TEST(ApiStatus, AThreadThatCannotStartIsItsOwnStatus)
{
    // Without the replaced pthread_create the flag has no effect and the first encode would
    // succeed, so the test cannot run.
    if (!QUORVIN_FAKE_THREAD_FAILURES) GTEST_SKIP() << "thread starts are not faked under ThreadSanitizer";
    const Bytes input = textBytes(1 << 20, 55);
    for (quorvin_method method : {QUORVIN_LZH, QUORVIN_LZARI}) {
        SCOPED_TRACE(quorvin_method_name(method));
        quorvin_encoder* encoder = quorvin_encoder_create(method);
        ASSERT_EQ(quorvin_encoder_set_threads(encoder, 4), QUORVIN_OK);
        Bytes out(quorvin_compress_bound(method, input.size()));
        quorvin_in_buffer in{input.data(), input.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        // Raised only after set_threads has succeeded and lowered before any check, so a failed
        // assertion cannot leave it set and break thread starts in later tests.
        failThreads = true;
        const quorvin_status status = quorvin_encode(encoder, &o, &in, QUORVIN_FINISH);
        failThreads = false;
        EXPECT_EQ(status, QUORVIN_THREAD_FAILED);
        ASSERT_EQ(quorvin_encoder_reset(encoder), QUORVIN_OK);
        // Set again so that the second run uses 4 threads whether or not a reset keeps the
        // setting.
        ASSERT_EQ(quorvin_encoder_set_threads(encoder, 4), QUORVIN_OK);
        in = {input.data(), input.size(), 0};
        // Both buffers go back to position 0, because the failed run may have moved them.
        o = {out.data(), out.size(), 0};
        EXPECT_EQ(quorvin_encode(encoder, &o, &in, QUORVIN_FINISH), QUORVIN_STREAM_END);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos)), compressed(method, input));
        quorvin_encoder_free(encoder);
    }
    EXPECT_STRNE(quorvin_status_string(QUORVIN_THREAD_FAILED), quorvin_status_string(QUORVIN_OUT_OF_MEMORY));
}

}  // namespace
}  // namespace quorvin::test
