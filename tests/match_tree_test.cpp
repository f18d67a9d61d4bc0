// SPDX-License-Identifier: MIT
// The match tree in both variants: candidates, ties, replacement, deletion.
#include <gtest/gtest.h>

#include <cstring>

#include "lzari/nearest_longest_rule.h"
#include "lzss/match_tree.h"

namespace quorvin::lzss {
namespace {

// One tree of each variant for the tests, as a file library keeps one.
template <int M>
MatchTree<M> matchTree{};

template <int M>
using RuleOf = std::conditional_t<M == 18, FirstLongestRule, lzari::NearestLongestRule>;

template <int M>
void insert(int r)
{
    insertNode<RuleOf<M>>(matchTree<M>, r);
}

template <int M>
void remove(int p)
{
    deleteNode(matchTree<M>, p);
}

// Writes text at ring position at, with the mirror bytes behind the window.
template <int M>
void place(int at, const char* text)
{
    auto& t = matchTree<M>;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        int x = (at + static_cast<int>(i)) & kRingMask;
        t.ringBuffer[x] = static_cast<uint8_t>(text[i]);
        if (x < M - 1) t.ringBuffer[x + kRingSize] = static_cast<uint8_t>(text[i]);
    }
}

template <int M>
void clearRing()
{
    std::memset(matchTree<M>.ringBuffer, '.', sizeof matchTree<M>.ringBuffer);
    initTree(matchTree<M>);
}

TEST(MatchTree, FirstInsertionMeetsNoCandidateAndKeepsThePosition)
{
    clearRing<18>();
    matchTree<18>.matchPosition = 1234;
    place<18>(10, "abc");
    insert<18>(10);
    EXPECT_EQ(matchTree<18>.matchLength, 0);
    EXPECT_EQ(matchTree<18>.matchPosition, 1234);
    EXPECT_EQ(matchTree<18>.rightChild[kRootBase + 'a'], 10);
    EXPECT_EQ(matchTree<18>.parent[10], kRootBase + 'a');
}

TEST(MatchTree, ShortVariantCountsEveryNodeAndReportsThePosition)
{
    clearRing<18>();
    place<18>(100, "ax");
    place<18>(200, "ay");
    insert<18>(100);
    insert<18>(200);
    EXPECT_EQ(matchTree<18>.matchLength, 1);
    EXPECT_EQ(matchTree<18>.matchPosition, 100);
}

TEST(MatchTree, LongVariantIgnoresNodesSharingTwoBytesOrFewer)
{
    clearRing<60>();
    matchTree<60>.matchPosition = 77;
    place<60>(100, "abx");
    place<60>(200, "aby");
    insert<60>(100);
    insert<60>(200);
    EXPECT_EQ(matchTree<60>.matchLength, 0);
    EXPECT_EQ(matchTree<60>.matchPosition, 77);
}

// Two earlier strings share five bytes with the new one. The short variant
// keeps the first met (the top node), the long one the nearer behind r.
TEST(MatchTree, TiesGoToTheFirstMetOrTheNearest)
{
    clearRing<18>();
    clearRing<60>();
    for (auto* place5 : {&place<18>, &place<60>}) {
        place5(100, "abcdeX");
        place5(300, "abcdeZ");
        place5(500, "abcdeY");
    }
    for (int p : {100, 300, 500}) {
        insert<18>(p);
        insert<60>(p);
    }
    EXPECT_EQ(matchTree<18>.matchLength, 5);
    EXPECT_EQ(matchTree<18>.matchPosition, 100);
    EXPECT_EQ(matchTree<60>.matchLength, 5);
    EXPECT_EQ(matchTree<60>.matchPosition, 200);  // 500 - 300
}

TEST(MatchTree, FullMatchReplacesTheOlderNode)
{
    clearRing<18>();
    place<18>(40, "qqqqqqqqqqqqqqqqqqA");
    place<18>(80, "qqqqqqqqqqqqqqqqqqB");
    place<18>(120, "qB");
    insert<18>(40);
    insert<18>(120);
    insert<18>(80);
    auto& t = matchTree<18>;
    EXPECT_EQ(t.matchLength, 18);
    EXPECT_EQ(t.matchPosition, 40);
    EXPECT_EQ(t.parent[40], kNil);
    EXPECT_EQ(t.rightChild[kRootBase + 'q'], 80);
    EXPECT_EQ(t.parent[120], 80);
    remove<18>(40);  // no longer in a tree: nothing changes
    EXPECT_EQ(t.rightChild[kRootBase + 'q'], 80);
}

TEST(MatchTree, DeletionUsesThePredecessorAndKeepsTheOrder)
{
    auto& t = matchTree<18>;
    clearRing<18>();
    // Keys by second byte: m (top), f, t, c, h (right of f), g (left of h).
    const struct {
        int position;
        const char* text;
    } nodes[] = {{10, "km"}, {20, "kf"}, {30, "kt"}, {40, "kc"}, {50, "kh"}, {60, "kg"}};
    for (const auto& node : nodes) place<18>(node.position, node.text);
    for (const auto& node : nodes) insert<18>(node.position);

    remove<18>(10);  // two children: predecessor h takes its place
    EXPECT_EQ(t.rightChild[kRootBase + 'k'], 50);
    EXPECT_EQ(t.parent[50], kRootBase + 'k');
    EXPECT_EQ(t.leftChild[50], 20);
    EXPECT_EQ(t.rightChild[50], 30);
    EXPECT_EQ(t.rightChild[20], 60);  // g moved up into h's place
    EXPECT_EQ(t.parent[60], 20);
    EXPECT_EQ(t.parent[10], kNil);

    remove<18>(20);  // f: two children, left child c has no right child
    EXPECT_EQ(t.leftChild[50], 40);
    EXPECT_EQ(t.rightChild[40], 60);
    EXPECT_EQ(t.parent[60], 40);

    remove<18>(50);
    remove<18>(40);
    remove<18>(60);
    remove<18>(30);
    EXPECT_EQ(t.rightChild[kRootBase + 'k'], kNil);
}

TEST(MatchTree, KeysNearTheEndOfTheWindowReadTheMirror)
{
    clearRing<18>();
    place<18>(4090, "wrapping-around!!");
    place<18>(500, "wrapping-around!!X");
    insert<18>(500);
    insert<18>(4090);
    EXPECT_EQ(matchTree<18>.matchLength, 17);
    EXPECT_EQ(matchTree<18>.matchPosition, 500);
}

}  // namespace
}  // namespace quorvin::lzss
