// SPDX-License-Identifier: MIT
// The search for an LZH stream's ends.
#include "lzss/lzh_ends.h"

#include <algorithm>
#include <cstring>

namespace quorvin::lzss {

namespace {

constexpr int kRingStart = kRingSize - kLzhMaxMatch;
constexpr int kHeldBehind = kRingSize - kLzhMaxMatch;
// The boundaries tried lie this close to the byte where the stream and the
// re-encoding part.
constexpr uint64_t kTriedBefore = 4096;
constexpr uint64_t kTriedAfter = 64;
// The stream walked at a time, and how often a snapshot is taken: the
// snapshots kept reach back beyond the expansion of kTriedBefore bytes
// and a step.
constexpr std::size_t kWalkStep = 1024;
constexpr uint64_t kSnapshotEvery = 8192;

// The item walk: the stream's bytes expanded one item at a time, with the
// ring positions of the format.
struct Walk {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t at;  // the next byte of the stream
    bool ended;      // at the bytes' end, or at an item no compressor writes
    bool ranOut;     // at the bytes' end
};

// Expands items until the stream reaches until (or its end), recording the
// boundaries where a stream can end.
void walkItems(Walk& walk, std::size_t until, std::vector<uint8_t>& x, std::vector<LzhEnd>& boundaries)
{
    while (!walk.ended && walk.at < until) {
        if (walk.at >= walk.size) {
            walk.ended = true;
            walk.ranOut = true;
            break;
        }
        const unsigned flags = walk.bytes[walk.at];
        std::size_t c = walk.at + 1;
        int k = 0;
        for (; k < 8; ++k) {
            const uint64_t n = x.size();
            if ((flags >> k) & 1) {
                if (c + 1 > walk.size) {
                    walk.ranOut = true;
                    break;
                }
                x.push_back(walk.bytes[c]);
                c += 1;
            } else {
                if (c + 2 > walk.size) {
                    walk.ranOut = true;
                    break;
                }
                const int position = walk.bytes[c] | ((walk.bytes[c + 1] & 0xF0) << 4);
                const int length = (walk.bytes[c + 1] & 0x0F) + 3;
                const auto distance =
                    static_cast<uint64_t>((kRingStart + static_cast<int64_t>(n) - position) & kRingMask);
                if (distance == 0 || distance > std::min<uint64_t>(n + kLzhMaxMatch, kHeldBehind)) {
                    walk.ended = true;
                    break;
                }
                for (int i = 0; i < length; ++i) {
                    const int64_t from =
                        static_cast<int64_t>(n + static_cast<uint64_t>(i)) - static_cast<int64_t>(distance);
                    x.push_back(from < 0 ? kSpace : x[static_cast<std::size_t>(from)]);
                }
                c += 2;
            }
            // The last group of a stream has no flag bit after its last item.
            if ((flags >> (k + 1)) == 0) boundaries.push_back({c, x.size()});
            walk.at = c;
        }
        // The bytes ended inside the group, or at an item no compressor
        // writes.
        if (k < 8) walk.ended = true;
    }
}

// The compressor's coding state (tree, run statistics, match run, group
// and whether it had input), from a state or a snapshot to either.
template <typename To, typename From>
void copyCodingState(To& to, const From& from)
{
    to.tree = from.tree;
    to.runStats = from.runStats;
    to.run = from.run;
    to.group = from.group;
    to.hadInput = from.hadInput;
}

void saveSnapshot(LzhSnapshot& snapshot, const LzhState& state, uint64_t taken, uint64_t written)
{
    copyCodingState(snapshot, state);
    snapshot.taken = taken;
    snapshot.written = written;
}

void copyCompressor(LzhState& to, const LzhState& from)
{
    copyCodingState(to, from);
    to.output.drained = 0;
    to.output.filled = 0;
}

void loadSnapshot(LzhState& state, const LzhSnapshot& snapshot)
{
    copyCodingState(state, snapshot);
    state.output.drained = 0;
    state.output.filled = 0;
}

// Runs the compressor on x[taken..to) (ended when ended), comparing its
// output with bytes from written on. Returns false once they differ, or
// once the output runs past size (then sets ranOut when given); taken and
// written move on with the compressor.
bool compressAndCompare(LzhState& state, const std::vector<uint8_t>& x, uint64_t& taken, uint64_t to, bool ended,
                        const uint8_t* bytes, std::size_t size, uint64_t& written, bool& finished,
                        bool* ranOut = nullptr)
{
    Observer observer = silentObserver();
    InputWindow in{x.data() + taken, x.data() + to, ended};
    finished = false;
    for (;;) {
        const CodecStatus status = lzssCompress(state, in, observer);
        const std::size_t filled = state.output.filled;
        state.output.filled = 0;
        const std::size_t comparable = written < size ? std::min<uint64_t>(filled, size - written) : 0;
        const auto equal = static_cast<std::size_t>(
            std::mismatch(state.output.bytes, state.output.bytes + comparable, bytes + written).first -
            state.output.bytes);
        written += equal;
        taken = static_cast<uint64_t>(in.next - x.data());
        if (equal < filled) {
            if (ranOut != nullptr && equal == comparable) *ranOut = true;
            return false;
        }
        if (status == CodecStatus::finished) {
            finished = true;
            return true;
        }
        if (status != CodecStatus::needOutput) return true;
    }
}

}  // namespace

bool findLzhEnds(LzhEndSearch& search, const uint8_t* bytes, std::size_t size, std::vector<LzhEnd>& ends)
{
    ends.clear();
    std::vector<uint8_t>& x = search.expansion;
    std::vector<LzhEnd>& boundaries = search.boundaries;
    x.clear();
    boundaries.clear();
    LzhState& state = search.compressor;
    beginCompression(state);
    int snapshotCount = 0;
    saveSnapshot(search.snapshots[snapshotCount++], state, 0, 0);
    Walk walk{bytes, size, 0, false, false};
    bool ranOut = false;
    uint64_t taken = 0;
    uint64_t agreed = 0;
    bool parted = false;
    std::size_t kept = 0;  // the boundaries before this one lie too far back
    for (;;) {
        const std::size_t until = parted ? agreed + kTriedAfter : walk.at + kWalkStep;
        walkItems(walk, until, x, boundaries);
        if (!parted) {
            bool finished = false;
            parted = !compressAndCompare(state, x, taken, x.size(), false, bytes, size, agreed, finished, &ranOut);
            const LzhSnapshot& last = search.snapshots[snapshotCount - 1];
            if (!parted && taken >= last.taken + kSnapshotEvery) {
                if (snapshotCount == LzhEndSearch::kSnapshots) {
                    std::rotate(search.snapshots, search.snapshots + 1, search.snapshots + snapshotCount);
                    --snapshotCount;
                }
                saveSnapshot(search.snapshots[snapshotCount++], state, taken, agreed);
            }
            // Boundaries far behind the agreement can no longer be tried.
            while (kept < boundaries.size() && boundaries[kept].end + kTriedBefore < agreed) ++kept;
            if (kept > 4096) {
                boundaries.erase(boundaries.begin(), boundaries.begin() + static_cast<std::ptrdiff_t>(kept));
                kept = 0;
            }
        }
        if (walk.ended || (parted && walk.at >= agreed + kTriedAfter)) break;
    }
    // The candidates in order; the runner goes from the snapshot before
    // the first to each in turn.
    std::size_t first = kept;
    while (first < boundaries.size() && boundaries[first].end + kTriedBefore < agreed) ++first;
    ranOut = ranOut || walk.ranOut;
    if (first == boundaries.size() || boundaries[first].end > agreed + kTriedAfter) return ranOut;
    int pick = snapshotCount - 1;
    while (pick > 0 && search.snapshots[pick].taken > boundaries[first].expanded) --pick;
    const LzhSnapshot& from = search.snapshots[pick];
    if (from.taken > boundaries[first].expanded) return ranOut;
    loadSnapshot(search.runner, from);
    uint64_t runnerTaken = from.taken;
    uint64_t runnerWritten = from.written;
    for (std::size_t i = first; i < boundaries.size(); ++i) {
        const LzhEnd candidate = boundaries[i];
        if (candidate.end > agreed + kTriedAfter) break;
        bool finished = false;
        // What the runner writes before a boundary, every later trial
        // writes too.
        if (!compressAndCompare(search.runner, x, runnerTaken, candidate.expanded, false, bytes, size, runnerWritten,
                                finished, &ranOut))
            break;
        copyCompressor(search.trial, search.runner);
        uint64_t trialTaken = runnerTaken;
        uint64_t written = runnerWritten;
        const bool same = compressAndCompare(search.trial, x, trialTaken, candidate.expanded, true, bytes,
                                             static_cast<std::size_t>(candidate.end), written, finished);
        if (same && finished && written == candidate.end) ends.push_back(candidate);
    }
    return ranOut;
}

}  // namespace quorvin::lzss
