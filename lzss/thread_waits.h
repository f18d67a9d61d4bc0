// SPDX-License-Identifier: MIT
// The waits of the threaded match finder: a count that a thread can sleep
// on until it changes, and a barrier for a fixed number of threads.
//
// Where the standard library's atomic waits sleep on the kernel's futex
// (Linux), they are std::atomic's wait and notify_all and std::barrier,
// which cost no lock. Elsewhere they are built on a mutex and a condition
// variable: GCC's atomic waits without a futex, and std::barrier on them,
// hang at times on mingw-w64's winpthreads (a thread stays asleep after
// the notification it waits for).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <condition_variable>
#include <mutex>
#else
#include <barrier>
#endif

namespace quorvin::lzss {

#if !defined(_WIN32)

template <typename T>
class WaitableCount {
public:
    T load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
    void store(T value, std::memory_order order = std::memory_order_seq_cst) { value_.store(value, order); }
    // Returns once the count differs from old (or spuriously, as
    // std::atomic::wait may: callers test again).
    void wait(T old) const { value_.wait(old); }
    void notify_all() { value_.notify_all(); }

private:
    std::atomic<T> value_{};
};

using ThreadBarrier = std::barrier<>;

#else

template <typename T>
class WaitableCount {
public:
    T load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
    void store(T value, std::memory_order order = std::memory_order_seq_cst) { value_.store(value, order); }
    void wait(T old)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return value_.load() != old; });
    }
    // Takes the lock after the store it follows, so that a waiter has
    // either seen the new count or is asleep and gets the notification.
    void notify_all()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        changed_.notify_all();
    }

private:
    std::atomic<T> value_{};
    std::mutex mutex_;
    std::condition_variable changed_;
};

class ThreadBarrier {
public:
    explicit ThreadBarrier(std::ptrdiff_t count) : count_(count) {}
    // Returns when count threads have arrived in this phase.
    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t phase = phase_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++phase_;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return phase_ != phase; });
    }

private:
    const std::ptrdiff_t count_;
    std::ptrdiff_t arrived_ = 0;
    uint64_t phase_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

#endif

}  // namespace quorvin::lzss
