// SPDX-License-Identifier: MIT
// Parallel match finding: the 256 trees of a match tree walked on several
// threads, with the matches recorded for a sequential coding pass that
// writes exactly what the match driver writes.
//
// The tree operations of a run depend on the input alone, never on the
// matches chosen: every position is inserted once (the start-up positions,
// then one per step) and the oldest position leaves its tree just before
// its ring byte is overwritten. Call the work of one advance by one
// position a step: step 0 is the start-up; step i > 0 deletes the oldest
// position, writes input byte i + kMaxMatch - 1 into the ring (when the
// input has one) and inserts coding position i, the ring position of input
// byte i. The insertion of step i lands in the tree of input byte i, and no
// tree ever touches another's nodes. So each worker keeps its own ring and
// tree (a WorkerTree), runs the deletions and insertions of the trees it
// owns in step order, and records the matchLength and matchPosition of each
// insertion.
// The coding pass (codeRecordedMatches) then replays the driver's steps
// with those records. Between two of its insertions a worker does only
// what the second depends on (see matchSegment).
//
// Why this is exact, pitfall by pitfall:
// - Each worker has its own tree, so a worker that runs ahead of another
//   never reuses a slot the other still links: within one worker,
//   deletions and insertions come in the sequential order.
// - A worker's ring is twice the sequential one: coding position c lives
//   at slot kStart + c modulo kWorkerSlots, so that the bytes of a whole
//   chunk of steps go in before its first insertion without overwriting a
//   key still in a tree. At each insertion it holds, from the key's slot
//   on and at its trees' nodes, what the sequential ring holds there: the
//   start-up spaces, the input bytes and, after the input has ended, the
//   bytes kRingSize positions back, which the end phase of the sequential
//   ring still holds. That holds for inputs of at least 2 * kMaxMatch - 1
//   bytes; below that the sequential end phase reads mirror bytes that the
//   start-up never writes, and such inputs go to the sequential code.
//   A match position is a slot; modulo kRingSize it is the sequential
//   ring's position (and a distance is below kRingSize in both).
// - insertNode leaves matchPosition at its old value when it meets no
//   candidate; each worker's old value differs from the sequential one. It
//   never reaches the output: such an insertion leaves matchLength at most
//   kThreshold (0 for the 18-byte rule, at most 2 for the 60-byte one), and
//   the coding pass writes a literal for that. Only the final value left in
//   a tree would differ, and a libquorvin context is never used again.
// - parent[kNil], the scratch slot, is each worker's own.
// - Progress and the coder stay with the caller: workers only record.
//
// The input goes through a few segment slots of kSegmentSteps steps: the
// caller fills one while the workers walk the others and the coding pass
// reads the oldest, so that coding and tree work overlap and the memory
// does not grow with the input. The trees go to workers by their insertion
// counts (assignTrees); when that share-out is renewed, the workers meet at
// a barrier and the trees' nodes move to their new owners (migrateTrees).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "lzss/match_tree.h"
#include "lzss/parallel_limits.h"
#include "lzss/spin_wait.h"
#include "lzss/step_queue.h"
#include "lzss/thread_waits.h"

