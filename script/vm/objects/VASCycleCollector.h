#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VPagedArray.h"
#include "script/vm/objects/VASCollectable.h"

// The synchronous cycle collector of one movie instance (trial deletion after Bacon and
// Rajan, 2001). A release that leaves an object referenced buffers it as a possible root;
// a collection subtracts the references inside the subgraph below the roots, restores
// what stays reachable from outside and frees the rest. Releases and all graph walks go
// through one doubly linked working list instead of recursing, so a chain of a million
// objects costs constant stack.
class VASCycleCollector : public VRefCountedPlain
{
public:
    static constexpr uint32_t kDefaultRootThreshold = 1000;

    struct Totals
    {
        uint32_t rootsProcessed = 0;
        uint32_t objectsFreed = 0;
    };

    VASCycleCollector();

    // Frames between forced collections (-1: 0, off) and the root threshold (-1: 1000).
    void SetThresholds(int32_t framePeriod, int32_t rootSetting);

    // Buffers a possible root; false when the buffer cannot grow even after a collection
    // (the object is then simply no root candidate).
    bool AddRoot(VASCollectable* object);
    void RemoveRoot(VASCollectable* object);

    // Collects the buffered roots (again while a collection buffers new ones); false when
    // it could not run (busy, nothing buffered, or a release cascade is running).
    bool Collect(Totals* totals = nullptr);
    // The per-frame policy; each movie root sharing the collector passes its own pair.
    void AdvanceFrame(uint32_t* frameCount, uint32_t* stamp);
    void CollectNow();
    // CollectNow, then the root pages are given back when the buffer is empty.
    void CollectAndShrink();

    // Traverse's hook: what an object applies to each collectable child.
    void Apply(VASCollectable* child, VASCollectable::CollectOp op);
    // Apply with kCollectMark, in line for the objects whose children are most of what
    // the mark walk meets. The child waits in a short queue while its memory is
    // fetched: it is most often far from the object that refers to it, and the walk
    // would otherwise stall on every one in turn.
    void Mark(VASCollectable* child)
    {
        if (!child)
            return;
        if (m_setMode != kSetOff)
        {
            // The roots taken as one set (ProveRootsGarbage): a link inside the set is
            // only counted, without reading the object it leads to.
            const bool inside = InRootSet(child);
            if (m_setMode == kSetCount)
            {
                if (inside)
                {
                    ++m_insideLinks;
                    return;
                }
            }
            else if (!inside)
            {
                return;
            }
        }
        if (m_deferMarks)
        {
            __builtin_prefetch(child, 1);
            if (m_markCount < kMarkDelay)
            {
                m_markQueue[(m_markHead + m_markCount++) % kMarkDelay] = child;
                return;
            }
            VASCollectable* oldest = m_markQueue[m_markHead];
            m_markQueue[m_markHead] = child;
            m_markHead = (m_markHead + 1) % kMarkDelay;
            child = oldest;
        }
        MarkChild(child);
    }

    uint32_t GetRootCount() const { return m_roots.Size(); }
    uint32_t GetThreshold() const { return m_threshold; }
    uint32_t GetFramesSinceCollection() const { return m_frames; }
    uint32_t GetPeakRoots() const { return m_peakRoots; }
    uint32_t GetLastFreed() const { return m_lastFreed; }
    bool IsRunning() const { return (m_sentinel.m_word & VASCollectable::kListed) != 0; }

protected:
    ~VASCycleCollector() override;

private:
    friend class VASCollectable;

    // The fake element that closes the working list.
    class Sentinel : public VASCollectable
    {
    public:
        Sentinel() : VASCollectable(nullptr) {}
        ~Sentinel() override = default;
    };

    void ResetList();
    void SetRunning(bool on);
    // Inserts right after the insertion point, which then moves to the object.
    void InsertListed(VASCollectable* object);
    // Takes the object out of the list and gives it back its collector and slot words.
    void Unlink(VASCollectable* object);
    VASCollectable* FirstListed() const;
    void MoveListedToEnd(VASCollectable* object);
    // One pass of Collect over the buffered roots; answers the roots processed.
    uint32_t CollectPass(uint32_t* freed);
    // CollectPass's steps, in order. Mark: the roots are traversed (or proven garbage
    // as one set, `proven`); answers the roots processed.
    uint32_t MarkRoots(bool* proven);
    // Then what they reached, through the order array while it is complete, else
    // through the list; the root buffer is emptied.
    void MarkReachedFromRoots();
    void MarkThroughOrder();
    void MarkThroughList();
    // Scan: restores what has references from outside; answers an upper bound of the
    // garbage left.
    size_t ScanRestoringReachable();
    // Collect: frees the garbage and takes every other object off the list.
    void FreeGarbage(bool proven, size_t garbage, uint32_t* freed);
    bool AppendRoot(VASCollectable* object);

