#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/VHeapLock.h"

// What one thread keeps for the biased locks: the locks it now holds by bias, each with
// its nesting depth. Only the thread itself writes it; a thread that wants one of those
// locks reads it to see whether the owner is inside. A thread's marks live here rather
// than in the lock, so that an owner that lost the bias while it was about to take the
// lock can only ever write its own record, never a mark that a later owner relies on.
//
// Records are never freed. A thread that ends gives its record back for a later thread,
// which takes over the bias of every lock the ended thread owned (it held none of them
// when it ended, or its record is not given back).
struct VBiasedLockThread
{
    static constexpr unsigned kSlots = 4;
    std::atomic<const void*> held[kSlots] = {};
    unsigned depth[kSlots] = {};
    VBiasedLockThread* nextFree = nullptr;

    // The calling thread's record; null until it first takes a biased lock the slow
    // way, and again once the thread is ending.
    static VBiasedLockThread*& Current()
    {
        static thread_local VBiasedLockThread* current = nullptr;
        return current;
    }
    // The calling thread's record, made (or taken from the ended threads' records) when
    // missing; null once the thread is ending or without memory.
    static VBiasedLockThread* Attach();
};

// A re-entrant lock free of atomic operations for the thread it is biased to: for objects
// that one thread works on call after call but that others may touch (a movie's profile,
// written by every timed call of the thread that runs the movie and read by the host once
// a frame).
//
// The first thread to take the lock owns it "by bias": it marks the lock held in its own
// record with a plain store, and checks that no other thread wants the lock with a plain
// load, the compiler kept from reordering the two. Another thread takes the full lock (one
// atomic exchange), marks the lock wanted, runs a memory fence on every thread of the
// process (so that either the owner sees the mark or the other thread sees the owner's
// hold) and waits for the owner to let go; the owner that sees the mark takes the full
// lock too. What happens to the bias then depends on the mode:
// - kBiasEndsOnSharing: the bias ends for good at the first other thread, and from then
//   on every thread, the former owner too, takes the full lock.
// - kBiasMoves: the bias stays with its owner while others only look in now and then. A
//   thread that takes the lock twice in a row while the owner has not taken it in
//   between (the owner has ended, or handed the work on) becomes the owner. Two threads
//   that keep taking the lock in turn, more often than once a millisecond several times
//   over, end the bias for good: a fence on every lock would cost more than the
//   exchange.
// Where the system has no process-wide fence the lock is the full lock from the start.
class VBiasedLock
{
public:
    enum Mode
    {
        kBiasEndsOnSharing,
        kBiasMoves,
    };

    explicit VBiasedLock(Mode mode = kBiasEndsOnSharing);
    VBiasedLock(const VBiasedLock&) = delete;
    VBiasedLock& operator=(const VBiasedLock&) = delete;

    void Lock()
    {
        VBiasedLockThread* me = VBiasedLockThread::Current();
        if (me && m_owner.load(std::memory_order_relaxed) == me)
        {
            // While this thread holds the lock by bias it stays the owner (the bias moves
            // only after the holder has let go), and the slot it noted is its own.
            const unsigned slot = m_ownerSlot.load(std::memory_order_relaxed);
            if (me->held[slot].load(std::memory_order_relaxed) == this)
            {
                ++me->depth[slot];
                return;
            }
            if (TryBiasedLock(me))
                return;
        }
        LockSlow(me);
    }

    void Unlock()
    {
        // Only a thread that holds the lock by bias finds itself in the noted slot: no
        // other thread notes a slot while it holds.
        VBiasedLockThread* me = VBiasedLockThread::Current();
        const unsigned slot = m_ownerSlot.load(std::memory_order_relaxed);
        if (me && me->held[slot].load(std::memory_order_relaxed) == this)
        {
            if (--me->depth[slot] == 0)
                me->held[slot].store(nullptr, std::memory_order_release);
            return;
        }
        UnlockSlow();
    }

    // The owner's quick hold, for a caller that keeps a path of its own for the common
    // case: takes the lock by bias, in the slot of its record that the owner used last,
    // when that slot is free and no other thread wants the lock. Otherwise it changes
    // nothing and answers false, and the caller takes the lock with Lock. Either hold
    // ends with Unlock.
    bool TryLockBiased() { return TryQuickHold() != nullptr; }

