#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// The lock of one heap, and of the heap registry: re-entrant for the thread that holds
// it, like every kernel lock, but taken with a single atomic exchange and no call into
// the system, because every allocation and free of a thread-safe heap takes the one,
// and every page and large block the other (often nested). Both are held only for a
// few steps; a thread that finds the lock taken spins a little and then yields.
class VHeapLock
{
public:
    void Lock()
    {
        uintptr_t me = Self();
        if (m_owner.load(std::memory_order_relaxed) == me)
        {
            ++m_depth;
            return;
        }
        for (unsigned spins = 0;; ++spins)
        {
            if (spins && m_owner.load(std::memory_order_relaxed) != 0)
            {
                if (spins >= 64)
                    std::this_thread::yield();
                continue;
            }
            uintptr_t expected = 0;
            if (m_owner.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
                break;
        }
        m_depth = 1;
    }

    void Unlock()
    {
        if (--m_depth == 0)
            m_owner.store(0, std::memory_order_release);
    }

    // What each thread keeps for the heaps: its tag (the record's address) and whether it
    // is inside a lock-free step on a heap's kept blocks, which a thread that must take
    // those blocks back waits out.
    struct ThreadRecord
    {
        std::atomic<uint32_t> inLockFreeStep{0};
    };
    static ThreadRecord* Record()
    {
        static thread_local ThreadRecord record;
        return &record;
    }
    // A tag of the calling thread, never 0.
    static uintptr_t Self() { return reinterpret_cast<uintptr_t>(Record()); }

private:

    std::atomic<uintptr_t> m_owner{0};
    unsigned m_depth = 0;
};

class VHeapLockGuard
{
public:
    explicit VHeapLockGuard(VHeapLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~VHeapLockGuard() { m_lock.Unlock(); }
    VHeapLockGuard(const VHeapLockGuard&) = delete;
    VHeapLockGuard& operator=(const VHeapLockGuard&) = delete;

private:
    VHeapLock& m_lock;
};