namespace quorvin::lzss {

// The slots of a worker's tree and ring.
constexpr int kWorkerSlots = 2 * kRingSize;
constexpr int kWorkerMask = kWorkerSlots - 1;
template <int MaxMatch>
using WorkerTree = MatchTree<MaxMatch, kWorkerSlots>;
constexpr int kSegmentSlots = 4;
// A worker publishes its record count every kPublishInterval records, so
// that the coding pass finds a fresh count without a cache miss per item.
constexpr uint32_t kPublishInterval = 512;
// A worker lists and runs its steps this many at a time, and looks for a
// stop request in between. With the ring of kWorkerSlots, at most
// kWorkerSlots - kRingSize + 1 steps' bytes can go in at once.
constexpr std::size_t kChunkSteps = 4096;
static_assert(kChunkSteps <= kWorkerSlots - kRingSize + 1);
// A worker's queue of inserted positions: at most kRingSize + 1 - kMaxMatch
// are alive at once.
constexpr uint32_t kQueueCapacity = 8192;
// A new assignment is taken at most every kRebalanceSegments segments, and
// only when the largest load of the old one on all segments so far exceeds
// the new one's by kRebalancePercent: a barrier stops the workers' drift.
// On text the largest tree's worker owns it alone and is the last at every
// barrier, so the others wait there without delaying the whole.
constexpr uint64_t kRebalanceSegments = 2;
constexpr uint64_t kRebalancePercent = 103;

// A recorded insertion: matchLength in bits 16 and up, matchPosition (a ring
// position or a distance, below 2^16) in bits 0..15.
using MatchRecord = uint32_t;

inline MatchRecord packRecord(int32_t matchLength, int32_t matchPosition)
{
    return static_cast<uint32_t>(matchLength) << 16 | (static_cast<uint32_t>(matchPosition) & 0xFFFF);
}

// Which worker owns which tree, and the insertions each worker gets.
struct TreeAssignment {
    uint8_t owner[256];
    uint64_t load[kMaxWorkers];
};

// Shares the trees out over workers by their counts: the largest first,
// each to the least loaded worker.
TreeAssignment assignTrees(const uint64_t (&counts)[256], int workers);

// The largest load the owners in owner give workers with counts.
uint64_t largestLoad(const uint8_t (&owner)[256], const uint64_t (&counts)[256], int workers);

// A worker's count of records in a segment, on its own cache line, and
// the count at which the coding pass, asleep, wants to be woken (none:
// kNoWake).
constexpr uint32_t kNoWake = UINT32_MAX;
struct alignas(64) PublishedCount {
    WaitableCount<uint32_t> value;
    std::atomic<uint32_t> wakeAt{kNoWake};
};

// Publishes a worker's count, and wakes the coding pass when it sleeps
// until this count. Sequentially consistent, as awaitRecords: the worker
// stores the count and then reads wakeAt, the coding pass stores wakeAt
// and then reads the count, so one of them sees the other's store.
inline void publishRecords(PublishedCount& p, uint32_t count)
{
    p.value.store(count);
    if (count >= p.wakeAt.load()) p.value.notify_all();
}

// One slot of the pipeline: the steps [firstStep, endStep), the input bytes
// from firstStep on that they read (the kMaxMatch - 1 bytes behind endStep
// again at the front of the next segment), the owners and the records.
template <int MaxMatch>
struct Segment {
    uint64_t firstStep = 0;
    uint64_t endStep = 0;
    std::size_t byteCount = 0;
    bool last = false;       // the input ends with bytes[byteCount - 1]
    bool rebalance = false;  // the owners differ from the previous segment's: a barrier first
    bool inUse = false;      // acquired for filling since the slot was last free
    std::atomic<bool> coded{false};  // the coding pass has left it
    uint8_t owner[256];
    // Worker w's records lie in records[regionStart[w], regionStart[w + 1]),
    // in the order of its insertions.
    uint32_t regionStart[kMaxWorkers + 1];
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<MatchRecord[]> records;
    PublishedCount published[kMaxWorkers];
    std::atomic<int> workersDone{0};
};

// Where the merge of the records stands: the coding position, the next
// position whose record is still to be taken, and per worker the records
// taken and the count last seen published, in the segment being merged.
struct RecordCursor {
    uint64_t position = 0;
    uint64_t consumed = 0;
    uint64_t segment = 0;
    uint32_t taken[kMaxWorkers];
    uint32_t seen[kMaxWorkers];
};

// Where the coder stands: the coding position of the next step, and
// whether the coder has been told of the start and of the last step.
struct CodingCursor {
    uint64_t position = 0;
    bool started = false;
    bool progressPending = false;
};

template <typename Rule, int MaxMatch>
class ParallelMatcher {
public:
    static constexpr int kMaxMatch = MaxMatch;
    static constexpr int kStart = kRingSize - MaxMatch;

    ParallelMatcher() = default;
    ParallelMatcher(const ParallelMatcher&) = delete;
    ParallelMatcher& operator=(const ParallelMatcher&) = delete;
    ~ParallelMatcher() { stopWorkers(); }

    // Allocates the slots for workers threads (1..kMaxWorkers) and segments
    // of segmentSteps steps; the threads start with the first segment.
    // False when memory is short.
    bool allocate(int workers, std::size_t segmentSteps = kSegmentSteps)
    {
        workerCount_ = std::clamp(workers, 1, kMaxWorkers);
        // At least kMaxMatch steps, so that an input too short for the
        // workers' ring ends within the first segment (see shortInput).
        segmentSteps_ = std::max<std::size_t>(segmentSteps, MaxMatch);
        byteCapacity_ = segmentSteps_ + MaxMatch - 1;
        for (auto& slot : slots_) {
            slot.reset(new (std::nothrow) Segment<MaxMatch>);
            if (slot == nullptr) return false;
            slot->bytes.reset(new (std::nothrow) uint8_t[byteCapacity_]);
            // The last segment runs a step for each of its bytes.
            slot->records.reset(new (std::nothrow) MatchRecord[byteCapacity_]);
            if (slot->bytes == nullptr || slot->records == nullptr) return false;
        }
        return true;
    }

    // Copies input into the segment being filled and hands each full one to
    // the workers; hands on the last one once in has ended and is used up.
    // Takes nothing while the next slot is still in use.
    void absorb(InputWindow& in)
    {
        while (!lastSubmitted_) {
            if (!filling_ && !acquireSlot()) return;
            Segment<MaxMatch>& seg = *slots_[submitted_ % kSegmentSlots];
            const std::size_t count = std::min(byteCapacity_ - seg.byteCount, in.available());
            if (count != 0) std::memcpy(seg.bytes.get() + seg.byteCount, in.next, count);
            in.next += count;
            seg.byteCount += count;
            absorbed_ += count;
            if (seg.byteCount == byteCapacity_) {
                submit(seg, false);
            } else {
                if (in.ended && in.available() == 0) submit(seg, true);
                return;
            }
        }
    }

    // Whether absorb would take more input now.
    bool wantsInput() const
    {
        return !lastSubmitted_ && (filling_ || slotFree(*slots_[submitted_ % kSegmentSlots]));
    }

    // Waits until the slot absorb fills next is free again.
    void awaitSlot()
    {
        if (filling_ || lastSubmitted_) return;
        const Segment<MaxMatch>& seg = *slots_[submitted_ % kSegmentSlots];
        while (!slotFree(seg)) std::this_thread::yield();
    }