    // The same hold, answered as the mark it made (null: not taken), for a caller that
    // takes no other lock while it holds this one: EndQuickHold(mark) lets go without
    // looking the mark up again. Unlock ends it too.
    std::atomic<const void*>* TryQuickHold()
    {
        VBiasedLockThread* me = VBiasedLockThread::Current();
        if (!me || m_owner.load(std::memory_order_relaxed) != me)
            return nullptr;
        const unsigned slot = m_ownerSlot.load(std::memory_order_relaxed);
        std::atomic<const void*>* mark = &me->held[slot];
        if (mark->load(std::memory_order_relaxed) != nullptr)
            return nullptr;
        // As in TryBiasedLock: the mark first, then the other side's want.
        mark->store(this, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_wanted.load(std::memory_order_acquire) || m_owner.load(std::memory_order_relaxed) != me)
        {
            mark->store(nullptr, std::memory_order_release);
            return nullptr;
        }
        me->depth[slot] = 1;
        if (!m_ownerActive.load(std::memory_order_relaxed))
            m_ownerActive.store(true, std::memory_order_relaxed);
        return mark;
    }
    static void EndQuickHold(std::atomic<const void*>* mark) { mark->store(nullptr, std::memory_order_release); }

    // Whether the lock still runs without atomics for some thread (for tests).
    bool IsBiased() const
    {
        return m_owner.load(std::memory_order_relaxed) != nullptr && !m_biasEnded.load(std::memory_order_relaxed);
    }
    // Whether the calling thread owns the bias (for tests).
    bool IsBiasedToMe() const
    {
        VBiasedLockThread* me = VBiasedLockThread::Current();
        return me && m_owner.load(std::memory_order_relaxed) == me;
    }

private:
    // Takes the lock by bias when no other thread wants it; for the owner.
    bool TryBiasedLock(VBiasedLockThread* me)
    {
        unsigned slot = 0;
        while (me->held[slot].load(std::memory_order_relaxed) != nullptr)
            if (++slot == VBiasedLockThread::kSlots)
                return false;
        me->held[slot].store(this, std::memory_order_relaxed);
        // The other side's process-wide fence stands for the fence this thread leaves out
        // between its store and its loads.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // The owner is read again after the mark: a thread that took the bias over wrote
        // itself there before it took its mark away.
        if (!m_wanted.load(std::memory_order_acquire) && m_owner.load(std::memory_order_relaxed) == me)
        {
            me->depth[slot] = 1;
            if (m_ownerSlot.load(std::memory_order_relaxed) != slot)
                m_ownerSlot.store(slot, std::memory_order_relaxed);
            if (!m_ownerActive.load(std::memory_order_relaxed))
                m_ownerActive.store(true, std::memory_order_relaxed);
            return true;
        }
        me->held[slot].store(nullptr, std::memory_order_release);
        return false;
    }
    void LockSlow(VBiasedLockThread* me);
    void UnlockSlow();
    // Keeps the owner out until this full hold ends, and decides where the bias goes.
    void KeepOwnerOut(VBiasedLockThread* owner, VBiasedLockThread* me);
    void EndBias();

    // The thread the lock is biased to (null: none yet, or the bias has ended); changed
    // only by a thread that holds the full lock with the owner kept out.
    std::atomic<VBiasedLockThread*> m_owner{nullptr};
    // Set by a thread holding the full lock while it keeps the owner out.
    std::atomic<bool> m_wanted{false};
    // Set once, when the bias ends (or at start without a process-wide fence).
    std::atomic<bool> m_biasEnded{false};
    // Set by the owner when it takes the lock; cleared each time another thread keeps it
    // out. Only a hint for where the bias should go.
    std::atomic<bool> m_ownerActive{false};
    // The slot of its record that the thread holding the lock by bias marked; written by
    // that thread only, while it holds the lock.
    std::atomic<unsigned> m_ownerSlot{0};
    const Mode m_mode;
    // The rest belongs to the thread that holds the full lock.
    unsigned m_fullDepth = 0;
    bool m_keptOwnerOut = false;
    const VBiasedLockThread* m_lastOther = nullptr;
    uint64_t m_lastSharingMs = 0;
    unsigned m_busySharing = 0;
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
