// SPDX-License-Identifier: MIT
// The table of stream cases through libquorvin's one-shot expansion and a
// decoder that reads several streams, fed in pieces of several sizes: the
// same verdict and the same output of the whole streams.
#include <gtest/gtest.h>

#include <algorithm>

#include "quorvin/api.h"
#include "stream_cases.h"

namespace quorvin::test {
namespace {

// Both readers below return this, so a status and its output can be compared side by side. The
// status is an int.
struct Verdict {
    int status;  // QUORVIN_OK for whole streams, as the one-shot call says
    Bytes output;
};

Verdict oneShot(quorvin_method method, const Bytes& input)
{
    // Room for eight times the input plus 1 MiB: 3 bytes of input get 1048600. The streamed reader
    // has no such cap, so a case that expands further would make the two disagree.
    Verdict v{QUORVIN_OK, Bytes(input.size() * 8 + (1 << 20))};
    std::size_t size = 0;
    v.status = quorvin_expand(method, input.data(), input.size(), v.output.data(), v.output.size(), &size);
    v.output.resize(size);
    return v;
}

// A decoder of the input up to where its stream ends by proof, as a caller
// that has the whole input does (LZH followed by padding).
Verdict streamed(quorvin_method method, const Bytes& whole, std::size_t piece)
{
    uint64_t end = whole.size();
    EXPECT_EQ(quorvin_stream_end(method, whole.data(), whole.size(), &end), QUORVIN_OK);
    const Bytes input(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(end));
    quorvin_decoder* decoder = quorvin_decoder_create(method);
    EXPECT_EQ(quorvin_decoder_set_multistream(decoder, 1), QUORVIN_OK);
    Verdict v{QUORVIN_OK, {}};
    uint8_t out[1000];
    std::size_t given = 0;
    quorvin_status status = QUORVIN_OK;
    while (status == QUORVIN_OK) {
        const std::size_t count = std::min(piece, input.size() - given);
        quorvin_in_buffer in{input.data() + given, count, 0};
        const quorvin_end_op op = given + count == input.size() ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        do {
            quorvin_out_buffer o{out, sizeof out, 0};
            status = quorvin_decode(decoder, &o, &in, op);
            v.output.insert(v.output.end(), out, out + o.pos);
            if (status == QUORVIN_OK && op == QUORVIN_FINISH && o.pos == 0 && in.pos == in.size) {
                ADD_FAILURE() << "no progress at the finish";
                status = QUORVIN_INVALID_ARGUMENT;
            }
        } while (status == QUORVIN_OK && (in.pos < in.size || op == QUORVIN_FINISH));
        given += in.pos;
    }
    v.status = status == QUORVIN_STREAM_END ? (end < whole.size() ? QUORVIN_TRAILING_DATA : QUORVIN_OK) : status;
    if (status == QUORVIN_TRAILING_DATA) v.output.resize(quorvin_decoder_whole_output(decoder));
    quorvin_decoder_free(decoder);
    return v;
}

TEST(ApiVerdicts, OneShotAndStreamingAgreeOnEveryCase)
{
    for (std::size_t m = 0; m < quorvin_method_count(); ++m) {
        const quorvin_method method = quorvin_method_info_at(m)->method;
        for (const StreamCase& c : streamCases(method)) {
            SCOPED_TRACE(std::string(quorvin_method_name(method)) + " " + c.name);
            const Verdict whole = oneShot(method, c.input);
            // Cases without a fixed verdict still have to agree between the two readers below.
            if (c.verdict != kAnyVerdict) {
                EXPECT_EQ(whole.status, c.verdict);
            }
            if (c.checkOutput) {
                EXPECT_EQ(whole.output, c.output);
            }
            // The last size hands over the whole input with FINISH in the first round.
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.input.size() + 1}) {
                const Verdict parts = streamed(method, c.input, piece);
                EXPECT_EQ(parts.status, whole.status) << piece;
                EXPECT_EQ(parts.output, whole.output) << piece;
            }
        }
    }
}

}  // namespace
}  // namespace quorvin::test
