// SPDX-License-Identifier: MIT
// Match tree: the ring buffer and the 256 binary search trees that find the
// longest earlier match for the LZSS compressors.
//
// The ring keeps the latest kRingSize input bytes; behind position 4095 it
// repeats the first kMaxMatch - 1 positions, so the key of any position (its
// kMaxMatch bytes) is read without wrapping. Each position is a node in the
// tree of its first byte, ordered by key bytes 1..kMaxMatch - 1. An
// insertion walks one path down its tree and picks the best match on the
// way; a node whose whole key equals the new one is replaced, so a tree
// never holds two equal keys and a long run of one byte stays shallow.
//
// Two variants share all of this and differ in the candidate rule that
// insertNode takes as a type: the 18-byte one (LZH, FirstLongestRule)
// counts every visited node, keeps the first of the longest and reports its
// ring position; the 60-byte one (LZARI, lzari::NearestLongestRule) counts
// only nodes sharing more than kThreshold bytes, prefers the nearest of the
// longest and reports the distance back from the inserted position.
//
// A MatchTree is never cleared beyond initTree: bytes an earlier run left in
// the ring take part in later comparisons, so its owner decides whether
// runs share one (the file libraries keep one per variant for the life of
// the process) or each starts from zero.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorvin::lzss {

constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kNil = kRingSize;
constexpr int kThreshold = 2;
constexpr int kRootBase = kRingSize + 1;
constexpr uint8_t kSpace = 0x20;

// The codecs' trees have kRingSize slots, one per ring position. A tree
// with more slots (Slots, a power of two) keeps a longer ring; node slots
// and ring positions are then the stream positions modulo Slots, and its
// nil and roots lie behind them.
template <int MaxMatch, int Slots = kRingSize>
struct MatchTree {
    static constexpr int kMaxMatch = MaxMatch;
    static constexpr int kSlots = Slots;
    static constexpr int kNilSlot = Slots;
    static constexpr int kRoots = Slots + 1;
    uint8_t ringBuffer[Slots + MaxMatch - 1];
    // Links hold positions, nil and roots (below 4353 with kRingSize
    // slots), in 16 bits: the walk then finds them in the first-level cache.
    uint16_t leftChild[Slots + 257];  // a root's left link is never used
    uint16_t rightChild[Slots + 257];
    uint16_t parent[Slots + 1];  // parent[kNilSlot] is a scratch slot
    int32_t matchLength;
    int32_t matchPosition;
};

// Empties all 256 trees: the roots and every parent entry. Child links are
// set when a position is inserted, so they are left as they are.
template <int MaxMatch, int Slots>
void initTree(MatchTree<MaxMatch, Slots>& t)
{
    constexpr int kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    constexpr int kRoots = MatchTree<MaxMatch, Slots>::kRoots;
    for (int i = kRoots; i < kRoots + 256; ++i) t.rightChild[i] = kNilSlot;
    for (int i = 0; i < Slots; ++i) t.parent[i] = kNilSlot;
}

