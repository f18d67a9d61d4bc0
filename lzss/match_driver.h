// SPDX-License-Identifier: MIT
// The driving protocol by which both LZSS compressors feed the match tree.
//
// The input fills the ring from position kRingSize - kMaxMatch on, behind
// spaces. Each coding step codes the match at the coding position r (or a
// literal when it is too short), then advances by the bytes it covered: the
// oldest position s is taken out of its tree and overwritten with the next
// input byte (and its mirror behind the window), and the new r is inserted.
// Once the input has ended the lookahead shrinks instead until it is empty.
//
// The driver can stop between any two steps and go on later: it returns
// when the input window cannot serve a whole step (kMaxMatch bytes) before
// the input has ended, and when the coder's output block is full. Its
// position lives in a MatchRun.
#pragma once

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "lzss/match_tree.h"

namespace quorvin::lzss {

struct MatchRun {
    int32_t r;
    int32_t s;
    int32_t lookaheadLength;
    int32_t startLength;  // the bytes the start read: 0 for an empty input
    bool started;
    bool progressPending;  // a step's progress is still to be reported
};

// Starts a compression run: empties the trees, fills the window with
// spaces, reads up to kMaxMatch bytes into the lookahead and, when any
// arrived, inserts the kMaxMatch positions before it and then the first
// coding position. Returns the number of bytes read.
template <typename Rule, int MaxMatch>
int startMatching(MatchTree<MaxMatch>& t, InputWindow& source)
{
    constexpr int kStart = kRingSize - MaxMatch;
    initTree(t);
    std::memset(t.ringBuffer, kSpace, kStart);
    int lookaheadLength = 0;
    int c;
    while (lookaheadLength < MaxMatch && readByte(source, c))
        t.ringBuffer[kStart + lookaheadLength++] = static_cast<uint8_t>(c);
    if (lookaheadLength == 0) return 0;
    for (int i = 1; i <= MaxMatch; ++i) insertNode<Rule>(t, kStart - i);
    insertNode<Rule>(t, kStart);
    return lookaheadLength;
}

// Runs the coding steps until the lookahead is empty (finished), the
// window cannot serve a step (needInput) or the coder's output is full
// (needOutput). The first call starts the run and tells the coder how many
// bytes the start read with coder.startRead(count). For each step it calls
// coder.literal(byte) or coder.match(length, position), then
// coder.accountRead(count) with the number of input bytes the step's
// advance read; each step's coder.reportProgress() follows once the output
// block has been found not to be full, so that a caller that empties the
// block sees the failure of a write before the progress of the step that
// filled it.
template <typename Rule, int MaxMatch, typename Coder>
CodecStatus codeMatches(MatchTree<MaxMatch>& t, MatchRun& run, InputWindow& window, Coder& coder)
{
    // A local copy of the window: the tree's stores could otherwise alias
    // its pointers.
    InputWindow source = window;
    if (!run.started) {
        if (!source.holds(MaxMatch)) return CodecStatus::needInput;
        const int startLength = startMatching<Rule>(t, source);
        run = MatchRun{kRingSize - MaxMatch, 0, startLength, startLength, true, false};
        coder.startRead(startLength);
    }
    int r = run.r;
    int s = run.s;
    int lookaheadLength = run.lookaheadLength;
    bool progressPending = run.progressPending;
    CodecStatus status;
    for (;;) {
        if (coder.outputFull()) {
            status = CodecStatus::needOutput;
            break;
        }
        if (progressPending) {
            coder.reportProgress();
            progressPending = false;
        }
        if (lookaheadLength == 0) {
            status = CodecStatus::finished;
            break;
        }
        if (!source.holds(MaxMatch)) {
            status = CodecStatus::needInput;
            break;
        }
        if (t.matchLength > lookaheadLength) t.matchLength = lookaheadLength;
        if (t.matchLength <= kThreshold) {
            t.matchLength = 1;
            coder.literal(t.ringBuffer[r]);
        } else {
            coder.match(t.matchLength, t.matchPosition);
        }
        const int advance = t.matchLength;
        int read = 0;
        int c;
        while (read < advance && readByte(source, c)) {
            deleteNode(t, s);
            t.ringBuffer[s] = static_cast<uint8_t>(c);
            if (s < MaxMatch - 1) t.ringBuffer[s + kRingSize] = static_cast<uint8_t>(c);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            insertNode<Rule>(t, r);
            ++read;
        }
        coder.accountRead(read);
        for (int i = read; i < advance; ++i) {
            deleteNode(t, s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--lookaheadLength != 0) insertNode<Rule>(t, r);
        }
        progressPending = true;
    }
    window = source;
    run.r = r;
    run.s = s;
    run.lookaheadLength = lookaheadLength;
    run.progressPending = progressPending;
    return status;
}

}  // namespace quorvin::lzss
