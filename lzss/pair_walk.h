// Two insertions of one worker walked down the tree at once: a, then b,
// with the deletions that fall due between them. A single walk waits on
// one load chain per level; two independent chains overlap.
//
// Both walks run on the tree as it stands before a goes in, and change
// nothing. Then a is linked in, the deletions between a and b run, and b's
// walk is taken as it is unless one of these changes touched a link it
// followed, in which case b is inserted again by insertNode:
// - a hung under node X on one side (a nil link): b's walk read that link
//   only if it ended at that same nil link of X; it would then go on to a.
// - a replaced node P, whose whole key equals a's: b's walk would meet a
//   where it met P, and compare the same, but a's position is another
//   candidate. b met P only if P carries b's mark.
// - A deletion of node d changes links only inside d's subtree and the
//   link of d's parent to d: b's walk followed one of them only if it met
//   d, that is when d carries b's mark.
// When none of these holds, b's walk meets the same nodes with the same
// shared lengths on the changed tree, so it picks the same match and ends
// at the same nil link or the same node to replace, which still has the
// links b's walk read. Two insertions in different trees never meet.
//
// b marks each node it meets with the pair's number; the numbers wrap, so
// an old mark equal to the current number only costs a needless second
// walk.
#pragma once

#include <bit>
#include <cstdint>

#include "lzss/match_tree.h"

namespace quorvin::lzss {

// The marks a worker's pair walks leave on the nodes.
template <int Slots>
struct WalkMarks {
    uint16_t mark[Slots];
    uint16_t pair;
};

// Where a walk stands: the node it is at or ended at, the next one and its
// first key word, the side taken, and the match so far.
struct WalkState {
    unsigned p;
    unsigned next;
    uint64_t nodeWord;
    uint64_t rightMask;
    int matchLength;
    int matchPosition;
    bool replaces;  // ended at p, whose whole key equals its own
};

// Starts a walk of r from the root of its tree.
template <int MaxMatch, int Slots>
inline WalkState startWalk(const MatchTree<MaxMatch, Slots>& t, int r, int matchPosition)
{
    const unsigned root = MatchTree<MaxMatch, Slots>::kRoots + t.ringBuffer[r];
    const unsigned next = t.rightChild[root];
    const uint64_t nodeWord = next != MatchTree<MaxMatch, Slots>::kNilSlot ? loadOrdered(t.ringBuffer + next + 1) : 0;
    return WalkState{root, next, nodeWord, ~uint64_t{0}, 0, matchPosition, false};
}

// One level of insertNode's walk without its changes to the tree; marks
// the node met when marks is given. True when the walk has ended.
template <typename CandidateRule, int MaxMatch, int Slots>
[[gnu::always_inline]] inline bool stepWalk(const MatchTree<MaxMatch, Slots>& t, const KeyWords<MaxMatch>& keyWords,
                                            int r, WalkState& w, WalkMarks<Slots>* marks)
{
    const uint8_t* ring = t.ringBuffer;
    const unsigned p = w.next;
    w.p = p;
    if (marks != nullptr) marks->mark[p] = marks->pair;
    const unsigned left = t.leftChild[p];
    const unsigned right = t.rightChild[p];
    const uint64_t leftWord = loadOrdered(ring + left + 1);
    const uint64_t rightWord = loadOrdered(ring + right + 1);
    int i;
    uint64_t rightMask;
    if (keyWords.word[0] != w.nodeWord) {
        i = 1 + (std::countl_zero(keyWords.word[0] ^ w.nodeWord) >> 3);
        rightMask = 0 - static_cast<uint64_t>(w.nodeWord < keyWords.word[0]);
    } else {
        bool greater;
        keyWords.compareBeyondFirstWord(ring + p, i, greater);
        rightMask = 0 - static_cast<uint64_t>(greater);
    }
    CandidateRule::consider(i, p, r, w.matchLength, w.matchPosition);
    if (i == MaxMatch) [[unlikely]] {
        w.replaces = true;
        return true;
    }
    w.rightMask = rightMask;
    w.next = left ^ ((left ^ right) & static_cast<unsigned>(rightMask));
    w.nodeWord = leftWord ^ ((leftWord ^ rightWord) & rightMask);
    return w.next == MatchTree<MaxMatch, Slots>::kNilSlot;
}

// Puts r where its finished walk ended.
template <int MaxMatch, int Slots>
inline void linkWalk(MatchTree<MaxMatch, Slots>& t, int r, const WalkState& w)
{
    if (w.replaces) {
        replaceNode(t, static_cast<int>(w.p), r);
        return;
    }
    (w.rightMask != 0 ? t.rightChild : t.leftChild)[w.p] = static_cast<uint16_t>(r);
    t.parent[r] = static_cast<uint16_t>(w.p);
}

// The match of an insertion.
struct WalkMatch {
    int32_t length;
    int32_t position;
};

// Inserts a and then b into their trees, as insertNode of a, the
// deletions deleteBetween makes, and insertNode of b would, and returns
// a's match; b's is left in t.matchLength and t.matchPosition.
// deleteBetween(deleteOne) calls deleteOne(p) for each position to take
// out between the two.
template <typename CandidateRule, int MaxMatch, int Slots, typename DeleteBetween>
WalkMatch insertPair(MatchTree<MaxMatch, Slots>& t, int a, int b, WalkMarks<Slots>& marks, DeleteBetween deleteBetween)
{
    constexpr int kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    const KeyWords<MaxMatch> keyA(&t.ringBuffer[a]);
    const KeyWords<MaxMatch> keyB(&t.ringBuffer[b]);
    const uint16_t pair = ++marks.pair;
    t.leftChild[a] = kNilSlot;
    t.rightChild[a] = kNilSlot;
    t.leftChild[b] = kNilSlot;
    t.rightChild[b] = kNilSlot;
    WalkState wa = startWalk(t, a, t.matchPosition);
    WalkState wb = startWalk(t, b, 0);
    bool doneA = wa.next == kNilSlot;
    bool doneB = wb.next == kNilSlot;
    while (!doneA && !doneB) {
        doneA = stepWalk<CandidateRule>(t, keyA, a, wa, static_cast<WalkMarks<Slots>*>(nullptr));
        doneB = stepWalk<CandidateRule>(t, keyB, b, wb, &marks);
    }
    while (!doneA) doneA = stepWalk<CandidateRule>(t, keyA, a, wa, static_cast<WalkMarks<Slots>*>(nullptr));
    while (!doneB) doneB = stepWalk<CandidateRule>(t, keyB, b, wb, &marks);

    linkWalk(t, a, wa);
    bool stale = wa.replaces ? marks.mark[wa.p] == pair
                             : !wb.replaces && wb.p == wa.p && (wb.rightMask != 0) == (wa.rightMask != 0);
    deleteBetween([&](int p) {
        deleteNode(t, p);
        stale |= marks.mark[p] == pair;
    });
    // An insertion that meets no candidate keeps the match position before
    // it: a's.
    if (stale) {
        t.matchPosition = wa.matchPosition;
        insertNode<CandidateRule>(t, b);
    } else {
        linkWalk(t, b, wb);
        t.matchLength = wb.matchLength;
        t.matchPosition = wb.matchLength != 0 ? wb.matchPosition : wa.matchPosition;
    }
    return WalkMatch{wa.matchLength, wa.matchPosition};
}

}  // namespace quorvin::lzss
