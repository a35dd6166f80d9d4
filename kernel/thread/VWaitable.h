#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "platform/VPlatformWait.h"

class VWaitable;
class VWaitableListeners;

// The take protocol that a waitable object offers to a wait for several objects: ask
// whether it can be taken, try to take it, then commit the take or cancel it.
class VAcquirable
{
public:
    virtual ~VAcquirable() = default;
    virtual bool CanTake() = 0;
    virtual bool TryTake() = 0;
    virtual bool CommitTake() = 0;
    virtual bool CancelTake() = 0;
};

// Called on the thread that changed the object's state, with the object's listener
// list locked; it may add or remove listeners.
using VStateListener = void (*)(VWaitable* object, void* data);

// Base of the objects one can wait for: mutexes, events and threads. An object made
// for multi-object waiting carries a list of state listeners, which is also what
// WaitUntilReady needs to sleep instead of answering at once.
class VWaitable : public VRefCounted
{
public:
    explicit VWaitable(bool multiWait = false);
    ~VWaitable() override;
    VWaitable(const VWaitable&) = delete;
    VWaitable& operator=(const VWaitable&) = delete;

    virtual bool CanTake() { return true; }
    // The base answers a process-wide acquirable whose operations all succeed.
    virtual VAcquirable* GetAcquirable();

    // False when the object has no listener list (or no memory for the entry).
    bool AddStateListener(VStateListener callback, void* data);
    // Removes the first equal pair; false when there is none or no list. After it
    // returns, the callback is not running and will not run for this pair.
    bool RemoveStateListener(VStateListener callback, void* data);
    void NotifyStateListeners();
    bool HasListenerList() const { return m_listeners != nullptr; }

    // Waits at most `timeoutMs` milliseconds (kVWaitForever: no limit) until the object
    // can be taken. Answers at once when it can, and answers false at once for a time-out
    // of 0 or an object without a listener list.
    bool WaitUntilReady(uint32_t timeoutMs);

private:
    VWaitableListeners* m_listeners = nullptr;
};
