#include "kernel/VBiasedLock.h"

#include <thread>

#include "platform/VPlatformProcessFence.h"

VBiasedLock::VBiasedLock()
{
    if (!VPlatformProcessFence::Available())
    {
        m_biasEnded.store(true, std::memory_order_relaxed);
        m_biasGone.store(true, std::memory_order_relaxed);
    }
}

void VBiasedLock::LockSlow(uintptr_t me)
{
    if (!m_biasGone.load(std::memory_order_acquire) && m_biasOwner.load(std::memory_order_relaxed) != me)
    {
        uintptr_t none = 0;
        if (!m_biasEnded.load(std::memory_order_relaxed) &&
            m_biasOwner.compare_exchange_strong(none, me, std::memory_order_acquire, std::memory_order_relaxed))
        {
            if (TryBiasedLock())
                return;
        }
        else
        {
            EndBias();
        }
    }
    m_lock.Lock();
}

void VBiasedLock::EndBias()
{
    // Every thread that comes before the owner is known to have let go runs all of this:
    // one that only saw the mark might otherwise take the full lock while the owner still
    // holds it by bias.
    m_biasEnded.store(true, std::memory_order_seq_cst);
    VPlatformProcessFence::Run();
    for (unsigned spins = 0; m_biasHeld.load(std::memory_order_acquire); ++spins)
    {
        if (spins >= 64)
            std::this_thread::yield();
    }
    m_biasGone.store(true, std::memory_order_release);
}
