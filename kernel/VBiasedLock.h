#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VHeapLock.h"

// A re-entrant lock free of atomic operations for as long as only one thread has ever
// taken it: for objects that one thread works on call after call but that others may
// touch (the font cache, asked for glyph after glyph by the thread that draws; a movie's
// profile, written by every timed call of the thread that runs the movie).
//
// The first thread to take the lock owns it "by bias": it marks the lock held with a
// plain store, and checks that no other thread wants it with a plain load, the compiler
// kept from reordering the two. The first time another thread comes, it ends the bias for
// good: it marks the lock wanted, runs a memory fence on every thread of the process (so
// that either the owner sees the mark or the other thread sees the owner's hold), waits
// for the owner to let go, and from then on every thread, the owner too, takes the full
// lock, one atomic exchange. Where the system has no process-wide fence the lock is the
// full lock from the start.
class VBiasedLock
{
public:
    VBiasedLock();
    VBiasedLock(const VBiasedLock&) = delete;
    VBiasedLock& operator=(const VBiasedLock&) = delete;

    void Lock()
    {
        const uintptr_t me = VHeapLock::Self();
        if (m_biasOwner.load(std::memory_order_relaxed) == me)
        {
            if (m_biasDepth > 0)
            {
                ++m_biasDepth;
                return;
            }
            if (TryBiasedLock())
                return;
        }
        LockSlow(me);
    }

    void Unlock()
    {
        if (m_biasOwner.load(std::memory_order_relaxed) == VHeapLock::Self() && m_biasDepth > 0)
        {
            if (--m_biasDepth == 0)
                m_biasHeld.store(false, std::memory_order_release);
            return;
        }
        m_lock.Unlock();
    }

    // Whether the lock still runs without atomics (for tests).
    bool IsBiased() const
    {
        return m_biasOwner.load(std::memory_order_relaxed) != 0 && !m_biasEnded.load(std::memory_order_relaxed);
    }

private:
    void LockSlow(uintptr_t me);
    // Takes the lock by bias when no other thread wants it; for the bias owner.
    bool TryBiasedLock()
    {
        m_biasHeld.store(true, std::memory_order_relaxed);
        // The other side's process-wide fence stands for the fence this thread leaves
        // out between its store and its load.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!m_biasEnded.load(std::memory_order_relaxed))
        {
            m_biasDepth = 1;
            return true;
        }
        m_biasHeld.store(false, std::memory_order_release);
        return false;
    }
    void EndBias();

    // The thread the lock is biased to (0: none yet); set once.
    std::atomic<uintptr_t> m_biasOwner{0};
    // Written by the bias owner only.
    std::atomic<bool> m_biasHeld{false};
    // Set once, by the first other thread (or at start without a process-wide fence).
    std::atomic<bool> m_biasEnded{false};
    // Set once the bias owner has let go after the bias ended: from then on other
    // threads go straight to the full lock.
    std::atomic<bool> m_biasGone{false};
    // The bias owner's nesting depth while it holds the lock by bias; only the owner
    // reads or writes it.
    unsigned m_biasDepth = 0;
    VHeapLock m_lock;
};

class VBiasedLockGuard
{
public:
    explicit VBiasedLockGuard(VBiasedLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~VBiasedLockGuard() { m_lock.Unlock(); }
    VBiasedLockGuard(const VBiasedLockGuard&) = delete;
    VBiasedLockGuard& operator=(const VBiasedLockGuard&) = delete;

private:
    VBiasedLock& m_lock;
};
