// The driving protocol by which both LZSS compressors feed the match tree.
//
// The input fills the ring from position kRingSize - kMaxMatch on, behind
// spaces. Each coding step codes the match at the coding position r (or a
// literal when it is too short), then advances by the bytes it covered: the
// oldest position s is taken out of its tree and overwritten with the next
// input byte (and its mirror behind the window), and the new r is inserted.
// Once the input has ended the lookahead shrinks instead until it is empty.
#pragma once

#include "byte_io.h"
#include "match_tree.h"

namespace quorvin::lzss {

// Starts a compression run: empties the trees, fills the window with
// spaces, reads up to kMaxMatch bytes into the lookahead and, when any
// arrived, inserts the kMaxMatch positions before it and then the first
// coding position. Returns the number of bytes read.
template <int MaxMatch>
int startMatching(InputSpan& source)
{
    auto& t = matchTree<MaxMatch>;
    constexpr int kStart = kRingSize - MaxMatch;
    initTree<MaxMatch>();
    std::memset(t.ringBuffer, kSpace, kStart);
    int lookaheadLength = 0;
    int c;
    while (lookaheadLength < MaxMatch && readByte(source, c))
        t.ringBuffer[kStart + lookaheadLength++] = static_cast<uint8_t>(c);
    if (lookaheadLength == 0) return 0;
    for (int i = 1; i <= MaxMatch; ++i) insertNode<MaxMatch>(kStart - i);
    insertNode<MaxMatch>(kStart);
    return lookaheadLength;
}

// Runs the coding steps of a run that startMatching began with
// lookaheadLength bytes. For each step it calls coder.literal(byte) or
// coder.match(length, position), then coder.accountRead(count) with the
// number of input bytes the step's advance read.
template <int MaxMatch, typename Coder>
void codeMatches(InputSpan& source, int lookaheadLength, Coder& coder)
{
    auto& t = matchTree<MaxMatch>;
    int r = kRingSize - MaxMatch;
    int s = 0;
    while (lookaheadLength > 0) {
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
            deleteNode<MaxMatch>(s);
            t.ringBuffer[s] = static_cast<uint8_t>(c);
            if (s < MaxMatch - 1) t.ringBuffer[s + kRingSize] = static_cast<uint8_t>(c);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            insertNode<MaxMatch>(r);
            ++read;
        }
        coder.accountRead(read);
        for (int i = read; i < advance; ++i) {
            deleteNode<MaxMatch>(s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--lookaheadLength != 0) insertNode<MaxMatch>(r);
        }
    }
}

}  // namespace quorvin::lzss
