/*
 * Holds each cached mesh set in an entry that is linked twice: into one of two recency lists, and
 * into the circular list of its shape's record. A shape points back at its cache and record, so a
 * lookup walks that shape's entries alone. RemoveEntry is the common exit for eviction, purging
 * and replacement, and it retires a record along with its last entry. The heap's limit handler
 * leads back into the cache and can evict in the middle of other work. The state class at the end
 * builds the heap, the context and the cache, and drives the end-of-frame steps.
 */
#include "render/mesh/QvxTessellationCache.h"

#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/shape/QvxShapeBase.h"

// ---------------------------------------------------------------------------------------
// QvxTessellationCache

QvxTessellationCache::QvxTessellationCache(VMemoryHeap* heap)
    : m_heap(heap), m_handler(this), m_entryPool(this), m_recordPool(this)
{
    if (m_heap)
    {
        m_heap->SetOverLimitCallback(&m_handler);
        m_heap->SetMaxFootprint(m_limit);
    }
}

QvxTessellationCache::~QvxTessellationCache()
{
    // The handler is a member of this object, so the heap must let go of it before teardown.
    // Removing the entries below also clears the links of shapes that are still alive.
    if (m_heap)
    {
        m_heap->SetMaxFootprint(0);
        m_heap->SetOverLimitCallback(nullptr);
    }
    PurgeDetached();
    while (m_new.first)
        RemoveEntry(m_new.first);
    while (m_recent.first)
        RemoveEntry(m_recent.first);
}

void QvxTessellationCache::PushFront(List& list, Entry* entry)
{
    entry->previous = nullptr;
    entry->next = list.first;
    if (list.first)
        list.first->previous = entry;
    else
        list.last = entry;
    list.first = entry;
}

// The overload taking just an entry picks the list by inNew, so that flag must change after
// unlinking and not before.
void QvxTessellationCache::Unlink(List& list, Entry* entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        list.first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        list.last = entry->previous;
    entry->next = entry->previous = nullptr;
}

QvxTessellationCache::Record* QvxTessellationCache::RecordOf(QvxShapeBase* shape) const
{
    // The record belongs to whichever cache the shape is linked to, so the cast holds only when
    // that cache is this one.
    if (!shape || shape->MeshCache() != this)
        return nullptr;
    return static_cast<Record*>(shape->MeshCacheRecord());
}

QvxMeshSet* QvxTessellationCache::Find(QvxShapeBase* shape, const void* owner, uint8_t kind, const void* key,
                                       uint32_t length)
{
    Record* record = RecordOf(shape);
    if (!record)
        return nullptr;
    for (Entry* e = record->sentinel.recordNext; e != &record->sentinel; e = e->recordNext)
    {
        if (e->meshSet->MatchesKey(kind, key, length))
        {
            Unlink(e);
            e->inNew = false;
            PushFront(m_recent, e);
            return e->meshSet;
        }
        if (kind == kQvxMeshKeyScale9 && e->meshSet->KeyOwner() == owner)
        {
            // Removing the entry may also give back the record that holds the sentinel, so the
            // walk cannot go on from here.
            RemoveEntry(e);
            return nullptr;
        }
    }
    return nullptr;
}

bool QvxTessellationCache::Add(QvxShapeBase* shape, QvxMeshSet* meshSet)
{
    if (!shape || !meshSet)
    {
        delete meshSet;
        return false;
    }
    Record* record = RecordOf(shape);
    if (!record)
    {
        VLockGuard guard(m_lock);
        record = m_recordPool.Take();
        if (!record)
        {
            delete meshSet;
            return false;
        }
        record->next = record->previous = nullptr;
        record->shape = shape;
        record->count = 0;
        // An empty circular list is a sentinel pointing at itself, which spares insertion and
        // removal any null tests.
        record->sentinel.recordNext = record->sentinel.recordPrevious = &record->sentinel;
        shape->SetMeshCacheLinks(this, record);
    }
    // Should the heap limit be hit while the entry is taken, eviction could remove this record's
    // last entry. Marking the record as being filled keeps RemoveEntry from giving it back while
    // Add still uses it.
    m_filling = record;
    Entry* entry = m_entryPool.Take();
    if (!entry)
    {
        m_filling = nullptr;
        // Covers both a record made just now and one emptied by eviction meanwhile; RemoveEntry
        // left the latter for Add to return.
        if (record->count == 0)
        {
            VLockGuard guard(m_lock);
            shape->SetMeshCacheLinks(nullptr, nullptr);
            m_recordPool.Give(record);
        }
        delete meshSet;
        return false;
    }
    entry->meshSet = meshSet;
    entry->record = record;
    entry->inNew = true;
    PushFront(m_new, entry);
    Entry* sentinel = &record->sentinel;
    entry->recordNext = sentinel;
    entry->recordPrevious = sentinel->recordPrevious;
    sentinel->recordPrevious->recordNext = entry;
    sentinel->recordPrevious = entry;
    ++record->count;
    ++m_entryCount;
    m_meshTotal += meshSet->StrokeMeshesDrawn();
    m_filling = nullptr;
    return true;
}

