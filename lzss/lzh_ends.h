// SPDX-License-Identifier: MIT
// Where an LZH stream that starts at a byte can end: the stream scanner's
// proof for a format without an end mark.
//
// The compressor is deterministic, so a stream is exactly what it writes
// for the stream's expansion. The bytes are expanded item by item and the
// expansion compressed again beside it; once the two part, the stream's
// end lies near that byte. Every item boundary there at which the
// compressor can stop (its group has no flag bit after it) is tried: a
// copy of the compressor from a snapshot taken before that place codes the
// expansion up to the boundary and must give exactly the bytes up to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzss/lzss_codec.h"

namespace quorvin::lzss {

// A byte at which a stream from the start ends, and its expansion's size.
struct LzhEnd {
    uint64_t end;
    uint64_t expanded;
};

// The compressor's state at a point of the expansion, and where it stood.
struct LzhSnapshot {
    MatchTree<kLzhMaxMatch> tree;
    RunStats runStats;
    MatchRun run;
    GroupBuffer group;
    bool hadInput;
    uint64_t taken;    // the expansion bytes it has read
    uint64_t written;  // the stream bytes it has written
};

// The search's working state, one per thread, made once. The vectors are
// the owner's: the search grows them as a stream needs and keeps them for
// the next.
struct LzhEndSearch {
    static constexpr int kSnapshots = 8;
    LzhState compressor;
    LzhState runner;
    LzhState trial;
    LzhSnapshot snapshots[kSnapshots];
    std::vector<uint8_t> expansion;
    std::vector<LzhEnd> boundaries;
};

// Every end e at which bytes[0..e) is what the compressor writes for its
// expansion, in ascending order, into ends (emptied first). The stream is
// looked at up to the bytes' end at most. Returns whether the search ran
// into the bytes' end: when it did not, more bytes after them give the
// same ends.
bool findLzhEnds(LzhEndSearch& search, const uint8_t* bytes, std::size_t size, std::vector<LzhEnd>& ends);

}  // namespace quorvin::lzss
