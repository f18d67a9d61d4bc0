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

// One level of insertNode's walk, at node p whose first key word is
// nodeWord, without its changes to the tree: returns the number of bytes
// the keys share and moves next and nodeWord on to the child on r's side.
template <typename CandidateRule, int MaxMatch, int Slots>
[[gnu::always_inline]] inline int walkLevel(const MatchTree<MaxMatch, Slots>& t, const KeyWords<MaxMatch>& keyWords,
                                            int r, unsigned p, unsigned& next, uint64_t& nodeWord, int& matchLength,
                                            int& matchPosition)
{
    const uint8_t* ring = t.ringBuffer;
    const unsigned left = t.leftChild[p];
    const unsigned right = t.rightChild[p];
    const uint64_t leftWord = loadOrdered(ring + left + 1);
    const uint64_t rightWord = loadOrdered(ring + right + 1);
    int i;
    uint64_t rightMask;
    if (keyWords.word[0] != nodeWord) {
        i = 1 + (std::countl_zero(keyWords.word[0] ^ nodeWord) >> 3);
        rightMask = 0 - static_cast<uint64_t>(nodeWord < keyWords.word[0]);
    } else {
        bool greater;
        keyWords.compareBeyondFirstWord(ring + p, i, greater);
        rightMask = 0 - static_cast<uint64_t>(greater);
    }
    CandidateRule::consider(i, p, r, matchLength, matchPosition);
    next = left ^ ((left ^ right) & static_cast<unsigned>(rightMask));
    nodeWord = leftWord ^ ((leftWord ^ rightWord) & rightMask);
    return i;
}

// Where a finished walk ended: at node p, whose whole key equals the
// walker's (replaces), or at p's nil link on the right or the left.
struct WalkEnd {
    unsigned p;
    bool replaces;
    bool right;
};

// The end of a walk of keyWords that has reached node p: p itself when
// shared is kMaxMatch, else the nil link next was read from.
template <int MaxMatch, int Slots>
inline WalkEnd endOfWalk(const MatchTree<MaxMatch, Slots>& t, const KeyWords<MaxMatch>& keyWords, unsigned p,
                         int shared)
{
    if (shared == MaxMatch) return WalkEnd{p, true, false};
    if (p >= static_cast<unsigned>(MatchTree<MaxMatch, Slots>::kRoots)) return WalkEnd{p, false, true};
    const uint64_t nodeWord = loadOrdered(t.ringBuffer + p + 1);
    bool greater = nodeWord < keyWords.word[0];
    if (nodeWord == keyWords.word[0]) {
        int i;
        keyWords.compareBeyondFirstWord(t.ringBuffer + p, i, greater);
    }
    return WalkEnd{p, false, greater};
}

// Walks on alone from next until the walk ends; marks the nodes met when
// marks is given.
template <typename CandidateRule, int MaxMatch, int Slots>
inline WalkEnd finishWalk(const MatchTree<MaxMatch, Slots>& t, const KeyWords<MaxMatch>& keyWords, int r,
                          unsigned p, int shared, unsigned next, uint64_t nodeWord, int& matchLength,
                          int& matchPosition, WalkMarks<Slots>* marks)
{
    constexpr unsigned kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    while (shared != MaxMatch && next != kNilSlot) {
        p = next;
        if (marks != nullptr) marks->mark[p] = marks->pair;
        shared = walkLevel<CandidateRule>(t, keyWords, r, p, next, nodeWord, matchLength, matchPosition);
    }
    return endOfWalk(t, keyWords, p, shared);
}

// Puts r where its walk ended.
template <int MaxMatch, int Slots>
inline void linkWalk(MatchTree<MaxMatch, Slots>& t, int r, const WalkEnd& end)
{
    if (end.replaces) {
        replaceNode(t, static_cast<int>(end.p), r);
        return;
    }
    (end.right ? t.rightChild : t.leftChild)[end.p] = static_cast<uint16_t>(r);
    t.parent[r] = static_cast<uint16_t>(end.p);
}

// Tells the compiler that the walks' nodes and words are wanted in
// registers where the loop goes round: left to itself, it keeps them in
// memory, which puts a store and a load on each walk's chain.
inline void keepInRegisters(unsigned& pA, unsigned& pB, uint64_t& wordA, uint64_t& wordB)
{
#if defined(__GNUC__)
    asm("" : "+r"(pA), "+r"(pB), "+r"(wordA), "+r"(wordB));
#else
    (void)pA, (void)pB, (void)wordA, (void)wordB;
#endif
}

// Two walks side by side: each stands at node p, whose first key word is
// word, to compare with it next; after the walk, each goes on alone from
// node from, compared with it (shared bytes), to next.
struct PairWalkState {
    unsigned p[2];
    unsigned from[2];
    unsigned next[2];
    uint64_t word[2];
    int shared[2];
    int matchLength[2];
    int matchPosition[2];
};