void QvxTessellationCache::RemoveEntry(Entry* entry)
{
    Record* record = entry->record;
    entry->recordPrevious->recordNext = entry->recordNext;
    entry->recordNext->recordPrevious = entry->recordPrevious;
    --record->count;
    if (record->count == 0 && record != m_filling)
    {
        // PurgeDetached already holds m_lock when it gets here, so the lock must allow the same
        // thread to take it again.
        VLockGuard guard(m_lock);
        if (record->shape)
            record->shape->SetMeshCacheLinks(nullptr, nullptr);
        else
        {
            if (record->previous)
                record->previous->next = record->next;
            else
                m_detachedFirst = record->next;
            if (record->next)
                record->next->previous = record->previous;
            else
                m_detachedLast = record->previous;
        }
        m_recordPool.Give(record);
    }
    --m_entryCount;
    uint32_t meshes = entry->meshSet->StrokeMeshesDrawn();
    // A set's count may differ from what Add counted, so the total stops at zero instead of
    // wrapping: a total of 3 less a set now reporting 5 gives 0. Age recounts it.
    m_meshTotal = m_meshTotal > meshes ? m_meshTotal - meshes : 0;
    Unlink(entry);
    delete entry->meshSet;
    m_entryPool.Give(entry);
}

bool QvxTessellationCache::RemoveMeshSet(QvxShapeBase* shape, QvxMeshSet* meshSet)
{
    Record* record = RecordOf(shape);
    if (!record)
        return false;
    for (Entry* e = record->sentinel.recordNext; e != &record->sentinel; e = e->recordNext)
        if (e->meshSet == meshSet)
        {
            RemoveEntry(e);
            return true;
        }
    return false;
}

void QvxTessellationCache::DetachShape(QvxShapeBase* shape)
{
    VLockGuard guard(m_lock);
    Record* record = RecordOf(shape);
    if (!record)
        return;
    shape->SetMeshCacheLinks(nullptr, nullptr);
    // The null shape tells RemoveEntry to unlink the record from the detached list instead of
    // touching a shape that is gone.
    record->shape = nullptr;
    record->previous = nullptr;
    record->next = m_detachedFirst;
    if (m_detachedFirst)
        m_detachedFirst->previous = record;
    else
        m_detachedLast = record;
    m_detachedFirst = record;
}

void QvxTessellationCache::PurgeDetached()
{
    VLockGuard guard(m_lock);
    while (Record* record = m_detachedLast)
    {
        // Removing the last entry returns the record, which unlinks it.
        while (record->count && m_detachedLast == record)
            RemoveEntry(record->sentinel.recordNext);
        if (m_detachedLast == record)
        {
            // A record without entries (cannot happen outside Add) still leaves the list.
            m_detachedLast = record->previous;
            if (m_detachedLast)
                m_detachedLast->next = nullptr;
            else
                m_detachedFirst = nullptr;
            m_recordPool.Give(record);
        }
    }
}

