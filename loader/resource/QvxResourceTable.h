#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VEvent.h"
#include "kernel/thread/VLock.h"
#include "loader/resource/QvxCacheKey.h"

class QvxResource;
class QvxResourceCache;
class QvxResourceTable;
class VMemoryHeap;

// The entry of a key that one thread is loading. Other threads that ask for the key
// wait on its event; the loading thread resolves it with the resource or fails it with
// a text. Both are final and signal the event once.
class QvxCacheLoadSlot : public VHeapObject
{
public:
    enum State : int32_t
    {
        kLoading = 0,
        kDone = 1,
        kFailed = 2,
    };

    QvxCacheLoadSlot(QvxResourceTable* table, const QvxCacheKey& key);

    // Publishes the loaded resource: the table lists it under the key from now on and
    // every waiter wakes with it. A resource whose own key differs from the slot's is
    // handed to the waiters but not listed (its last release could not find the entry).
    void Resolve(QvxResource* resource);
    // Publishes a failure: the key leaves the table, so a later lookup loads again.
    void Fail(const char* text);

    State GetState() const { return State(m_state.load(std::memory_order_acquire)); }
    // The text given to Fail; empty before.
    VString ErrorText() const;
    const QvxCacheKey& Key() const { return m_key; }

    // Waits without time-out until the slot is resolved or failed.
    void Wait() { m_event.Wait(); }
    // After Wait: the resource (no reference added), null for a failed slot.
    QvxResource* Resource() const { return m_resource.load(std::memory_order_acquire); }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Raises the count only while it is not 0 (a table entry never revives a dying slot).
    bool TryAddRef();
    // Returns the count left; the last release destroys the slot.
    int32_t Release();

protected:
    ~QvxCacheLoadSlot() override;

private:
    friend class QvxResourceTable;

    std::atomic<int32_t> m_refCount{1};
    QvxResourceTable* m_table;
    std::atomic<int32_t> m_state{kLoading};
    std::atomic<QvxResource*> m_resource{nullptr};
    QvxCacheKey m_key;
    VString m_errorText;
    VEvent m_event;
};

// The result of a lookup: the state and a counted resource (state 1) or load slot
// (states 2 to 4; null in state 4 when no slot could be made).
class QvxCacheLookup
{
public:
    enum State : int32_t
    {
        kNone = 0,
        kResolved = 1,
        kLoadingElsewhere = 2,
        kNewSlot = 3,  // the caller loads and resolves or fails the slot
        kFailed = 4,
    };

    QvxCacheLookup() = default;
    QvxCacheLookup(const QvxCacheLookup&) = delete;
    QvxCacheLookup& operator=(const QvxCacheLookup&) = delete;
    ~QvxCacheLookup() { Reset(); }

    State GetState() const { return m_state; }
    // The resource of state 1 (no reference added), else null.
    QvxResource* Resource() const { return m_state == kResolved ? m_resource : nullptr; }
    // The slot of states 2 to 4, else null.
    QvxCacheLoadSlot* Slot() const { return m_state == kResolved ? nullptr : m_slot; }

    // The resource with a reference for the caller, or null. Waits, without time-out,
    // for a slot that is still loading; a slot that failed turns the record to state 4.
    QvxResource* WaitForResource();
    // Why the lookup gave nothing: the slot's text, or `generic` when there is none.
    VString ErrorText(const char* generic = "") const;

    void Reset();

private:
    friend class QvxResourceTable;

    State m_state = kNone;
    QvxResource* m_resource = nullptr;
    QvxCacheLoadSlot* m_slot = nullptr;
};

// The cache's table of resources by key, shared by every loading thread. One lock guards
// the entries, the slot states, the owning cache's held set and the resources' links.
class QvxResourceTable : public VRefCounted
{
public:
    // `separateAccounting` keeps the image heap's footprint apart from its parent's.
    QvxResourceTable(QvxResourceCache* owningCache, bool separateAccounting);

    // Finds the key's resource, or the slot of a load in progress, or makes a new slot
    // that the caller is to fill; see QvxCacheLookup. Answers the state; the empty key
    // gives state 4 without a slot.
    QvxCacheLookup::State BeginLookup(const QvxCacheKey& key, QvxCacheLookup* lookup);
    // The listed resource of the key with a reference, or null. Never makes a slot.
    QvxResource* FindResource(const QvxCacheKey& key);
    // Appends every listed resource that is alive to `out`, each with a reference.
    void CollectResources(VArray<QvxResource*>* out);

    // Removes the resource's entry when the entry under its key is this very resource.
    virtual void DropEntryOf(QvxResource* resource);
    // Keeps a reference on the resource in the owning cache's held set (once).
    virtual void HoldResource(QvxResource* resource);
    virtual void DropHeldResource(QvxResource* resource);
    void ReleaseAllHeld();
    // Called by the owning cache when it goes; the table may live on in its resources.
    void DetachCache();

    // The child heap "_ResourceLib_Images" of the global heap; null when it could not be made.
    VMemoryHeap* ImageHeap() const { return m_imageHeap; }
    VLock& Lock() { return m_lock; }
    // Number of entries (resolved and in progress).
    uint32_t EntryCount();

protected:
    ~QvxResourceTable() override;

private:
    friend class QvxCacheLoadSlot;

    struct Entry
    {
        bool isSlot;
        void* pointer;
    };
    struct KeyTraits
    {
        static constexpr bool kStoresHash = true;
        static uint32_t Hash(const QvxCacheKey& key) { return key.Hash(); }
        static bool Equal(const QvxCacheKey& stored, const QvxCacheKey& key) { return stored.Equals(key); }
    };
    using EntryHash = VHashSet<QvxCacheKey, Entry, KeyTraits>;

    // Removes the entry of `key` when it points at `pointer`. The entry's key copy moves
    // to `removed`, which the caller lets go only after leaving the lock: dropping key
    // data may release further resources whose last release comes back to this table.
    bool RemoveEntryIf(const QvxCacheKey& key, const void* pointer, QvxCacheKey* removed);

    VLock m_lock;
    QvxResourceCache* m_owningCache;
    EntryHash m_entries;
    VMemoryHeap* m_imageHeap = nullptr;
};