    // The objects a collection lists, in the order the mark step lists them (which is
    // also the order the later walks meet them unless objects are restored). The walks
    // prefetch the objects a little ahead of them from here: a walk over the list
    // alone waits for each object's memory in turn. Taken straight from the system
    // allocator, so that a heap limit never stops a collection; when it cannot grow
    // the collection simply runs without it.
    struct Order
    {
        VASCollectable** items = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        bool failed = false;
    };
    // `traversedRoot`: a root the mark step traversed as it listed it, tagged in the
    // array so that the walk after the roots passes it without reading it.
    void Record(VASCollectable* object, bool traversedRoot = false);
    static constexpr uintptr_t kRootTag = 1;  // heap blocks are at least 16-aligned
    static bool IsTagged(const VASCollectable* entry) { return (reinterpret_cast<uintptr_t>(entry) & kRootTag) != 0; }
    static VASCollectable* Untagged(VASCollectable* entry)
    {
        return reinterpret_cast<VASCollectable*>(reinterpret_cast<uintptr_t>(entry) & ~kRootTag);
    }
    // The roots as one set. Most often a collection's roots are garbage all together
    // (what a script dropped is released in bulk, and every object it held was buffered
    // as its count went down): the set is garbage when it has no reference from outside,
    // that is when the counts of its members add up to the links among them. Those are
    // counted with a bitmap over the roots' addresses, without reading the objects the
    // links lead to, which is most of what the mark walk waits for. The links that leave
    // the set are marked as usual meanwhile. `proven`: the set is garbage, its members
    // are in m_rootSet and none was listed; otherwise the roots up to the answer had
    // their links out of the set marked, and the bitmap stays for the root loop to mark
    // the links inside the set.
    uint32_t ProveRootsGarbage(uint32_t rootCount, bool* proven);
    bool InRootSet(const VASCollectable* object) const
    {
        const uintptr_t unit = (reinterpret_cast<uintptr_t>(object) - m_setLow) >> kSetUnitBits;
        return unit < m_setUnits && ((m_setBits[unit >> 6] >> (unit & 63)) & 1) != 0;
    }
    void ReleaseRootSet();
    // Frees the proven set, in the order the buffer held it.
    void FreeRootSet(uint32_t* freed);
    // Trial deletion of one child: its count drops and it joins the list.
    void MarkChild(VASCollectable* child);
    // Marks the children still waiting in the queue (Mark).
    void FlushMarks();
    // `whole`: the object's first three cache lines, for walks that traverse or free
    // it; otherwise only the header, for walks that read its count and colour.
    void PrefetchAhead(size_t position, bool whole = true) const;
    void ReleaseOrder();
    // Frees the garbage in address order through the order array and makes the
    // list of the others again; false when it could not (the order array is
    // incomplete), and the list is then unchanged.
    bool FreeGarbageInAddressOrder(uint32_t* freed);
    // After the scan: white, or gray where the scan stopped short. (Objects that
    // releases list during the collect step are never gray: only the mark step makes
    // objects gray, and only those it lists.)
    static bool IsGarbage(const VASCollectable* object)
    {
        const VASCollectable::Color c = object->GetColor();
        return c == VASCollectable::kWhite || c == VASCollectable::kGray;
    }

    static constexpr uint32_t kPageSlots = 1024;
    // The root buffer lives in the global heap, like the collection's working arrays,
    // not under the movie's memory ceiling: a movie at its ceiling must still be able to
    // buffer the roots of the cycles it drops, or they could never be found and freed.
    // It holds at most one word per collectable of the movie, so it grows only with what
    // the ceiling allows.
    using RootBuffer = VPagedArray<uintptr_t, kPageSlots, 5, VGlobalStorage<>>;

    RootBuffer m_roots;
    intptr_t m_freeHead = -1;
    Sentinel m_sentinel;
    VASCollectable* m_insertion = &m_sentinel;
    Order m_order;
    static constexpr uint32_t kMarkDelay = 16;
    VASCollectable* m_markQueue[kMarkDelay] = {};
    uint32_t m_markHead = 0;
    uint32_t m_markCount = 0;
    bool m_deferMarks = false;  // only while the mark walk runs
    enum SetMode : uint8_t
    {
        kSetOff,
        kSetCount,   // links into the root set are counted, the others marked
        kSetInside,  // only links into the root set are marked
    };
    // A collectable takes at least this many bytes, so no two share a unit of the bitmap.
    static constexpr unsigned kSetUnitBits = 5;
    static_assert(sizeof(VASCollectable) >= (size_t(1) << kSetUnitBits), "one collectable per bitmap unit");
    SetMode m_setMode = kSetOff;
    uint64_t* m_setBits = nullptr;
    size_t m_setWords = 0;
    uintptr_t m_setLow = 0;
    size_t m_setUnits = 0;
    uint64_t m_insideLinks = 0;
    Order m_rootSet;  // the proven set's members
    bool m_smallOrder = false;  // the order array starts small (while the set is tried)
    // Counted by the mark step: the listed objects whose count is above zero (those
    // with references from outside what it reached), and all it listed. The scan counts
    // the first as it meets them, and stops once it has met them all.
    size_t m_positives = 0;
    size_t m_listedObjects = 0;
    size_t m_positivesFound = 0;
    bool m_markingRoots = false;  // only while the mark step runs over the root buffer
    uint8_t m_busy = 0;
    uint32_t m_frames = 0;          // F
    uint32_t m_threshold;           // T
    uint32_t m_peakRoots = 0;       // P
    uint32_t m_rootsAtAdvance = 0;
    uint32_t m_lastFreed = 0;
    uint32_t m_lastPeak = 0;
    uint32_t m_advances = 0;        // A
    uint32_t m_stamp = 0;           // S
    uint32_t m_rootSetting;         // M
    uint32_t m_framePeriod = 0;     // N
};
