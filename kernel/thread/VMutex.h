#pragma once

#include <cstdint>

#include "kernel/thread/VWaitable.h"
#include "platform/VPlatformTimedMutex.h"

// A waitable mutex. The recursive kind belongs to the thread that locked it, which may
// lock it again; the plain kind is a binary semaphore that any thread may unlock and that
// blocks even the thread that holds it.
class VMutex : public VWaitable
{
public:
    explicit VMutex(bool recursive = true, bool multiWait = false);
    ~VMutex() override = default;

    // Waits without limit.
    bool Lock();
    bool TryLock();
    // Waits at most `timeoutMs` milliseconds.
    bool LockWithin(uint32_t timeoutMs);
    // False when the calling thread may not unlock it. Listeners hear of the mutex
    // becoming free.
    bool Unlock();
    bool IsFree() { return m_os.Count() == 0; }
    bool IsRecursive() const { return m_os.IsRecursive(); }
    // How often it is held: the owner's depth, or 0 or 1 for the plain kind.
    uint32_t GetLockCount() { return m_os.Count(); }

    bool CanTake() override;
    VAcquirable* GetAcquirable() override { return &m_acquirable; }

    // For a wait condition: whether the calling thread may give the mutex away (it owns
    // the recursive kind; the plain kind is taken), then giving it away completely and
    // taking it back as often as it was held.
    bool IsHeldForWait();
    uint32_t UnlockCompletely();
    void Relock(uint32_t times);

private:
    class Acquirable final : public VAcquirable
    {
    public:
        explicit Acquirable(VMutex& mutex) : m_mutex(mutex) {}
        bool CanTake() override { return m_mutex.CanTake(); }
        bool TryTake() override { return m_mutex.TryLock(); }
        bool CommitTake() override { return true; }
        bool CancelTake() override { return m_mutex.Unlock(); }

    private:
        VMutex& m_mutex;
    };

    VPlatformTimedMutex m_os;
    Acquirable m_acquirable{*this};
};