    // An input that ends within the first segment and is shorter than
    // minimum, or than 2 * kMaxMatch - 1 bytes, starts no workers: its
    // caller codes it sequentially, from shortInput. Set before the first
    // absorb.
    void setParallelMinimum(std::size_t minimum) { parallelMinimum_ = minimum; }

    // The whole input when it was too short for the workers; null otherwise.
    const uint8_t* shortInput(std::size_t& count) const
    {
        count = static_cast<std::size_t>(absorbed_);
        return lastSubmitted_ && !workersStarted() ? slots_[0]->bytes.get() : nullptr;
    }

    bool workersStarted() const { return !workers_.empty(); }
    uint64_t absorbed() const { return absorbed_; }

    // The coding pass: replays the match driver's steps from the records,
    // calling the coder as codeMatches does. Returns needOutput when the
    // coder's output is full, needInput when it has coded every segment
    // handed on so far, finished after the last step.
    //
    // A coder whose type names Steps (see CodingStep) has the merge of
    // the records, and whatever of the coding Steps takes on, run on a
    // thread of its own beside it: worth it where the coder, not the
    // merge, is the larger part.
    template <typename Coder>
    CodecStatus codeRecordedMatches(Coder& coder);

    // How many segments took a new share-out of the trees.
    uint64_t rebalances() const { return rebalances_; }

private:
    // A worker's trees, its copy of the ring, and the coding positions it
    // has inserted and not yet deleted, oldest first (the start-up
    // positions before 0 as negative ones).
    struct alignas(64) Worker {
        WorkerTree<MaxMatch> tree;
        int64_t queue[kQueueCapacity];
        uint32_t head;
        uint32_t tail;
        uint64_t filled;  // input bytes written into the ring
        std::vector<uint32_t> ownSteps;
    };

    bool acquireSlot();
    void submit(Segment<MaxMatch>& seg, bool last);
    void startWorkers();
    void stopWorkers();
    void workerLoop(int me);
    void matchSegment(Worker& worker, Segment<MaxMatch>& seg, int me);
    void migrateTrees(const uint8_t (&from)[256], const uint8_t (&to)[256]);
    template <typename Sink>
    CodecStatus mergeRecords(Sink& sink, uint64_t submitted);
    template <typename Steps>
    void mergeLoop(Steps& steps);
    bool slotFree(const Segment<MaxMatch>& seg) const
    {
        return !seg.inUse || (seg.coded.load(std::memory_order_acquire) &&
                              seg.workersDone.load(std::memory_order_acquire) == workerCount_);
    }

    int workerCount_ = 1;
    std::size_t segmentSteps_ = kSegmentSteps;
    std::size_t byteCapacity_ = kSegmentSteps + MaxMatch - 1;
    std::unique_ptr<Segment<MaxMatch>> slots_[kSegmentSlots];
    // Main thread only: the segments handed on, whether absorb is filling
    // one, the bytes taken, the owners of the last segment handed on.
    uint64_t submitted_ = 0;
    bool filling_ = false;
    bool lastSubmitted_ = false;
    std::size_t parallelMinimum_ = 0;
    uint64_t absorbed_ = 0;
    uint64_t rebalances_ = 0;
    uint8_t currentOwner_[256] = {};
    uint64_t totalCounts_[256] = {};  // insertions per tree in the segments handed on
    uint64_t segmentsSinceAssignment_ = 0;
    RecordCursor cursor_{};  // the merging thread's
    CodingCursor coding_{};
    // With a staged merge: the merging thread and the steps it decides.
    std::unique_ptr<StepQueue> steps_;
    std::thread merger_;

