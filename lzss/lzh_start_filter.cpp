// SPDX-License-Identifier: MIT
// The LZH start test.
//
// A match names an absolute ring position; at expansion byte n the coding
// position is kRingSize - kLzhMaxMatch + n, and the tree holds the
// positions 1 to n + 18 behind it (up to the ring's size less the
// look-ahead). A rule broken at an item bounds every stream from the start:
// a position the tree does not hold ends it before the item; a literal
// beside a longer match, or a short match, is written only where the source
// ends within the next two bytes, so the stream ends at most two bytes
// after the item.
#include "lzss/lzh_start_filter.h"

#include <algorithm>

namespace quorvin::lzss {

namespace {

constexpr std::size_t kLookedAtPastLeast = 48;
constexpr int kRingStart = kRingSize - kLzhMaxMatch;
constexpr int kHeldBehind = kRingSize - kLzhMaxMatch;
// A broken literal or short-match rule: the stream ends within this many
// bytes after the item (one more literal, and its group's flag byte).
constexpr uint64_t kEndAfterBrokenRule = 2;

}  // namespace

void initLzhStartFilter(LzhStartFilter& filter)
{
    initMatchRules(filter.rules);
}

bool lzhMayStart(LzhStartFilter& filter, const uint8_t* bytes, std::size_t size, std::size_t least)
{
    auto& rules = filter.rules;
    restartMatchRules(rules);
    const std::size_t limit = std::min(size, least + kLookedAtPastLeast);
    // The longest stream from here that the rules leave.
    uint64_t longest = size;
    std::size_t c = 0;
    while (c < limit) {
        const unsigned flags = bytes[c++];
        bool stop = false;
        for (int k = 0; k < 8 && !stop; ++k) {
            if (c >= size || !hasRoom(rules, kLzhMaxMatch)) {
                stop = true;
                break;
            }
            if ((flags >> k) & 1) {
                appendLiteral(rules, bytes[c], true, c + 1 + kEndAfterBrokenRule);
                c += 1;
            } else {
                if (c + 2 > size) {
                    stop = true;
                    break;
                }
                const int position = bytes[c] | ((bytes[c + 1] & 0xF0) << 4);
                const int length = (bytes[c + 1] & 0x0F) + 3;
                const int distance = (kRingStart + rules.length - position) & kRingMask;
                if (distance == 0 || distance > std::min(rules.length + kLzhMaxMatch, kHeldBehind)) {
                    longest = c;
                    stop = true;
                    break;
                }
                appendMatch(rules, distance, length, true, c + 2 + kEndAfterBrokenRule);
                c += 2;
            }
            uint64_t bound = 0;
            if (!checkRules(rules, bound)) {
                longest = std::min<uint64_t>(longest, bound);
                stop = true;
            }
            if (c >= limit) stop = true;
        }
        if (stop) break;
    }
    return longest >= least;
}

}  // namespace quorvin::lzss
