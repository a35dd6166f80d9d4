#pragma once

#include <cstdint>

#include "platform/VPlatformWait.h"

// A mutex that can be waited for with a time-out, in two kinds:
// - recursive: owned by the thread that took it, which may take it again; it is free
//   when the owner has given it back as many times as it took it. Only the owner may
//   give it back.
// - plain: a binary semaphore. Nobody owns it; taking it twice, even from the same
//   thread, waits until someone gives it back, and any thread may give it back.
class VPlatformTimedMutex
{
public:
    explicit VPlatformTimedMutex(bool recursive);
    ~VPlatformTimedMutex();
    VPlatformTimedMutex(const VPlatformTimedMutex&) = delete;
    VPlatformTimedMutex& operator=(const VPlatformTimedMutex&) = delete;

    // Waits at most `timeoutMs` (0 only tries, kVWaitForever has no limit); true when taken.
    bool Lock(uint32_t timeoutMs = kVWaitForever);
    // Gives it back once and stores in `remaining` how often it is still held (0: free).
    // False, changing nothing, when the calling thread may not give it back: a recursive
    // mutex it does not own, or a plain one that is not taken.
    bool Unlock(uint32_t* remaining = nullptr);

    bool IsRecursive() const { return m_recursive; }
    // How many times it is held: the owner's depth, or 0 and 1 for the plain kind.
    uint32_t Count();
    // True when the calling thread owns it (recursive kind only; the plain kind has no owner).
    bool IsHeldByCurrentThread();

private:
    alignas(16) unsigned char m_storage[128];
    uint64_t m_owner = 0;
    uint32_t m_count = 0;
    bool m_recursive;
};
