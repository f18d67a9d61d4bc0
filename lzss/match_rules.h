// SPDX-License-Identifier: MIT
// The greedy rules of the LZSS compressors, checked on the first bytes of
// an expansion: where the stream scanner asks whether a stream can start.
//
// Both compressors code the longest match the tree finds, and a literal
// only where no earlier position shares three bytes with the coding
// position: the tree walk always meets the longest match, and the tree
// holds every position from kMaxMatch before the start on (spaces) up to
// the one before the coding position. So a literal at m is wrong when some
// earlier position shares the three bytes from m, and a match of length L
// below kMaxMatch when some earlier position shares L + 1 bytes, unless the
// source ends inside those bytes (the compressor cuts its look-ahead
// there). A rule needs the bytes after m, so it is checked once the
// expansion holds them.
#pragma once

#include <cstdint>
#include <cstring>

#include "lzss/match_tree.h"

namespace quorvin::lzss {

// Positions are counted from the expansion's first byte; the kMaxMatch
// spaces before it lie at -kMaxMatch..-1.
template <int MaxMatch>
struct MatchRules {
    static constexpr int kFront = MaxMatch;
    // The expansion bytes a check looks at, at most.
    static constexpr int kCapacity = 2048;
    static constexpr int kPending = 512;
    static constexpr int kSlots = 4096;

    struct Check {
        int32_t position;
        int32_t length;  // 1 for a literal
        uint64_t bound;  // what the check tells when it fails (the caller's)
    };
    struct Slot {
        uint32_t stamp;
        uint32_t key;
    };

    uint8_t bytes[kFront + kCapacity + MaxMatch + 8];
    int32_t length;
    int32_t inserted;  // the next position whose three bytes go in the set
    uint32_t stamp;
    int32_t head;
    int32_t tail;
    Check pending[kPending];
    Slot slots[kSlots];
};

template <int MaxMatch>
void initMatchRules(MatchRules<MaxMatch>& rules)
{
    std::memset(rules.bytes, kSpace, MatchRules<MaxMatch>::kFront);
    std::memset(rules.slots, 0, sizeof rules.slots);
    rules.stamp = 0;
}

// The start of another expansion.
template <int MaxMatch>
void restartMatchRules(MatchRules<MaxMatch>& rules)
{
    rules.length = 0;
    rules.inserted = -MatchRules<MaxMatch>::kFront;
    rules.head = rules.tail = 0;
    if (++rules.stamp == 0) {
        std::memset(rules.slots, 0, sizeof rules.slots);
        rules.stamp = 1;
    }
}

// Whether the expansion has room for count more bytes and one more check.
template <int MaxMatch>
bool hasRoom(const MatchRules<MaxMatch>& rules, int count)
{
    return rules.length + count <= MatchRules<MaxMatch>::kCapacity &&
           rules.tail - rules.head < MatchRules<MaxMatch>::kPending;
}

template <int MaxMatch>
inline const uint8_t* at(const MatchRules<MaxMatch>& rules, int position)
{
    return rules.bytes + MatchRules<MaxMatch>::kFront + position;
}

template <int MaxMatch>
void appendLiteral(MatchRules<MaxMatch>& rules, uint8_t byte, bool checked, uint64_t bound)
{
    if (checked) rules.pending[rules.tail++ % MatchRules<MaxMatch>::kPending] = {rules.length, 1, bound};
    rules.bytes[MatchRules<MaxMatch>::kFront + rules.length++] = byte;
}

// A match of length bytes from distance back (1 up to the positions before
// the expansion's start that the tree holds).
template <int MaxMatch>
void appendMatch(MatchRules<MaxMatch>& rules, int distance, int length, bool checked, uint64_t bound)
{
    if (checked && length < MaxMatch)
        rules.pending[rules.tail++ % MatchRules<MaxMatch>::kPending] = {rules.length, length, bound};
    uint8_t* to = rules.bytes + MatchRules<MaxMatch>::kFront + rules.length;
    for (int k = 0; k < length; ++k) to[k] = to[k - distance];
    rules.length += length;
}

namespace detail {

inline uint32_t threeBytes(const uint8_t* p)
{
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

template <int MaxMatch>
uint32_t slotOf(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - 12);
}

// Puts the three bytes of every position before limit into the set.
template <int MaxMatch>
void insertBefore(MatchRules<MaxMatch>& rules, int limit)
{
    constexpr uint32_t kMask = MatchRules<MaxMatch>::kSlots - 1;
    for (; rules.inserted < limit; ++rules.inserted) {
        const uint32_t key = threeBytes(at(rules, rules.inserted));
        uint32_t slot = slotOf<MaxMatch>(key);
        while (rules.slots[slot].stamp == rules.stamp && rules.slots[slot].key != key) slot = (slot + 1) & kMask;
        rules.slots[slot] = {rules.stamp, key};
    }
}

template <int MaxMatch>
bool hasThree(const MatchRules<MaxMatch>& rules, uint32_t key)
{
    constexpr uint32_t kMask = MatchRules<MaxMatch>::kSlots - 1;
    for (uint32_t slot = slotOf<MaxMatch>(key);; slot = (slot + 1) & kMask) {
        if (rules.slots[slot].stamp != rules.stamp) return false;
        if (rules.slots[slot].key == key) return true;
    }
}

// Whether a position before m shares count bytes with m.
template <int MaxMatch>
bool sharesBefore(const MatchRules<MaxMatch>& rules, int m, int count)
{
    const uint8_t* target = at(rules, m);
    for (int p = -MatchRules<MaxMatch>::kFront; p < m; ++p)
        if (std::memcmp(at(rules, p), target, static_cast<std::size_t>(count)) == 0) return true;
    return false;
}

}  // namespace detail

// Checks the rules whose bytes the expansion now holds. Returns false, with
// bound set to the failed check's, when one fails.
template <int MaxMatch>
bool checkRules(MatchRules<MaxMatch>& rules, uint64_t& bound)
{
    constexpr int kPending = MatchRules<MaxMatch>::kPending;
    while (rules.head < rules.tail) {
        const auto& check = rules.pending[rules.head % kPending];
        const int need = check.length == 1 ? 3 : check.length + 1;
        if (check.position + need > rules.length) {
            // Checks come in order of position; a later literal may be due
            // before an earlier long match, so look on for those only.
            break;
        }
        bool broken;
        if (check.length == 1) {
            detail::insertBefore(rules, check.position);
            broken = detail::hasThree(rules, detail::threeBytes(at(rules, check.position)));
        } else {
            broken = detail::sharesBefore(rules, check.position, need);
        }
        ++rules.head;
        if (broken) {
            bound = check.bound;
            return false;
        }
    }
    return true;
}

}  // namespace quorvin::lzss