// Walks a and b a level each in turn while both go on, marking b's
// nodes; stops when either has ended. A function of its own, so that the
// compiler gives its registers to the two walks alone.
template <typename CandidateRule, int MaxMatch, int Slots>
[[gnu::noinline]] void walkSideBySide(const MatchTree<MaxMatch, Slots>& t, const KeyWords<MaxMatch>& keyA,
                                      const KeyWords<MaxMatch>& keyB, int a, int b, WalkMarks<Slots>& marks,
                                      PairWalkState& s)
{
    constexpr unsigned kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    const uint16_t pair = marks.pair;
    unsigned pA = s.p[0];
    unsigned pB = s.p[1];
    uint64_t wordA = s.word[0];
    uint64_t wordB = s.word[1];
    // The matches so far live in memory: their chains are short beside
    // the walks', and the registers go to the nodes and their words.
    volatile int match[4] = {s.matchLength[0], s.matchPosition[0], s.matchLength[1], s.matchPosition[1]};
    const auto level = [&](const KeyWords<MaxMatch>& keyWords, int r, unsigned p, unsigned& next, uint64_t& word,
                           int w) {
        int matchLength = match[2 * w];
        int matchPosition = match[2 * w + 1];
        const int shared = walkLevel<CandidateRule>(t, keyWords, r, p, next, word, matchLength, matchPosition);
        match[2 * w] = matchLength;
        match[2 * w + 1] = matchPosition;
        return shared;
    };
    unsigned nextA;
    unsigned nextB;
    int sharedA;
    int sharedB = s.shared[1];
    marks.mark[pB] = pair;
    for (;;) {
        sharedA = level(keyA, a, pA, nextA, wordA, 0);
        if (sharedA == MaxMatch) [[unlikely]] {
            nextB = pB;  // b goes on from its node, not yet compared with
            break;
        }
        sharedB = level(keyB, b, pB, nextB, wordB, 1);
        if (sharedB == MaxMatch || nextA == kNilSlot || nextB == kNilSlot) [[unlikely]]
            break;
        pA = nextA;
        pB = nextB;
        marks.mark[pB] = pair;
        keepInRegisters(pA, pB, wordA, wordB);
    }
    s.from[0] = pA;
    s.from[1] = pB;
    s.next[0] = nextA;
    s.next[1] = nextB;
    s.word[0] = wordA;
    s.word[1] = wordB;
    s.shared[0] = sharedA;
    s.shared[1] = sharedB;
    s.matchLength[0] = match[0];
    s.matchPosition[0] = match[1];
    s.matchLength[1] = match[2];
    s.matchPosition[1] = match[3];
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
    const uint8_t* ring = t.ringBuffer;
    // A walk's first step from its root goes right; a walk whose tree is
    // empty ends at its root.
    PairWalkState s;
    s.from[0] = MatchTree<MaxMatch, Slots>::kRoots + ring[a];
    s.from[1] = MatchTree<MaxMatch, Slots>::kRoots + ring[b];
    for (int w = 0; w < 2; ++w) {
        s.p[w] = s.next[w] = t.rightChild[s.from[w]];
        s.word[w] = loadOrdered(ring + s.p[w] + 1);
        s.shared[w] = 0;
        s.matchLength[w] = 0;
    }
    s.matchPosition[0] = t.matchPosition;
    s.matchPosition[1] = 0;
    if (s.p[0] != kNilSlot && s.p[1] != kNilSlot) walkSideBySide<CandidateRule>(t, keyA, keyB, a, b, marks, s);
    const WalkEnd endA = finishWalk<CandidateRule>(t, keyA, a, s.from[0], s.shared[0], s.next[0], s.word[0],
                                                   s.matchLength[0], s.matchPosition[0],
                                                   static_cast<WalkMarks<Slots>*>(nullptr));
    const WalkEnd endB = finishWalk<CandidateRule>(t, keyB, b, s.from[1], s.shared[1], s.next[1], s.word[1],
                                                   s.matchLength[1], s.matchPosition[1], &marks);
    const int lengthA = s.matchLength[0];
    const int positionA = s.matchPosition[0];
    const int lengthB = s.matchLength[1];
    const int positionB = s.matchPosition[1];

    linkWalk(t, a, endA);
    bool stale = endA.replaces ? marks.mark[endA.p] == pair
                               : !endB.replaces && endB.p == endA.p && endB.right == endA.right;
    deleteBetween([&](int p) {
        deleteNode(t, p);
        stale |= marks.mark[p] == pair;
    });
    // An insertion that meets no candidate keeps the match position before
    // it: a's.
    if (stale) {
        t.matchPosition = positionA;
        insertNode<CandidateRule>(t, b);
    } else {
        linkWalk(t, b, endB);
        t.matchLength = lengthB;
        t.matchPosition = lengthB != 0 ? positionB : positionA;
    }
    return WalkMatch{lengthA, positionA};
}

}  // namespace quorvin::lzss
