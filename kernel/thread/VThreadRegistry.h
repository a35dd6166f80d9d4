#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/thread/VMutex.h"
#include "kernel/thread/VWaitCondition.h"

class VThread;

// The threads that are running a run, so that kernel shutdown can wait for all of them.
// One registry exists from the first thread start until FinishAll.
class VThreadRegistry : public VHeapObject
{
public:
    // False when the registry cannot be made.
    static bool Add(VThread* thread);
    static void Remove(VThread* thread);
    // Removes a finishing thread and drops the reference its run held, both under the
    // registry's mutex: a FinishAll waiting for the thread cannot tear the heaps down
    // before the release is done, and a new thread that reuses the address cannot
    // register in between.
    static void Retire(VThread* thread);
    // Waits until no thread is registered, then destroys the registry.
    static void FinishAll();

    static bool IsRegistered(VThread* thread);
    static uint32_t GetCount();
    // The registry of this moment (null between FinishAll and the next Add).
    static VThreadRegistry* GetInstance();

    void WaitUntilEmpty();
    uint64_t GetCreatorThreadId() const { return m_creatorThreadId; }

private:
    VThreadRegistry();
    ~VThreadRegistry() override = default;

    // Keyed by address, hashed p XOR p >> 6.
    VHashSet<VThread*> m_threads;
    VMutex m_mutex{true, false};
    VWaitCondition m_emptied;
    uint64_t m_creatorThreadId;
};