    // Shared with the workers: submissions are published under the mutex.
    std::mutex mutex_;
    std::condition_variable submittedSignal_;
    uint64_t published_ = 0;  // segments the workers may take
    bool stop_ = false;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Worker>> workerState_;
    uint8_t workerOwner_[256] = {};  // the owners the workers' trees follow, changed at a barrier only
    std::unique_ptr<ThreadBarrier> barrier_;
    std::vector<std::thread> workers_;
};


// ---- Main thread: filling and handing on segments ----

// Takes the slot of the next segment for filling once it is free, with the
// kMaxMatch - 1 bytes the previous segment's last steps read in front.
template <typename Rule, int MaxMatch>
bool ParallelMatcher<Rule, MaxMatch>::acquireSlot()
{
    Segment<MaxMatch>& seg = *slots_[submitted_ % kSegmentSlots];
    if (!slotFree(seg)) return false;
    seg.inUse = true;
    seg.coded.store(false, std::memory_order_relaxed);
    seg.last = false;
    seg.rebalance = false;
    seg.workersDone.store(0, std::memory_order_relaxed);
    for (int w = 0; w < workerCount_; ++w) {
        seg.published[w].value.store(0, std::memory_order_relaxed);
        seg.published[w].wakeAt.store(kNoWake, std::memory_order_relaxed);
    }
    seg.byteCount = 0;
    seg.firstStep = 0;
    if (submitted_ > 0) {
        const Segment<MaxMatch>& previous = *slots_[(submitted_ - 1) % kSegmentSlots];
        seg.firstStep = previous.endStep;
        const std::size_t from = static_cast<std::size_t>(previous.endStep - previous.firstStep);
        seg.byteCount = previous.byteCount - from;
        std::memcpy(seg.bytes.get(), previous.bytes.get() + from, seg.byteCount);
    }
    filling_ = true;
    return true;
}

// Sets counts[b] to the number of bytes b among the first count of bytes.
// Four tables take turns, so that a run of one byte does not wait on its
// own increments.
inline void countBytes(const uint8_t* bytes, std::size_t count, uint64_t (&counts)[256])
{
    uint32_t table[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++table[0][bytes[i]];
        ++table[1][bytes[i + 1]];
        ++table[2][bytes[i + 2]];
        ++table[3][bytes[i + 3]];
    }
    for (; i < count; ++i) ++table[0][bytes[i]];
    for (int b = 0; b < 256; ++b) counts[b] = uint64_t{table[0][b]} + table[1][b] + table[2][b] + table[3][b];
}

// Closes the segment being filled: its steps, the insertion counts of its
// trees (the tree of step i's insertion is input byte i), their owners and
// the workers' record regions; then lets the workers take it.
template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::submit(Segment<MaxMatch>& seg, bool last)
{
    filling_ = false;
    seg.last = last;
    seg.endStep = last ? seg.firstStep + seg.byteCount : seg.firstStep + segmentSteps_;
    const std::size_t steps = static_cast<std::size_t>(seg.endStep - seg.firstStep);
    uint64_t counts[256];
    countBytes(seg.bytes.get(), steps, counts);
    for (int tree = 0; tree < 256; ++tree) totalCounts_[tree] += counts[tree];
    if (submitted_ == 0) {
        std::memcpy(currentOwner_, assignTrees(counts, workerCount_).owner, sizeof currentOwner_);
    } else if (++segmentsSinceAssignment_ >= kRebalanceSegments) {
        const TreeAssignment fresh = assignTrees(totalCounts_, workerCount_);
        const uint64_t best = *std::max_element(fresh.load, fresh.load + workerCount_);
        seg.rebalance = largestLoad(currentOwner_, totalCounts_, workerCount_) * 100 > best * kRebalancePercent;
        if (seg.rebalance) {
            std::memcpy(currentOwner_, fresh.owner, sizeof currentOwner_);
            ++rebalances_;
        }
        segmentsSinceAssignment_ = 0;
    }
    std::memcpy(seg.owner, currentOwner_, sizeof seg.owner);
    uint64_t load[kMaxWorkers] = {};
    for (int tree = 0; tree < 256; ++tree) load[seg.owner[tree]] += counts[tree];
    seg.regionStart[0] = 0;
    for (int w = 0; w < workerCount_; ++w) seg.regionStart[w + 1] = seg.regionStart[w] + static_cast<uint32_t>(load[w]);
    ++submitted_;
    lastSubmitted_ = last;
    if (submitted_ == 1) {
        if (last && seg.byteCount < std::max<std::size_t>(parallelMinimum_, 2 * MaxMatch - 1)) return;
        startWorkers();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        published_ = submitted_;
    }
    submittedSignal_.notify_all();
}

template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::startWorkers()
{
    workerState_.clear();
    for (int w = 0; w < workerCount_; ++w) {
        workerState_.emplace_back(new Worker{});
        initTree(workerState_.back()->tree);
        workerState_.back()->ownSteps.resize(kChunkSteps);
    }
    std::memcpy(workerOwner_, currentOwner_, sizeof workerOwner_);
    barrier_ = std::make_unique<ThreadBarrier>(workerCount_);
    // Published before any worker runs, so that none waits for a count
    // the start missed.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        published_ = submitted_;
    }
    workers_.reserve(static_cast<std::size_t>(workerCount_));
    for (int w = 0; w < workerCount_; ++w) workers_.emplace_back([this, w] { workerLoop(w); });
}

template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stopping_.store(true, std::memory_order_relaxed);
    submittedSignal_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    if (merger_.joinable()) {
        // The workers are gone: wake a merge that waits for their records
        // with counts past any it waits for, or for room in the queue.
        steps_->stop();
        for (auto& slot : slots_)
            for (int w = 0; w < workerCount_; ++w) {
                slot->published[w].value.store(UINT32_MAX);
                slot->published[w].value.notify_all();
            }
        merger_.join();
    }
}

// ---- Workers ----

// Takes the segments in order. A segment with new owners first waits for
// every worker to finish the one before, so that worker 0 can move the
// trees' nodes while no one walks them. A stop request ends the loop at the
// first segment not handed on: every worker has seen the same segments, so
// none waits at a barrier that the others never reach.
template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::workerLoop(int me)
{
    Worker& worker = *workerState_[static_cast<std::size_t>(me)];
    for (uint64_t next = 0;; ++next) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            submittedSignal_.wait(lock, [&] { return published_ > next || stop_; });
            if (published_ <= next) return;
        }
        Segment<MaxMatch>& seg = *slots_[next % kSegmentSlots];
        if (seg.rebalance) {
            barrier_->arrive_and_wait();
            if (me == 0) {
                migrateTrees(workerOwner_, seg.owner);
                std::memcpy(workerOwner_, seg.owner, sizeof workerOwner_);
            }
            barrier_->arrive_and_wait();
        }
        matchSegment(worker, seg, me);
    }
}

