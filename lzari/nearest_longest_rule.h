// SPDX-License-Identifier: MIT
// The LZARI candidate rule of the match tree walk.
#pragma once

#include "lzss/match_tree.h"

namespace quorvin::lzari {

// Only nodes sharing more than kThreshold bytes are candidates; the longest
// wins, the nearest behind r among equals, and the match is its distance
// back from r. As masks, since the choice is as good as random.
struct NearestLongestRule {
    static void consider(int shared, unsigned p, int r, int& matchLength, int& matchPosition)
    {
        const int distance = (r - static_cast<int>(p)) & lzss::kRingMask;
        const bool candidate = shared > lzss::kThreshold;
        const bool longer = candidate && shared > matchLength;
        const bool nearer = candidate && shared == matchLength && distance < matchPosition;
        const int chosen = -static_cast<int>(longer || nearer);
        matchPosition = (distance & chosen) | (matchPosition & ~chosen);
        matchLength = longer ? shared : matchLength;
    }
};

}  // namespace quorvin::lzari
