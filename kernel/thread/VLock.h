#pragma once

#include "platform/VPlatformMutex.h"

// The kernel's lock: re-entrant for the thread that holds it. Used by the heaps, the
// resource cache, movie data, the loader, the mesh and font caches and the profiler.
class VLock
{
public:
    // The spin count is accepted for compatibility with callers; it has no effect here.
    explicit VLock(unsigned spinCount = 0) { (void)spinCount; }
    VLock(const VLock&) = delete;
    VLock& operator=(const VLock&) = delete;

    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }
    bool TryLock() { return m_mutex.TryLock(); }

private:
    VPlatformRecursiveMutex m_mutex;
};

// Holds a VLock for the lifetime of a scope.
class VLockGuard
{
public:
    explicit VLockGuard(VLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~VLockGuard() { m_lock.Unlock(); }
    VLockGuard(const VLockGuard&) = delete;
    VLockGuard& operator=(const VLockGuard&) = delete;

private:
    VLock& m_lock;
};