void QvxTessellationCache::Age()
{
    if (--m_ageCountdown == 0)
    {
        // N (newest first) goes in front of R as it is.
        if (m_new.first)
        {
            // The flags must change along with the splice, or a later Unlink would repair the ends
            // of the wrong list. With N = C, B and R = A, R becomes C, B, A.
            for (Entry* e = m_new.first; e; e = e->next)
                e->inNew = false;
            m_new.last->next = m_recent.first;
            if (m_recent.first)
                m_recent.first->previous = m_new.last;
            else
                m_recent.last = m_new.last;
            m_recent.first = m_new.first;
            m_new.first = m_new.last = nullptr;
        }
        m_ageCountdown = m_agePeriod;
    }
    // Counted afresh from both lists, which corrects any drift in the running totals.
    uint32_t entries = 0, meshes = 0;
    for (const List* list : {&m_new, &m_recent})
        for (Entry* e = list->first; e; e = e->next)
        {
            ++entries;
            meshes += e->meshSet->StrokeMeshesDrawn();
        }
    m_entryCount = entries;
    m_meshTotal = meshes;
}

bool QvxTessellationCache::OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver)
{
    size_t start = heap->GetUsedSpace();
    size_t used = start;
    for (;;)
    {
        size_t before = used;
        Entry* victim = m_recent.last;
        // Victims come from R alone. An empty R or a tail still in use frees nothing, so the used
        // size stays put and the loop ends.
        if (victim && !victim->meshSet->InUse())
        {
            RemoveEntry(victim);
            ++m_evictions;
        }
        used = heap->GetUsedSpace();
        // Goes on while the last round freed something and the sum is still short. With start =
        // 1000 and bytesOver = 100, falling to 940 continues and falling to 890 stops.
        if (!(used < before && used + bytesOver > start))
            break;
    }
    size_t freed = start > used ? start - used : 0;
    if (freed < bytesOver)
    {
        // The limit grows by the full bytesOver, not just by the part that eviction failed to
        // free.
        m_limit += bytesOver;
        heap->SetMaxFootprint(m_limit);
    }
    return true;
}

uint32_t QvxTessellationCache::NewCount() const
{
    uint32_t n = 0;
    for (Entry* e = m_new.first; e; e = e->next)
        ++n;
    return n;
}

uint32_t QvxTessellationCache::RecentCount() const
{
    uint32_t n = 0;
    for (Entry* e = m_recent.first; e; e = e->next)
        ++n;
    return n;
}

QvxMeshSet* QvxTessellationCache::MostRecent() const
{
    // Entries still waiting in N are not considered, so this can be null while the cache holds
    // meshes.
    return m_recent.first ? m_recent.first->meshSet : nullptr;
}

QvxMeshSet* QvxTessellationCache::LeastRecent() const
{
    return m_recent.last ? m_recent.last->meshSet : nullptr;
}

uint32_t QvxTessellationCache::DetachedCount()
{
    VLockGuard guard(m_lock);
    uint32_t n = 0;
    for (Record* r = m_detachedFirst; r; r = r->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------
// QvxTessellationCacheState

QvxTessellationCacheState::QvxTessellationCacheState(bool keptApart) : QvxState(kQvxStateTessellationCache)
{
    VHeapDesc desc;
    desc.flags = keptApart ? uint32_t(kHeapFlagKeptApart) : 0;
    desc.minAlignment = 32;
    desc.granularity = 0x10000;
    desc.reserve = 0;
    desc.threshold = 0xFFFFFFFFu;
    desc.limit = 0;
    desc.heapId = 5;
    desc.arena = 0;
    m_heap = VMemory::GlobalHeap->CreateChildHeap("_Mesh_Cache", desc);
    // Without a heap all three pointers stay null, which is why the destructor and EndDisplay test
    // them.
    if (!m_heap)
        return;
    m_context = new (m_heap) QvxMeshGenContext(m_heap);
    m_cache = new (m_heap) QvxTessellationCache(m_heap);
}

QvxTessellationCacheState::~QvxTessellationCacheState()
{
    m_rendererHandle.Detach();
    if (m_cache)
        m_cache->Release();
    if (m_context)
        m_context->Release();
    // The context and the cache were placed in this heap, so it has to be released after both.
    if (m_heap)
        m_heap->Release();
}

void QvxTessellationCacheState::EndDisplay()
{
    if (m_cache)
    {
        // Purging first keeps the sets of destroyed shapes out of the splice and recount in Age.
        m_cache->PurgeDetached();
        m_cache->Age();
    }
    // A memory limit of zero turns trimming off.
    if (m_context && m_context->m_memoryLimit && m_context->UsedMemory() > m_context->m_memoryLimit)
        m_context->ReleaseMemory();
}
