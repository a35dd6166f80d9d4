#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VItemPool.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/thread/VLock.h"
#include "loader/states/QvxState.h"
#include "render/VCachedDataHandle.h"

class QvxMeshGenContext;
class QvxMeshSet;
class QvxShapeBase;

// The mesh sets of every shape, one per mesh key. Entries made in the current frame wait
// in list N; at the end of each frame they join list R, where every entry stands in
// order of last use. When the cache's heap reaches its footprint limit, the least
// recently used entries of R are evicted; when that frees too little, the limit is
// raised, so the cache never refuses memory. Mesh sets of destroyed shapes are dropped at
// the end of the next displayed frame.
//
// Everything runs on the displaying thread except DetachShape (a shape's destructor may
// run anywhere); the lock guards the links between shapes and their records, the list of
// detached records and the record pool.
class QvxTessellationCache : public VRefCounted
{
public:
    static constexpr size_t kDefaultLimit = 0x800000;

    // Installs itself as the heap's limit handler and sets its limit.
    explicit QvxTessellationCache(VMemoryHeap* heap);

    // The shape's mesh set with this key (moved to the front of R), or null. A kind-1
    // (scale-9) lookup that meets another kind-1 set of the same owner drops that set: the
    // owner's grid geometry has changed.
    QvxMeshSet* Find(QvxShapeBase* shape, const void* owner, uint8_t kind, const void* key, uint32_t length);
    // Takes the mesh set over (it is destroyed when its entry goes, or now when the entry
    // cannot be made).
    bool Add(QvxShapeBase* shape, QvxMeshSet* meshSet);
    bool RemoveMeshSet(QvxShapeBase* shape, QvxMeshSet* meshSet);
    // From the shape's destructor: its entries stay until the next PurgeDetached.
    void DetachShape(QvxShapeBase* shape);
    // The two steps at the end of a displayed frame.
    void PurgeDetached();
    void Age();
    // Makes room by evicting least recently used entries; raises the limit when that is
    // not enough. Always true: the heap retries.
    bool OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver);

    uint32_t EntryCount() const { return m_entryCount; }
    uint32_t MeshTotal() const { return m_meshTotal; }
    uint32_t EvictionCount() const { return m_evictions; }
    size_t Limit() const { return m_limit; }
    // List sizes and the mesh sets at the front and back of R, for tests and statistics.
    uint32_t NewCount() const;
    uint32_t RecentCount() const;
    QvxMeshSet* MostRecent() const;
    QvxMeshSet* LeastRecent() const;
    uint32_t DetachedCount();

protected:
    ~QvxTessellationCache() override;

private:
    struct Record;
    struct Entry
    {
        Entry* next;  // in list N or R
        Entry* previous;
        Entry* recordPrevious;
        Entry* recordNext;
        QvxMeshSet* meshSet;
        Record* record;
        bool inNew;
    };
    struct Record
    {
        Record* next;  // in the detached list
        Record* previous;
        QvxShapeBase* shape;
        uint32_t count;
        Entry sentinel;  // of the circular entry list
    };
    struct List
    {
        Entry* first = nullptr;
        Entry* last = nullptr;
    };
    class LimitHandler : public VHeapLimitHandler
    {
    public:
        explicit LimitHandler(QvxTessellationCache* cache) : m_cache(cache) {}
        bool OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver) override
        {
            return m_cache->OnLimitExceeded(heap, bytesOver);
        }

    private:
        QvxTessellationCache* m_cache;
    };

    Record* RecordOf(QvxShapeBase* shape) const;
    void RemoveEntry(Entry* entry);
    static void PushFront(List& list, Entry* entry);
    static void Unlink(List& list, Entry* entry);
    void Unlink(Entry* entry) { Unlink(entry->inNew ? m_new : m_recent, entry); }

    VMemoryHeap* m_heap;
    size_t m_limit = kDefaultLimit;
    LimitHandler m_handler;
    uint32_t m_entryCount = 0;
    uint32_t m_meshTotal = 0;
    VItemPool<Entry> m_entryPool;
    List m_new;
    List m_recent;
    VItemPool<Record> m_recordPool;
    Record* m_detachedFirst = nullptr;
    Record* m_detachedLast = nullptr;
    VLock m_lock;
    uint32_t m_agePeriod = 1;
    uint32_t m_ageCountdown = 1;
    uint32_t m_evictions = 0;
    Record* m_filling = nullptr;
};

// The mesh cache state (id 16): the heap "_Mesh_Cache" in which every cached mesh set
// lives, the generation context that all mesh generation of its movies shares, and the
// cache itself. The loader installs one among its default states.
class QvxTessellationCacheState : public QvxState
{
public:
    // `keptApart`: the heap's footprint is kept out of the global heap's totals.
    explicit QvxTessellationCacheState(bool keptApart = false);

    // The end of a displayed frame: purges the mesh sets of destroyed shapes, ages the
    // entries, and trims the generation context when it holds more than its limit.
    void EndDisplay();

    VMemoryHeap* Heap() const { return m_heap; }
    QvxMeshGenContext* Context() const { return m_context; }
    QvxTessellationCache* Cache() const { return m_cache; }
    // A handle a renderer may fill with data of its own; the state only detaches it.
    VCachedDataHandle& RendererHandle() { return m_rendererHandle; }

protected:
    ~QvxTessellationCacheState() override;

private:
    VMemoryHeap* m_heap = nullptr;
    QvxMeshGenContext* m_context = nullptr;
    QvxTessellationCache* m_cache = nullptr;
    VCachedDataHandle m_rendererHandle;
};
