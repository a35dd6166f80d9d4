/*
 * Lets loading threads share one resource per key. BeginLookup answers with the listed resource,
 * the slot of a load in progress, or a new slot that the caller must finish through Resolve or
 * Fail, while others wait on that slot in WaitForResource. Table entries are plain pointers that
 * hold no reference, so an object found there is usable only once TryAddRef succeeds. Removed keys
 * and held references are let go outside the lock, because a last release can come back to the
 * table.
 */
#include "loader/resource/QvxResourceTable.h"

#include "kernel/heap/VMemoryHeap.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceCache.h"

// ---------------------------------------------------------------------------------------
// Load slots

QvxCacheLoadSlot::QvxCacheLoadSlot(QvxResourceTable* table, const QvxCacheKey& key)
    : m_table(table), m_key(key), m_event(false)
{
    // The slot needs the table's lock and entries up to its own destructor, so it keeps the table
    // alive.
    m_table->AddRef();
}

QvxCacheLoadSlot::~QvxCacheLoadSlot()
{
    QvxCacheKey removed;
    {
        VLockGuard guard(m_table->m_lock);
        // Still loading here means that the slot was dropped without Resolve or Fail. Its entry
        // has to go, or the table would keep a pointer to freed memory; an entry that a later
        // lookup put under the same key is spared by the pointer check.
        if (GetState() == kLoading)
            m_table->RemoveEntryIf(m_key, this, &removed);
    }
    if (QvxResource* resource = m_resource.exchange(nullptr, std::memory_order_acq_rel))
        resource->Release();
    removed.Clear();
    m_key.Clear();
    // This comes last because it may destroy the table, and with it the lock used above.
    m_table->Release();
}

