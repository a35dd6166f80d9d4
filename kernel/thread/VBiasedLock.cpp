#include "kernel/thread/VBiasedLock.h"

#include <new>
#include <thread>

#include "platform/VPlatformClock.h"
#include "platform/VPlatformProcessFence.h"

namespace
{
// Records of ended threads, for threads to come; taken and given back rarely (once per
// thread), so a spinning lock does.
VHeapLock g_freeLock;
VBiasedLockThread* g_free = nullptr;

bool HoldsNothing(const VBiasedLockThread* record)
{
    for (const auto& held : record->held)
        if (held.load(std::memory_order_relaxed) != nullptr)
            return false;
    return true;
}

// Set once the thread is ending: from then on it takes biased locks the full way only,
// as its record may already serve another thread.
thread_local bool t_ended = false;

// Gives the thread's record back when the thread ends.
struct VBiasedLockThreadExit
{
    bool registered = false;
    ~VBiasedLockThreadExit()
    {
        t_ended = true;
        VBiasedLockThread*& current = VBiasedLockThread::Current();
        VBiasedLockThread* record = current;
        current = nullptr;
        // A thread that ends inside a lock it holds by bias keeps its record to itself:
        // a later thread must not find itself holding that lock.
        if (!record || !HoldsNothing(record))
            return;
        VHeapLockGuard guard(g_freeLock);
        record->nextFree = g_free;
        g_free = record;
    }
};
thread_local VBiasedLockThreadExit t_exit;

// Between two turns of different threads: a turn closer than this to the previous one
// counts as busy sharing.
constexpr uint64_t kQuietMilliseconds = 1;
// Busy turns in a row that end the bias.
constexpr unsigned kBusySharingLimit = 8;
} // namespace

VBiasedLockThread* VBiasedLockThread::Attach()
{
    VBiasedLockThread*& current = Current();
    if (current || t_ended)
        return current;
    t_exit.registered = true;
    VBiasedLockThread* record = nullptr;
    {
        VHeapLockGuard guard(g_freeLock);
        if ((record = g_free) != nullptr)
            g_free = record->nextFree;
    }
    if (!record)
        record = new (std::nothrow) VBiasedLockThread();
    if (record)
        record->nextFree = nullptr;
    current = record;
    return record;
}

VBiasedLock::VBiasedLock(Mode mode) : m_mode(mode)
{
    if (!VPlatformProcessFence::Available())
        m_biasEnded.store(true, std::memory_order_relaxed);
}

void VBiasedLock::LockSlow(VBiasedLockThread* me)
{
    if (!me && !m_biasEnded.load(std::memory_order_relaxed))
        me = VBiasedLockThread::Attach();
    m_lock.Lock();
    if (++m_fullDepth > 1 || m_biasEnded.load(std::memory_order_relaxed))
        return;
    VBiasedLockThread* owner = m_owner.load(std::memory_order_relaxed);
    if (!owner)
    {
        // The first thread takes the bias; it holds the full lock this once.
        m_owner.store(me, std::memory_order_relaxed);
        return;
    }
    if (owner == me)
    {
        // The owner found the lock wanted by a thread that has since let go, or has no
        // room left for another mark.
        m_ownerActive.store(true, std::memory_order_relaxed);
        return;
    }
    KeepOwnerOut(owner, me);
}

void VBiasedLock::KeepOwnerOut(VBiasedLockThread* owner, VBiasedLockThread* me)
{
    m_wanted.store(true, std::memory_order_seq_cst);
    m_keptOwnerOut = true;
    VPlatformProcessFence::Run();
    for (unsigned spins = 0;; ++spins)
    {
        bool held = false;
        for (const auto& mark : owner->held)
            held |= mark.load(std::memory_order_acquire) == this;
        if (!held)
            break;
        if (spins >= 64)
            std::this_thread::yield();
    }

    // The owner is out and stays out until this hold ends: the bias may move.
    if (m_mode == kBiasEndsOnSharing)
    {
        EndBias();
        return;
    }
    const bool ownerActive = m_ownerActive.load(std::memory_order_relaxed);
    m_ownerActive.store(false, std::memory_order_relaxed);
    if (me && m_lastOther == me && !ownerActive)
    {
        // Twice in a row while the owner did not come: this thread carries the work on.
        m_owner.store(me, std::memory_order_relaxed);
        m_lastOther = nullptr;
        m_busySharing = 0;
        return;
    }
    m_lastOther = me;
    if (ownerActive)
    {
        const uint64_t now = VPlatformClock::Milliseconds();
        if (now - m_lastSharingMs < kQuietMilliseconds)
        {
            if (++m_busySharing >= kBusySharingLimit)
                EndBias();
        }
        else
        {
            m_busySharing = 0;
        }
        m_lastSharingMs = now;
    }
}

void VBiasedLock::EndBias()
{
    m_biasEnded.store(true, std::memory_order_relaxed);
    m_owner.store(nullptr, std::memory_order_relaxed);
}

void VBiasedLock::UnlockSlow()
{
    if (--m_fullDepth == 0 && m_keptOwnerOut)
    {
        m_keptOwnerOut = false;
        // Released after the owner's new value, which an owner that sees the mark gone
        // reads next.
        m_wanted.store(false, std::memory_order_release);
    }
    m_lock.Unlock();
}