// Eight bytes from p as one number whose most significant byte is p[0], so
// that comparing two such numbers compares the bytes in order.
inline uint64_t loadOrdered(const uint8_t* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The key bytes 1..kMaxMatch - 1 of a position, loaded once per insertion as
// ordered words from byte 1 on, with a last word that ends at the key's last
// byte and overlaps the one before it.
template <int MaxMatch>
struct KeyWords {
    static constexpr int kWords = (MaxMatch - 1) / 8;
    static constexpr int kTail = MaxMatch - 8;
    uint64_t word[kWords];
    uint64_t tail;

    explicit KeyWords(const uint8_t* key)
    {
        for (int w = 0; w < kWords; ++w) word[w] = loadOrdered(key + 1 + 8 * w);
        tail = loadOrdered(key + kTail);
    }

    // Compares with the key at other once their first words are equal:
    // sets the number of leading bytes they share (byte 0 included:
    // 9..kMaxMatch), and, when that is less than kMaxMatch, whether this
    // key is the greater.
    void compareBeyondFirstWord(const uint8_t* other, int& shared, bool& greater) const
    {
        for (int w = 1; w < kWords; ++w) {
            const uint64_t theirs = loadOrdered(other + 1 + 8 * w);
            if (word[w] != theirs) {
                shared = 1 + 8 * w + (std::countl_zero(word[w] ^ theirs) >> 3);
                greater = word[w] > theirs;
                return;
            }
        }
        const uint64_t theirs = loadOrdered(other + kTail);
        shared = tail != theirs ? kTail + (std::countl_zero(tail ^ theirs) >> 3) : MaxMatch;
        greater = tail > theirs;
    }
};

// Puts r in place of p, which leaves its tree.
template <int MaxMatch, int Slots>
void replaceNode(MatchTree<MaxMatch, Slots>& t, int p, int r)
{
    t.parent[r] = t.parent[p];
    t.leftChild[r] = t.leftChild[p];
    t.rightChild[r] = t.rightChild[p];
    t.parent[t.leftChild[p]] = r;
    t.parent[t.rightChild[p]] = r;
    int q = t.parent[p];
    if (t.rightChild[q] == p)
        t.rightChild[q] = r;
    else
        t.leftChild[q] = r;
    t.parent[p] = MatchTree<MaxMatch, Slots>::kNilSlot;
}

// The LZH candidate rule: every node met is a candidate, the first of the
// longest wins and its ring position is the match. As masks: whether a node
// is better is as good as random, and the compiler would branch on a plain
// choice.
struct FirstLongestRule {
    static void consider(int shared, unsigned p, int /*r*/, int& matchLength, int& matchPosition)
    {
        const int better = -static_cast<int>(shared > matchLength);
        matchPosition = (static_cast<int>(p) & better) | (matchPosition & ~better);
        matchLength = std::max(shared, matchLength);
    }
};

// Inserts position r, whose whole key is in the ring, into its tree and
// leaves the chosen match in matchLength and matchPosition. matchLength 0
// means no candidate was met; matchPosition then keeps its old value.
template <typename CandidateRule, int MaxMatch, int Slots>
void insertNode(MatchTree<MaxMatch, Slots>& t, int r)
{
    constexpr int kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    const uint8_t* key = &t.ringBuffer[r];
    const KeyWords<MaxMatch> keyWords(key);
    const uint8_t* ring = t.ringBuffer;
    // The result stays in registers during the walk: a store to the tree
    // could otherwise alias the ring bytes the walk reads.
    int matchLength = 0;
    int matchPosition = t.matchPosition;
    t.leftChild[r] = kNilSlot;
    t.rightChild[r] = kNilSlot;
    // Node numbers are unsigned, so that indexing with them needs no sign
    // extension on the walk's critical path.
    unsigned p = MatchTree<MaxMatch, Slots>::kRoots + key[0];
    unsigned next = t.rightChild[p];  // the first step from the root goes right
    if (next == kNilSlot) {
        t.rightChild[p] = r;
        t.parent[r] = p;
    }
    // Each step loads both children of the node and their first key words
    // before the comparison decides between them, so the walk waits for
    // one load per level instead of a chain of them. A missing child reads
    // the mirror bytes behind the window, which are never used.
    uint64_t nodeWord = next != kNilSlot ? loadOrdered(ring + next + 1) : 0;
    while (next != kNilSlot) {
        p = next;
        const unsigned left = t.leftChild[p];
        const unsigned right = t.rightChild[p];
        const uint64_t leftWord = loadOrdered(ring + left + 1);
        const uint64_t rightWord = loadOrdered(ring + right + 1);
        // The number of leading bytes the keys share (1..kMaxMatch), and,
        // below kMaxMatch, whether the new key is the greater, as a mask
        // that is all ones for the right side and serves the steps below
        // without a branch.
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
        if (i == MaxMatch) {
            replaceNode(t, p, r);
            break;
        }
        next = left ^ ((left ^ right) & static_cast<unsigned>(rightMask));
        nodeWord = leftWord ^ ((leftWord ^ rightWord) & rightMask);
        if (next == kNilSlot) {
            (rightMask != 0 ? t.rightChild : t.leftChild)[p] = static_cast<uint16_t>(r);
            t.parent[r] = p;
        }
    }
    t.matchLength = matchLength;
    t.matchPosition = matchPosition;
}

// The link of p's parent that leads to p.
template <int MaxMatch, int Slots>
uint16_t& linkToNode(MatchTree<MaxMatch, Slots>& t, int p)
{
    const int up = t.parent[p];
    // Which side p hangs on is as good as random: pick the link by a
    // conditional move.
    uint16_t* right = &t.rightChild[up];
    uint16_t* left = &t.leftChild[up];
    return *(*right == p ? right : left);
}

// Takes p out of its tree; nothing happens when p is in no tree. A node
// with two children is replaced by its in-order predecessor.
template <int MaxMatch, int Slots>
void deleteNode(MatchTree<MaxMatch, Slots>& t, int p)
{
    constexpr int kNilSlot = MatchTree<MaxMatch, Slots>::kNilSlot;
    if (t.parent[p] == kNilSlot) return;
    const int left = t.leftChild[p];
    const int right = t.rightChild[p];
    int q;
    // Nil is above every position, so the larger link is nil when a child
    // is missing: one branch instead of two.
    if (std::max(left, right) == kNilSlot) {
        q = left ^ right ^ kNilSlot;  // the child there is, or nil
    } else {
        q = left;
        if (t.rightChild[q] != kNilSlot) {
            do {
                q = t.rightChild[q];
            } while (t.rightChild[q] != kNilSlot);
            t.rightChild[t.parent[q]] = t.leftChild[q];
            t.parent[t.leftChild[q]] = t.parent[q];
            t.leftChild[q] = static_cast<uint16_t>(left);
            t.parent[left] = static_cast<uint16_t>(q);
        }
        t.rightChild[q] = static_cast<uint16_t>(right);
        t.parent[right] = static_cast<uint16_t>(q);
    }
    t.parent[q] = t.parent[p];
    linkToNode(t, p) = static_cast<uint16_t>(q);
    t.parent[p] = kNilSlot;
}

}  // namespace quorvin::lzss