bool QvxCacheLoadSlot::TryAddRef()
{
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count != 0)
    {
        // A failed exchange reloads `count`, so the loop ends either with the count raised or with
        // a 0 seen.
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

int32_t QvxCacheLoadSlot::Release()
{
    int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

void QvxCacheLoadSlot::Resolve(QvxResource* resource)
{
    // Declared outside the locked block, so that the key taken from the table is destroyed after
    // the lock is left.
    QvxCacheKey removed;
    {
        VLockGuard guard(m_table->m_lock);
        if (GetState() != kLoading)
            return;
        // This reference belongs to the slot until its destructor runs. A waiter that holds the
        // slot can therefore read Resource() and add its own reference without a race.
        if (resource)
            resource->AddRef();
        // The pointer is stored before the state, so a thread that reads kDone also sees the
        // resource.
        m_resource.store(resource, std::memory_order_release);
        m_state.store(resource ? kDone : kFailed, std::memory_order_release);
        int32_t index = m_table->m_entries.FindIndex(m_key);
        if (index >= 0)
        {
            auto& entry = m_table->m_entries.EntryAt(uint32_t(index));
            if (entry.value.isSlot && entry.value.pointer == this)
            {
                // The entry switches from slot to resource in place, under the lock, so no lookup
                // finds the key absent and starts a second load. A null resource or one with
                // another key takes the entry out instead.
                if (resource && resource->CacheKey().Equals(m_key))
                {
                    entry.value.isSlot = false;
                    entry.value.pointer = resource;
                    resource->LinkToTable(m_table);
                }
                else
                {
                    m_table->RemoveEntryIf(m_key, this, &removed);
                }
            }
        }
    }
    // The state and the entry are final by now, and a second Resolve or Fail returns early above,
    // so waiters are woken once.
    m_event.Signal();
}

void QvxCacheLoadSlot::Fail(const char* text)
{
    QvxCacheKey removed;
    {
        VLockGuard guard(m_table->m_lock);
        if (GetState() != kLoading)
            return;
        // The text is a plain string, so it is written under the same lock that ErrorText takes to
        // copy it.
        m_errorText = text ? text : "";
        m_state.store(kFailed, std::memory_order_release);
        m_table->RemoveEntryIf(m_key, this, &removed);
    }
    m_event.Signal();
}

VString QvxCacheLoadSlot::ErrorText() const
{
    VLockGuard guard(m_table->m_lock);
    return m_errorText;
}

// ---------------------------------------------------------------------------------------
// Lookup records

void QvxCacheLookup::Reset()
{
    QvxResource* resource = m_resource;
    QvxCacheLoadSlot* slot = m_slot;
    // The record is emptied before anything is released, so code run by a release can't reach the
    // old pointers through it.
    m_state = kNone;
    m_resource = nullptr;
    m_slot = nullptr;
    if (resource)
        resource->Release();
    if (slot)
        slot->Release();
}

QvxResource* QvxCacheLookup::WaitForResource()
{
    switch (m_state)
    {
    case kResolved:
        m_resource->AddRef();
        return m_resource;
    case kLoadingElsewhere:
    case kNewSlot:
    {
        m_slot->Wait();
        QvxResource* resource = m_slot->Resource();
        if (!resource)
        {
            // The slot stays in the record, so ErrorText can still read why the load failed.
            m_state = kFailed;
            return nullptr;
        }
        // The slot keeps its reference until it goes, so the resource lives on while the
        // record takes its own.
        resource->AddRef();
        QvxCacheLoadSlot* slot = m_slot;
        m_slot = nullptr;
        m_resource = resource;
        m_state = kResolved;
        slot->Release();
        // This is the second reference taken here: the first stays with the record until Reset,
        // this one is the caller's to release.
        resource->AddRef();
        return resource;
    }
    default:
        return nullptr;
    }
}

VString QvxCacheLookup::ErrorText(const char* generic) const
{
    if (m_state != kResolved && m_slot && m_slot->GetState() == QvxCacheLoadSlot::kFailed)
    {
        VString text = m_slot->ErrorText();
        if (!text.IsEmpty())
            return text;
    }
    return VString(generic);
}

// ---------------------------------------------------------------------------------------
// Table

QvxResourceTable::QvxResourceTable(QvxResourceCache* owningCache, bool separateAccounting)
    : m_owningCache(owningCache)
{
    VHeapDesc desc;
    desc.flags = 4 | (separateAccounting ? uint32_t(kHeapFlagKeptApart) : 0);
    desc.minAlignment = 64;
    desc.granularity = 4096;
    desc.reserve = 0;
    desc.threshold = 0xFFFFFFFFu;
    desc.limit = 0;
    desc.heapId = 7;
    // Without a global heap the image heap stays null, which the destructor and users of ImageHeap
    // must allow for.
    if (VMemory::GlobalHeap)
        m_imageHeap = VMemory::GlobalHeap->CreateChildHeap("_ResourceLib_Images", desc);
}

QvxResourceTable::~QvxResourceTable()
{
    // Every listed resource and every slot holds a reference on the table, so nothing
    // is listed any more; what is left is cleared all the same.
    m_entries.Clear();
    if (m_imageHeap)
        m_imageHeap->Release();
}

bool QvxResourceTable::RemoveEntryIf(const QvxCacheKey& key, const void* pointer, QvxCacheKey* removed)
{
    int32_t index = m_entries.FindIndex(key);
    if (index < 0)
        return false;
    auto& entry = m_entries.EntryAt(uint32_t(index));
    // The key alone is not enough: a dying slot or resource may already have been replaced under
    // it, and the newer entry must stay. The caller holds the lock.
    if (entry.value.pointer != pointer)
        return false;
    *removed = entry.key;
    m_entries.Remove(key);
    return true;
}

QvxCacheLookup::State QvxResourceTable::BeginLookup(const QvxCacheKey& key, QvxCacheLookup* lookup)
{
    lookup->Reset();
    if (key.IsEmpty())
    {
        // Nothing without a key can be shared.
        lookup->m_state = QvxCacheLookup::kFailed;
        return lookup->m_state;
    }
    // Declared before the guard and so destroyed after it, which puts the release of the key's
    // data outside the lock on every return.
    QvxCacheKey removed;
    VLockGuard guard(m_lock);
    int32_t index = m_entries.FindIndex(key);
    if (index >= 0)
    {
        Entry value = m_entries.EntryAt(uint32_t(index)).value;
        if (value.isSlot)
        {
            auto slot = static_cast<QvxCacheLoadSlot*>(value.pointer);
            if (slot->TryAddRef())
            {
                lookup->m_state = QvxCacheLookup::kLoadingElsewhere;
                lookup->m_slot = slot;
                return lookup->m_state;
            }
        }
        else
        {
            auto resource = static_cast<QvxResource*>(value.pointer);
            if (resource->TryAddRef())
            {
                lookup->m_state = QvxCacheLookup::kResolved;
                lookup->m_resource = resource;
                return lookup->m_state;
            }
        }
        // The entry's resource or slot is going: its own removal will find the new
        // entry and leave it alone.
        RemoveEntryIf(key, value.pointer, &removed);
    }

    // The slot starts with a count of 1, and that reference passes to the lookup record. The entry
    // adds none, so the slot goes when the last record or waiter lets go of it.
    auto slot = new QvxCacheLoadSlot(this, key);
    if (!slot || !m_entries.Add(key, Entry{true, slot}))
    {
        lookup->m_state = QvxCacheLookup::kFailed;
        if (slot)
        {
            // Not listed, so its destructor finds no entry of its own.
            slot->m_state.store(QvxCacheLoadSlot::kFailed, std::memory_order_relaxed);
            slot->Release();
        }
        return lookup->m_state;
    }
    lookup->m_state = QvxCacheLookup::kNewSlot;
    lookup->m_slot = slot;
    return lookup->m_state;
}

QvxResource* QvxResourceTable::FindResource(const QvxCacheKey& key)
{
    VLockGuard guard(m_lock);
    const Entry* value = m_entries.Find(key);
    // A load in progress counts as not found here, so this call never waits for another thread's
    // load.
    if (!value || value->isSlot)
        return nullptr;
    auto resource = static_cast<QvxResource*>(value->pointer);
    return resource->TryAddRef() ? resource : nullptr;
}

void QvxResourceTable::CollectResources(VArray<QvxResource*>* out)
{
    VLockGuard guard(m_lock);
    for (auto it = m_entries.Begin(); !it.IsEnd(); ++it)
    {
        if (it->value.isSlot)
            continue;
        auto resource = static_cast<QvxResource*>(it->value.pointer);
        // A resource whose count has reached 0 is still listed until its own removal runs, so it
        // is passed over.
        if (!resource->TryAddRef())
            continue;
        if (!out->PushBack(resource))
            resource->Release();
    }
}

void QvxResourceTable::DropEntryOf(QvxResource* resource)
{
    QvxCacheKey key = resource->CacheKey();
    if (key.IsEmpty())
        return;
    QvxCacheKey removed;
    VLockGuard guard(m_lock);
    int32_t index = m_entries.FindIndex(key);
    if (index >= 0 && !m_entries.EntryAt(uint32_t(index)).value.isSlot)
        RemoveEntryIf(key, resource, &removed);
}

void QvxResourceTable::HoldResource(QvxResource* resource)
{
    VLockGuard guard(m_lock);
    if (!m_owningCache || !resource || m_owningCache->m_held.Contains(resource))
        return;
    // The reference is taken only when the set accepted the resource, so each member of the set
    // stands for exactly one reference.
    if (m_owningCache->m_held.Add(resource))
        resource->AddRef();
}

void QvxResourceTable::DropHeldResource(QvxResource* resource)
{
    bool dropped;
    {
        VLockGuard guard(m_lock);
        // Remove tells whether the resource was in the set, so repeated calls drop the held
        // reference only once. The release waits until the lock is left.
        dropped = m_owningCache && resource && m_owningCache->m_held.Remove(resource);
    }
    if (dropped)
        resource->Release();
}

void QvxResourceTable::ReleaseAllHeld()
{
    VHashSet<QvxResource*> held;
    {
        VLockGuard guard(m_lock);
        if (!m_owningCache)
            return;
        // The swap empties the cache's set in one step under the lock; the releases then run on
        // the local set, where calls back into the table can't disturb the iteration.
        held.Swap(m_owningCache->m_held);
    }
    for (auto it = held.Begin(); !it.IsEnd(); ++it)
        it.GetKey()->Release();
}

void QvxResourceTable::DetachCache()
{
    // From here on HoldResource, DropHeldResource and ReleaseAllHeld do nothing, so held
    // references have to be released before this call.
    VLockGuard guard(m_lock);
    m_owningCache = nullptr;
}

uint32_t QvxResourceTable::EntryCount()
{
    VLockGuard guard(m_lock);
    return m_entries.Size();
}