// Moves the nodes of every tree that changes owner to its new owner, and
// the queued positions with them. Every ring position belongs to the tree
// of its first byte (a position that has left its tree reads kNil as
// parent in its owner's arrays; one still to be inserted gets its links
// when it is), and all workers' rings hold the same bytes between
// segments.
template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::migrateTrees(const uint8_t (&from)[256], const uint8_t (&to)[256])
{
    const uint8_t* ring = workerState_[0]->tree.ringBuffer;
    for (int tree = 0; tree < 256; ++tree) {
        if (from[tree] == to[tree]) continue;
        constexpr int kRoots = WorkerTree<MaxMatch>::kRoots;
        workerState_[to[tree]]->tree.rightChild[kRoots + tree] = workerState_[from[tree]]->tree.rightChild[kRoots + tree];
    }
    for (int x = 0; x < kWorkerSlots; ++x) {
        const int tree = ring[x];
        if (from[tree] == to[tree]) continue;
        const WorkerTree<MaxMatch>& a = workerState_[from[tree]]->tree;
        WorkerTree<MaxMatch>& b = workerState_[to[tree]]->tree;
        b.leftChild[x] = a.leftChild[x];
        b.rightChild[x] = a.rightChild[x];
        b.parent[x] = a.parent[x];
    }
    std::vector<int64_t> queued;
    for (auto& w : workerState_) {
        for (uint32_t k = w->head; k != w->tail; ++k) queued.push_back(w->queue[k % kQueueCapacity]);
        w->head = w->tail = 0;
    }
    std::sort(queued.begin(), queued.end());
    for (int64_t c : queued) {
        Worker& w = *workerState_[to[ring[(kStart + c) & kWorkerMask]]];
        w.queue[w.tail++ % kQueueCapacity] = c;
    }
}

// Writes input bytes into a worker's ring up to (not including) input byte
// until, with the mirror behind its last slot: input byte j goes to slot
// kStart + j modulo kWorkerSlots.
template <int MaxMatch>
inline void fillRing(uint8_t* ring, uint64_t& filled, uint64_t until, const uint8_t* bytes, uint64_t first)
{
    constexpr int kStart = kRingSize - MaxMatch;
    while (filled < until) {
        const int at = static_cast<int>((kStart + filled) & kWorkerMask);
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(until - filled, kWorkerSlots - at));
        const uint8_t* from = bytes + (filled - first);
        std::memcpy(ring + at, from, count);
        if (at < MaxMatch - 1)
            std::memcpy(ring + kWorkerSlots + at, from, std::min<std::size_t>(count, MaxMatch - 1 - at));
        filled += count;
    }
}

// Writes the slots the last keys read behind the input's end, input bytes
// end to end + kMaxMatch - 2: each gets the byte kRingSize positions back,
// as the sequential ring holds it (end is at least 2 * kMaxMatch - 1).
template <int MaxMatch>
inline void fillPastEnd(uint8_t* ring, uint64_t end)
{
    constexpr int kStart = kRingSize - MaxMatch;
    for (uint64_t j = end; j < end + MaxMatch - 1; ++j) {
        const int at = static_cast<int>((kStart + j) & kWorkerMask);
        const uint8_t c = ring[(kStart + j - kRingSize) & kWorkerMask];
        ring[at] = c;
        if (at < MaxMatch - 1) ring[at + kWorkerSlots] = c;
    }
}

// Lists the steps among the first count whose insertion lands in a tree
// the worker owns (own[byte] is 1), relative to bytes, plus offset;
// returns how many. Without a branch: the loads do not wait on one
// another, and which byte is the worker's is as good as random.
inline std::size_t listOwnSteps(const uint8_t* bytes, std::size_t count, const uint8_t (&own)[256], uint32_t* steps,
                                uint32_t offset = 0)
{
    std::size_t listed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        steps[listed] = static_cast<uint32_t>(i) + offset;
        listed += own[bytes[i]];
    }
    return listed;
}

// A worker with at most kFewTrees trees lists its steps by comparing
// sixteen bytes at a time with its trees' bytes where the machine has
// such comparisons: the worker of the largest tree owns it alone, and its
// listing is on the critical path.
constexpr int kFewTrees = 4;

// listOwnSteps for a worker whose trees are the treeCount (1..kFewTrees)
// bytes in trees.
inline std::size_t listStepsOfFewTrees(const uint8_t* bytes, std::size_t count, const uint8_t (&own)[256],
                                       const uint8_t (&trees)[kFewTrees], int treeCount, uint32_t* steps)
{
    std::size_t listed = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i wanted[kFewTrees];
    for (int k = 0; k < treeCount; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(trees[k]));
    constexpr std::size_t kBlock = 64;
    for (; i + kBlock <= count; i += kBlock) {
        uint64_t hits = 0;
        for (std::size_t part = 0; part < kBlock; part += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + part));
            __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
            for (int k = 1; k < treeCount; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[k]));
            hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << part;
        }
        for (; hits != 0; hits &= hits - 1) steps[listed++] = static_cast<uint32_t>(i + std::countr_zero(hits));
    }
