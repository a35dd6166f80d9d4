#pragma once

// A re-entrant mutex of the operating system. Kernel locks (VLock, VMutex) are built
// on it; nothing outside platform/ sees the system type.
class VPlatformRecursiveMutex
{
public:
    VPlatformRecursiveMutex();
    ~VPlatformRecursiveMutex();
    VPlatformRecursiveMutex(const VPlatformRecursiveMutex&) = delete;
    VPlatformRecursiveMutex& operator=(const VPlatformRecursiveMutex&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();

    // The system object, for platform code that waits on it (condition variables).
    void* Native() { return m_storage; }

private:
    alignas(16) unsigned char m_storage[64];
};
