// SPDX-License-Identifier: MIT
// A queue of decided coding steps from the thread that merges the workers'
// records to the thread that runs the coder: one writer, one reader, a
// ring of kCapacity steps.
//
// Each side keeps its own count and shares it in batches, so that the two
// cores do not trade a cache line per step. A side that finds nothing to
// do spins briefly, then sleeps until the other side has moved on by a
// batch or more (or has said it will not): the writer of a full queue
// until half of it is free, the reader of an empty one until a step has
// been published (the writer publishes a batch at a time, or what it has
// before it waits) or the writer has set a new mark.
//
// The mark is the writer's word on why it stopped writing, set after the
// steps before it are published: the reader that sees a mark also sees
// those steps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "lzss/spin_wait.h"

namespace quorvin::lzss {

class StepQueue {
public:
    using Step = uint64_t;
    static constexpr uint32_t kCapacity = uint32_t{1} << 14;
    static constexpr uint32_t kBatch = 512;
    static constexpr uint64_t kNoMark = UINT64_MAX;

    StepQueue() : steps_(new Step[kCapacity]) {}

    // ---- Writer ----

    // Whether put may be called.
    bool hasRoom()
    {
        if (written_ - consumedSeen_ < kCapacity) return true;
        consumedSeen_ = consumed_.load(std::memory_order_acquire);
        return written_ - consumedSeen_ < kCapacity;
    }

    void put(Step step)
    {
        steps_[written_ % kCapacity] = step;
        if (++written_ % kBatch == 0) publish();
    }

    // Shares every step put so far.
    void publish()
    {
        published_.store(written_);
        wakeIf(readerWaiting_);
    }

    // Publishes the steps put so far, then the mark.
    void setMark(uint64_t mark)
    {
        published_.store(written_);
        mark_.store(mark);
        wakeIf(readerWaiting_);
    }

    // Publishes, then waits until half of the ring is free or the queue is
    // stopped.
    void awaitRoom()
    {
        publish();
        const uint64_t target = written_ - kCapacity / 2;
        const auto freed = [&] { return consumed_.load() >= target || stopped_.load(); };
        if (!spinUntil(kSpins, freed)) {
            std::unique_lock<std::mutex> lock(mutex_);
            writerWakeAt_.store(target);
            wake_.wait(lock, freed);
            writerWakeAt_.store(kNoWake);
        }
        consumedSeen_ = consumed_.load(std::memory_order_acquire);
    }

    // Wakes a writer that waits for room, for good.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_.store(true);
        }
        wake_.notify_all();
    }

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // ---- Reader ----

    // Takes the next published step; false when there is none.
    bool take(Step& step)
    {
        if (read_ == publishedSeen_) {
            publishedSeen_ = published_.load(std::memory_order_acquire);
            if (read_ == publishedSeen_) return false;
        }
        step = steps_[read_ % kCapacity];
        if (++read_ % kBatch == 0) handBackRoom();
        return true;
    }

    // The writer's last mark; kNoMark before the first.
    uint64_t mark() const { return mark_.load(std::memory_order_acquire); }

    // With nothing to take, waits until a step more is published or the
    // mark differs from seen. Hands back the room taken so far first, so
    // that a writer waiting for it goes on.
    void awaitSteps(uint64_t seen)
    {
        handBackRoom();
        const uint64_t target = read_ + 1;
        const auto arrived = [&] { return published_.load() >= target || mark_.load() != seen; };
        if (spinUntil(kSpins, arrived)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        readerWaiting_.store(true);
        wake_.wait(lock, arrived);
        readerWaiting_.store(false);
    }

private:
    static constexpr uint64_t kNoWake = UINT64_MAX;

    // Shares the reader's count, and wakes the writer once the room it
    // sleeps for is free: not every batch, which would cost a wake each.
    void handBackRoom()
    {
        consumed_.store(read_);
        if (read_ < writerWakeAt_.load()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }

    static constexpr int kSpins = 256;

    // Wakes the reader when it sleeps. Sequentially consistent with the
    // sleeper, which sets its flag (the writer: its target) and then tests
    // its condition: one of the two sees the other's store, and the lock
    // keeps the wake from falling between the sleeper's test and its
    // sleep.
    void wakeIf(const std::atomic<bool>& waiting)
    {
        if (!waiting.load()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }

    std::unique_ptr<Step[]> steps_;
    // The writer's own.
    alignas(64) uint64_t written_ = 0;
    uint64_t consumedSeen_ = 0;
    // The reader's own.
    alignas(64) uint64_t read_ = 0;
    uint64_t publishedSeen_ = 0;
    // Shared, each on its own line.
    alignas(64) std::atomic<uint64_t> published_{0};
    alignas(64) std::atomic<uint64_t> consumed_{0};
    alignas(64) std::atomic<uint64_t> mark_{kNoMark};
    std::atomic<bool> readerWaiting_{false};
    std::atomic<uint64_t> writerWakeAt_{kNoWake};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace quorvin::lzss