#else
    (void)trees;
    (void)treeCount;
#endif
    return listed + listOwnSteps(bytes + i, count - i, own, steps + listed, static_cast<uint32_t>(i));
}

// Runs a segment's steps for the trees the worker owns. Between two of its
// insertions a worker does only the deletions from its trees that fell due
// (at step i the driver deletes coding position i - kStart - 1, and in
// each tree positions leave in the order they came, so one queue of the
// worker's positions serves all its trees); the ring takes a chunk's bytes
// before its steps. At the segment's end it catches up with the
// deletions, so that all workers stand at the same step for a barrier.
template <typename Rule, int MaxMatch>
void ParallelMatcher<Rule, MaxMatch>::matchSegment(Worker& worker, Segment<MaxMatch>& seg, int me)
{
    constexpr int64_t kDeleteLag = kStart + 1;
    WorkerTree<MaxMatch>& t = worker.tree;
    uint8_t* const ring = t.ringBuffer;
    uint8_t own[256];
    uint8_t trees[kFewTrees] = {};
    int treeCount = 0;
    for (int tree = 0; tree < 256; ++tree) {
        own[tree] = seg.owner[tree] == me;
        if (own[tree] && treeCount++ < kFewTrees) trees[treeCount - 1] = static_cast<uint8_t>(tree);
    }
    MatchRecord* const out = seg.records.get() + seg.regionStart[me];
    PublishedCount& published = seg.published[me];
    const uint8_t* const bytes = seg.bytes.get();
    const uint64_t first = seg.firstStep;
    const uint64_t end = seg.endStep;
    // Input byte j lies at bytes[j - first]; the bytes end at inputEnd,
    // which is the end of the input in the last segment.
    const uint64_t inputEnd = first + seg.byteCount;
    // The steps whose insertion is this worker's, without a branch.
    uint32_t* const steps = worker.ownSteps.data();

    int64_t* const queue = worker.queue;
    uint32_t head = worker.head;
    uint32_t tail = worker.tail;
    uint64_t filled = worker.filled;
    uint32_t count = 0;
    const auto deleteDue = [&](int64_t step) {
        while (head != tail && queue[head % kQueueCapacity] + kDeleteLag <= step) {
            deleteNode(t, static_cast<int>((kStart + queue[head % kQueueCapacity]) & kWorkerMask));
            ++head;
        }
    };
    // The steps go in chunks: the worker lists its own steps of a chunk and
    // writes the chunk's bytes into its ring, then runs the steps.
    const std::size_t segmentSteps = static_cast<std::size_t>(end - first);
    // A stop leaves a segment part done, its ring filled short of the
    // next segment's bytes: the segments after it are not run at all.
    bool stopped = stopping_.load(std::memory_order_relaxed);
    std::size_t chunkSteps = 0;
    for (std::size_t chunk = 0; chunk < segmentSteps && !stopped; chunk += chunkSteps) {
        // The next chunk's bytes are on their way while this one runs:
        // every worker reads all of them, from the cache of the thread
        // that took the input.
        for (std::size_t line = chunk + kChunkSteps; line < std::min(chunk + 2 * kChunkSteps, segmentSteps); line += 64)
            __builtin_prefetch(bytes + line);
        chunkSteps = std::min(kChunkSteps, segmentSteps - chunk);
        // The steps whose keys read past the input's end go in the last
        // chunk, whose bytes past the end are written before its steps:
        // written before an earlier chunk's steps, they would take the
        // slots of key bytes that chunk's oldest positions still hold.
        const std::size_t rest = segmentSteps - chunk - chunkSteps;
        if (seg.last && rest > 0 && rest < MaxMatch) chunkSteps -= MaxMatch;
        const std::size_t stepCount =
            treeCount == 0          ? 0
            : treeCount > kFewTrees ? listOwnSteps(bytes + chunk, chunkSteps, own, steps)
                                    : listStepsOfFewTrees(bytes + chunk, chunkSteps, own, trees, treeCount, steps);
        if (first + chunk == 0) {
            initTree(t);
            std::memset(ring, kSpace, kStart);
        }
        fillRing<MaxMatch>(ring, filled, std::min(first + chunk + chunkSteps - 1 + MaxMatch, inputEnd), bytes, first);
        if (seg.last && filled == inputEnd) fillPastEnd<MaxMatch>(ring, inputEnd);
        std::size_t k = 0;
        if (first + chunk == 0) {
            // The start-up, as startMatching: spaces, up to kMaxMatch
            // bytes, the kMaxMatch positions before them (deleted in the
            // opposite order), then coding position 0.
            if (own[kSpace]) {
                for (int i = 1; i <= MaxMatch; ++i) insertNode<Rule>(t, kStart - i);
                for (int i = MaxMatch; i >= 1; --i) queue[tail++ % kQueueCapacity] = -i;
            }
            if (stepCount > 0 && steps[0] == 0) {
                insertNode<Rule>(t, kStart);
                out[count++] = packRecord(t.matchLength, t.matchPosition & kRingMask);
                queue[tail++ % kQueueCapacity] = 0;
                k = 1;
            }
        }
        for (; k < stepCount; ++k) {
            const uint64_t step = first + chunk + steps[k];
            deleteDue(static_cast<int64_t>(step));
            insertNode<Rule>(t, static_cast<int>((kStart + step) & kWorkerMask));
            out[count++] = packRecord(t.matchLength, t.matchPosition & kRingMask);
            queue[tail++ % kQueueCapacity] = static_cast<int64_t>(step);
            if (count % kPublishInterval == 0) publishRecords(published, count);
        }
        stopped = stopping_.load(std::memory_order_relaxed);
    }
    if (end > first) deleteDue(static_cast<int64_t>(end - 1));
    worker.head = head;
    worker.tail = tail;
    worker.filled = filled;
    publishRecords(published, count);
    seg.workersDone.fetch_add(1, std::memory_order_acq_rel);
}

