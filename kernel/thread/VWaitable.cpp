/*
 * Lets threads sleep until an object can be taken. An object made for multi-object waiting holds a
 * counted listener list; NotifyStateListeners runs the callbacks under that list's lock.
 * WaitUntilReady builds on this: it registers a callback that pulses an event on its own stack,
 * then alternates between sleeping on that event and asking CanTake.
 */
#include "kernel/thread/VWaitable.h"

#include "kernel/VClock.h"
#include "kernel/containers/VArray.h"
#include "kernel/thread/VEvent.h"
#include "kernel/thread/VLock.h"

namespace
{
struct Listener
{
    VStateListener callback;
    void* data;
};

class AlwaysAcquirable final : public VAcquirable
{
public:
    bool CanTake() override { return true; }
    bool TryTake() override { return true; }
    bool CommitTake() override { return true; }
    bool CancelTake() override { return true; }
};
}

// Counted, so that several objects may share one list.
class VWaitableListeners : public VRefCounted
{
public:
    VLock lock;
    // Only grows, in steps of 16, so that adding and removing the listener of every
    // wait does not reallocate.
    VArray<Listener, VElementTraits<Listener>, VGlobalStorage<>, VArrayGrowOnlySizing> entries;
};
using ListenerArray = decltype(VWaitableListeners::entries);

VWaitable::VWaitable(bool multiWait)
{
    if (multiWait)
        m_listeners = new VWaitableListeners;
}

VWaitable::~VWaitable()
{
    if (m_listeners)
        m_listeners->Release();
}

VAcquirable* VWaitable::GetAcquirable()
{
    static AlwaysAcquirable always;
    return &always;
}

bool VWaitable::AddStateListener(VStateListener callback, void* data)
{
    if (!m_listeners)
        return false;
    VLockGuard guard(m_listeners->lock);
    return m_listeners->entries.PushBack(Listener{callback, data});
}

bool VWaitable::RemoveStateListener(VStateListener callback, void* data)
{
    if (!m_listeners)
        return false;
    VLockGuard guard(m_listeners->lock);
    ListenerArray& entries = m_listeners->entries;
    for (uint32_t i = 0; i < entries.Size(); ++i)
    {
        // Both parts must match: concurrent WaitUntilReady calls share one callback and differ
        // only in their event.
        if (entries[i].callback == callback && entries[i].data == data)
        {
            entries.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void VWaitable::NotifyStateListeners()
{
    if (!m_listeners)
        return;
    VLockGuard guard(m_listeners->lock);
    ListenerArray& entries = m_listeners->entries;
    if (entries.Size() == 1)
    {
        // Copied by value, as the callback may remove this entry; a single listener needs no array
        // copy.
        const Listener only = entries[0];
        only.callback(this, only.data);
        return;
    }
    if (entries.IsEmpty())
        return;
    // A listener may change the list, so the calls go over a copy. Without memory for
    // one they go over the list itself: a listener must not be left out.
    ListenerArray copy(entries);
    ListenerArray& calls = copy.Size() == entries.Size() ? copy : entries;
    for (uint32_t i = 0; i < calls.Size(); ++i)
    {
        const Listener listener = calls[i];
        listener.callback(this, listener.data);
    }
}

static void PulseWhenReady(VWaitable* object, void* data)
{
    if (object->CanTake())
        static_cast<VEvent*>(data)->Pulse();
}

bool VWaitable::WaitUntilReady(uint32_t timeoutMs)
{
    if (CanTake())
        return true;
    if (timeoutMs == 0 || !m_listeners)
        return false;

    // A pulse sent before the Wait below begins stays set, so that wake is not lost.
    VEvent wake(false, false);
    if (!AddStateListener(PulseWhenReady, &wake))
        return false;
    const uint64_t startMs = VClock::GetTickMicroseconds() / 1000;
    uint32_t remaining = timeoutMs;
    // Asked again, since a change between the first check and the registration did not reach this
    // wait's listener.
    bool ready = CanTake();
    while (!ready)
    {
        wake.Wait(remaining);
        ready = CanTake();
        if (ready || timeoutMs == kVWaitForever)
            continue;
        const uint64_t elapsed = VClock::GetTickMicroseconds() / 1000 - startMs;
        if (elapsed >= timeoutMs)
            break;
        // With a limit of 100 ms, a wake after 30 ms that finds the object not ready leaves 70 ms
        // for the next sleep.
        remaining = static_cast<uint32_t>(timeoutMs - elapsed);
    }
    // Takes the list's lock, so it waits out a notification running on another thread before the
    // event leaves the stack.
    RemoveStateListener(PulseWhenReady, &wake);
    return ready;
}
