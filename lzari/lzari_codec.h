// SPDX-License-Identifier: MIT
// LZARI codec: LZSS items through the arithmetic coder, behind a 4-byte
// length header.
#pragma once

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/observer.h"
#include "common/output_sink.h"
#include "common/run_stats.h"
#include "lzari/arithmetic_coder.h"
#include "lzari/lzari_header.h"
#include "lzari/models.h"
#include "lzss/match_driver.h"
#include "lzss/match_tree.h"

namespace quorvin::lzari {

constexpr int kLzariMaxMatch = 60;

// Everything an LZARI run keeps. The tree's ring carries over from one run
// to the next (the expander uses it as its ring too); the rest is set up
// again by beginCompression and beginExpansion.
struct LzariState {
    lzss::MatchTree<kLzariMaxMatch> tree;
    RunStats runStats;
    lzss::MatchRun run;
    CoderState coder;
    BitWriter writer;
    BitReader reader;
    CharModel charModel;
    uint32_t headerLength;
    bool hadInput;  // the compressor found a byte to code
    bool coded;     // the compressor has flushed the coder
    bool headerRead;
    bool decoding;  // the expander has taken its first bits
    int32_t expandPosition;
    uint64_t expandedCount;
    // The bits the reader can take from the input, counted as
    // reader.consumedBits counts them: set by lzariExpandWhole once its
    // window has ended, UINT64_MAX until then.
    uint64_t inputEndBits;
    // The last bit that the decisions so far rest on (Decoder::decidedBits).
    uint64_t decidedBits;
    // Where a step that writes past the block's room spills, and how many
    // bytes the block takes before it does.
    OutputSink* sink;
    std::size_t spillAt;
    OutputBlock output;
};

// The start of a compression run for a source of length bytes: writes the
// header into the output block. sink and spillAt must be set.
void beginCompression(LzariState& state, uint32_t length);

// Codes what the window holds, as far as it can serve whole steps;
// finished once the input has ended and is coded. hadInput then tells
// whether any byte came (a source that measured longer may yield none, and
// keeps the header alone), and runStats holds the figures.
CodecStatus lzariCompress(LzariState& state, InputWindow& in, Observer& observer);

void beginExpansion(LzariState& state);

// Reads the header (shortInput when the input ends inside it), then decodes
// items until the header's length is reached; finished then, with
// expandedCount the bytes written (up to 59 more than the header's length
// when the last item is a match that passes it).
CodecStatus lzariExpand(LzariState& state, InputWindow& in, Observer& observer);

// The bits a decoder of a whole stream reads beyond the stream's last
// byte, at most: it holds kStartBits bits beyond the encoder's doublings,
// and the encoder ends with two more bits than those.
constexpr uint64_t kReadAheadBits = kStartBits - 2;

// lzariExpand for a decoder that writes only what the stream's own bits
// decide. Once the window has ended, a decision that does not come out the
// same for every value of the bits past the input's end stops the run with
// truncatedInput before any of its bytes are written. A match that passes
// the header's length, and a last item whose decisions rest on bits past
// the stream's own last byte (expandedStreamSize), stop it with
// corruptInput: the compressor writes neither (its last two bits pin the
// code inside every interval, whatever follows). Either is final.
CodecStatus lzariExpandWhole(LzariState& state, InputWindow& in, Observer& observer);

// The size of the stream that ends where the decoder stands after its last
// decision: the header, and the bits the encoder wrote (the decoder holds
// kReadAheadBits more) rounded up to their byte.
uint64_t streamSizeAt(uint64_t consumedBits);

// After a finished expansion: the length of the stream the compressor
// wrote, as far as the decoder can tell it from the bits it has taken. An
// input shorter than this lost bits of its last item; bytes beyond it are
// not part of the stream.
uint64_t expandedStreamSize(const LzariState& state);

}  // namespace quorvin::lzari