// ---- The coding pass ----

// Waits until a worker has published more than index records and returns
// its count: a short spin first, since the worker is usually a few records
// away, then a sleep until it has kWakeBatch more (or all of its total), so
// that a waiting coding pass neither takes a core from a worker nor makes
// it wake the pass every few records.
constexpr uint32_t kWakeBatch = 8192;
inline uint32_t awaitRecords(PublishedCount& published, uint32_t index, uint32_t total)
{
    constexpr int kSpins = 64;
    uint32_t count = 0;
    const auto arrived = [&] {
        count = published.value.load(std::memory_order_acquire);
        return count > index;
    };
    if (spinUntil(kSpins, arrived)) return count;
    const uint32_t target = std::min(total, index + kWakeBatch);
    published.wakeAt.store(target);
    count = published.value.load();
    while (count < target) {
        published.value.wait(count);
        count = published.value.load();
    }
    published.wakeAt.store(kNoWake);
    return count;
}

// A decided coding step, packed as a record: length 1 codes the byte in
// bits 0..7 as a literal, a longer one a match at the position in bits
// 0..15.
//
// The Steps of a staged coder turn these into its own, on the merging
// thread: a default-constructible type with
//   uint64_t operator()(CodingStep step), called once per step in order;
//   static uint64_t length(uint64_t step), the bytes the step covers;
//   static void code(Coder& coder, uint64_t step), on the calling thread.
using CodingStep = MatchRecord;

// The threads a coding pass with Coder runs beside the workers: the
// calling thread, and the merging thread when it is staged.
template <typename Coder>
constexpr int kCodingThreads = requires { typename Coder::Steps; } ? 2 : 1;

// The coder's side of the steps, on the calling thread: the calls
// codeMatches makes for one step, with the count of input bytes the
// driver's advance would have read (kMaxMatch ahead of the coding
// position, up to the bytes taken so far).
template <typename Coder, int MaxMatch>
struct StepCoder {
    Coder& coder;
    CodingCursor& cursor;
    uint64_t absorbed;

    // False when the coder's output is full; first reports the progress of
    // the last step once the block has been found not to be full.
    bool ready()
    {
        if (coder.outputFull()) return false;
        if (cursor.progressPending) {
            coder.reportProgress();
            cursor.progressPending = false;
        }
        return true;
    }

    // Codes a step of length bytes by calling codeIt().
    template <typename CodeIt>
    void code(uint64_t length, CodeIt codeIt)
    {
        const uint64_t before = std::min(cursor.position + MaxMatch, absorbed);
        codeIt();
        cursor.position += length;
        coder.accountRead(static_cast<int>(std::min(cursor.position + MaxMatch, absorbed) - before));
        cursor.progressPending = true;
    }
};

// Decides the driver's steps from the records of the first submitted
// segments and hands each to sink.put, with sink.flush() before it may
// wait for a worker; stops with needOutput when sink.full(), needInput
// once every step those segments decide is taken,
// finished after the last step. Leaves each segment it has done with as
// coded.
constexpr uint32_t kRecordsAhead = 64;

