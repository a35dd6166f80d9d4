#pragma once

#include <cstdint>

#include "platform/VPlatformWait.h"

// A manual-reset event: once set it stays set, releasing every waiter, until reset.
class VPlatformEvent
{
public:
    explicit VPlatformEvent(bool initiallySet = false);
    ~VPlatformEvent();
    VPlatformEvent(const VPlatformEvent&) = delete;
    VPlatformEvent& operator=(const VPlatformEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet();
    // Waits at most `timeoutMs` (0 only looks, kVWaitForever has no limit) for the event
    // to be set; answers whether it is set.
    bool Wait(uint32_t timeoutMs = kVWaitForever);

private:
    alignas(16) unsigned char m_storage[128];
    bool m_set;
};
