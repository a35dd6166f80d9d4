#include "kernel/thread/VMutex.h"

VMutex::VMutex(bool recursive, bool multiWait) : VWaitable(multiWait), m_os(recursive) {}

bool VMutex::Lock() { return m_os.Lock(kVWaitForever); }

bool VMutex::TryLock() { return m_os.Lock(0); }

bool VMutex::LockWithin(uint32_t timeoutMs) { return m_os.Lock(timeoutMs); }

bool VMutex::Unlock()
{
    // Another thread may destroy the mutex as soon as it is free, so nothing of the object
    // is read after the release unless there are listeners to tell (and then their owner
    // keeps the object alive).
    const bool tell = HasListenerList();
    uint32_t remaining = 0;
    if (!m_os.Unlock(&remaining))
        return false;
    if (remaining == 0 && tell)
        NotifyStateListeners();
    return true;
}

bool VMutex::CanTake()
{
    if (IsFree())
        return true;
    if (!TryLock())
        return false;
    Unlock();
    return true;
}

bool VMutex::IsHeldForWait() { return m_os.IsRecursive() ? m_os.IsHeldByCurrentThread() : m_os.Count() != 0; }

uint32_t VMutex::UnlockCompletely()
{
    if (!IsHeldForWait())
        return 0;
    const bool tell = HasListenerList();
    uint32_t times = 0;
    uint32_t remaining = 0;
    do
    {
        if (!m_os.Unlock(&remaining))
            break;
        ++times;
    } while (remaining != 0);
    if (times != 0 && remaining == 0 && tell)
        NotifyStateListeners();
    return times;
}

void VMutex::Relock(uint32_t times)
{
    for (uint32_t i = 0; i < times; ++i)
        m_os.Lock(kVWaitForever);
}