template <typename Rule, int MaxMatch>
template <typename Sink>
CodecStatus ParallelMatcher<Rule, MaxMatch>::mergeRecords(Sink& sink, uint64_t submitted)
{
    RecordCursor& c = cursor_;
    if (c.segment >= submitted) return CodecStatus::needInput;
    const Segment<MaxMatch>* seg = slots_[c.segment % kSegmentSlots].get();
    uint64_t i = c.position;
    uint64_t consumed = c.consumed;
    CodecStatus status;
    for (;;) {
        if (sink.full()) {
            status = CodecStatus::needOutput;
            break;
        }
        // Takes the records of the positions a match covered, moving on to
        // the next segment where they pass this one's end.
        bool waiting = false;
        for (;;) {
            const uint64_t until = std::min(i, seg->endStep);
            const uint8_t* bytes = seg->bytes.get() - seg->firstStep;
            for (; consumed < until; ++consumed) ++c.taken[seg->owner[bytes[consumed]]];
            if (i < seg->endStep || seg->last) break;
            if (c.segment + 1 >= submitted) {
                waiting = true;
                break;
            }
            slots_[c.segment % kSegmentSlots]->coded.store(true, std::memory_order_release);
            ++c.segment;
            seg = slots_[c.segment % kSegmentSlots].get();
            std::fill_n(c.taken, workerCount_, 0u);
            std::fill_n(c.seen, workerCount_, 0u);
        }
        if (waiting) {
            status = CodecStatus::needInput;
            break;
        }
        if (i >= seg->endStep) {
            status = CodecStatus::finished;
            break;
        }
        const uint8_t byte = seg->bytes[i - seg->firstStep];
        const int w = seg->owner[byte];
        const uint32_t index = c.taken[w];
        if (index >= c.seen[w]) {
            sink.flush();
            c.seen[w] = awaitRecords(slots_[c.segment % kSegmentSlots]->published[w], index,
                                     seg->regionStart[w + 1] - seg->regionStart[w]);
            // Woken by a stop rather than a count: the records are not there.
            if (stopping_.load(std::memory_order_relaxed)) {
                status = CodecStatus::needInput;
                break;
            }
        }
        const MatchRecord* const region = seg->records.get() + seg->regionStart[w];
        // The worker wrote its records on its own core: ask for those a
        // few lines on before they are needed, but none it may still be
        // writing.
        __builtin_prefetch(region + std::min(index + kRecordsAhead, c.seen[w] - 1));
        const MatchRecord record = region[index];
        c.taken[w] = index + 1;
        consumed = i + 1;
        const uint64_t lookahead = seg->last ? std::min<uint64_t>(MaxMatch, seg->endStep - i) : MaxMatch;
        int matchLength = static_cast<int>(record >> 16);
        if (static_cast<uint64_t>(matchLength) > lookahead) matchLength = static_cast<int>(lookahead);
        if (matchLength <= kThreshold) {
            sink.put(packRecord(1, byte));
            ++i;
        } else {
            sink.put(packRecord(matchLength, static_cast<int32_t>(record & 0xFFFF)));
            i += static_cast<uint64_t>(matchLength);
        }
    }
    c.position = i;
    c.consumed = consumed;
    return status;
}

// The marks the merging thread leaves in the step queue: a segment count
// (every step those segments decide is in the queue), or kMergeFinished.
constexpr uint64_t kMergeFinished = StepQueue::kNoMark - 1;

// The merging thread of a staged merge: decides the steps of each
// segment as it is handed on, turns them into steps of the coder's own
// with steps(step), into the step queue, until the last step or a stop.
template <typename Rule, int MaxMatch>
template <typename Steps>
void ParallelMatcher<Rule, MaxMatch>::mergeLoop(Steps& steps)
{
    StepQueue& queue = *steps_;
    struct QueueSink {
        StepQueue& queue;
        Steps& steps;
        bool full() { return !queue.hasRoom(); }
        void put(CodingStep step) { queue.put(steps(step)); }
        void flush() { queue.publish(); }
    } sink{queue, steps};
    uint64_t submitted = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            submittedSignal_.wait(lock, [&] { return published_ > submitted || stop_; });
            if (stop_) return;
            submitted = published_;
        }
        for (;;) {
            const CodecStatus status = mergeRecords(sink, submitted);
            if (stopping_.load(std::memory_order_relaxed) || queue.stopped()) return;
            if (status == CodecStatus::needOutput) {
                queue.awaitRoom();
                continue;
            }
            queue.setMark(status == CodecStatus::finished ? kMergeFinished : submitted);
            if (status == CodecStatus::finished) return;
            break;
        }
    }
}

template <typename Rule, int MaxMatch>
template <typename Coder>
CodecStatus ParallelMatcher<Rule, MaxMatch>::codeRecordedMatches(Coder& coder)
{
    if (submitted_ == 0) return CodecStatus::needInput;
    StepCoder<Coder, MaxMatch> coding{coder, coding_, absorbed_};
    if (!coding_.started) {
        // The driver's start reads kMaxMatch bytes, or the whole of a
        // shorter input: the first segment holds them all.
        coding_.started = true;
        coder.startRead(static_cast<int>(std::min<uint64_t>(MaxMatch, absorbed_)));
    }
    if constexpr (!requires { typename Coder::Steps; }) {
        struct CoderSink {
            StepCoder<Coder, MaxMatch>& coding;
            bool full() { return !coding.ready(); }
            void put(CodingStep step)
            {
                coding.code(step >> 16, [&] {
                    if (step >> 16 == 1)
                        coding.coder.literal(static_cast<uint8_t>(step));
                    else
                        coding.coder.match(static_cast<int>(step >> 16), static_cast<int>(step & 0xFFFF));
                });
            }
            void flush() {}
        } sink{coding};
        return mergeRecords(sink, submitted_);
    } else {
        using Steps = typename Coder::Steps;
        if (!merger_.joinable()) {
            steps_ = std::make_unique<StepQueue>();
            merger_ = std::thread([this, steps = std::make_unique<Steps>()] { mergeLoop(*steps); });
        }
        StepQueue& queue = *steps_;
        for (;;) {
            if (!coding.ready()) return CodecStatus::needOutput;
            StepQueue::Step step;
            while (!queue.take(step)) {
                // The mark first: the steps before it are published with it.
                const uint64_t mark = queue.mark();
                if (queue.take(step)) break;
                if (mark == kMergeFinished) return CodecStatus::finished;
                if (mark == submitted_) return CodecStatus::needInput;
                queue.awaitSteps(mark);
            }
            coding.code(Steps::length(step), [&] { Steps::code(coder, step); });
        }
    }
}

}  // namespace quorvin::lzss

