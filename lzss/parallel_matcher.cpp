// SPDX-License-Identifier: MIT
// The share-out of trees to the workers of the parallel match finder.
#include "lzss/parallel_matcher.h"

namespace quorvin::lzss {

TreeAssignment assignTrees(const uint64_t (&counts)[256], int workers)
{
    TreeAssignment a{};
    int order[256];
    for (int tree = 0; tree < 256; ++tree) order[tree] = tree;
    // Ties go to the lower byte value, so that equal inputs share alike.
    std::stable_sort(order, order + 256, [&](int x, int y) { return counts[x] > counts[y]; });
    for (int tree : order) {
        int least = 0;
        for (int w = 1; w < workers; ++w)
            if (a.load[w] < a.load[least]) least = w;
        a.owner[tree] = static_cast<uint8_t>(least);
        a.load[least] += counts[tree];
    }
    return a;
}

uint64_t largestLoad(const uint8_t (&owner)[256], const uint64_t (&counts)[256], int workers)
{
    uint64_t load[kMaxWorkers] = {};
    for (int tree = 0; tree < 256; ++tree) load[owner[tree]] += counts[tree];
    return *std::max_element(load, load + workers);
}

}  // namespace quorvin::lzss
