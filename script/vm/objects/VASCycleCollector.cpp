#include "script/vm/objects/VASCycleCollector.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kernel/heap/VMemoryHeap.h"

namespace
{
inline bool IsFreeSlot(uintptr_t value)
{
    return (value & 1) != 0;
}

// How far ahead of a walk objects are prefetched: enough to cover a memory access
// with the work of the objects in between, few enough to stay in the cache.
constexpr size_t kPrefetchDistance = 12;
// Garbage from which on white objects are freed in address order.
constexpr size_t kAddressOrderMin = 1024;
// Objects listed so that at most one in this many lies farther than kNearBytes from
// the one before are freed in the order they were listed, without sorting.
constexpr size_t kLocalEnoughRatio = 8;
constexpr uintptr_t kNearBytes = 4096;

void* SystemAlloc(size_t bytes)
{
    VMemoryHeap* global = VMemory::GlobalHeap;
    return global ? global->AllocFromSystem(bytes) : nullptr;
}

void SystemFree(void* p, size_t bytes)
{
    if (p && VMemory::GlobalHeap)
        VMemory::GlobalHeap->FreeToSystem(p, bytes);
}

// Sorts object addresses in ascending order: a radix sort of 12-bit digits over the
// bits in which they differ above the 16-byte unit every heap block starts on (two
// passes cover the objects of 256 MB), through `scratch` (as long as `items`), or an
// ordinary sort without one.
void SortByAddress(VASCollectable** items, size_t count, VASCollectable** scratch)
{
    if (count < 2)
        return;
    if (!scratch || count < 1024)
    {
        std::sort(items, items + count, std::less<VASCollectable*>());
        return;
    }
    constexpr unsigned kUnitBits = 4;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(items[i]) >> kUnitBits;
        low = a < low ? a : low;
        high = a > high ? a : high;
    }
    constexpr unsigned kDigitBits = 12;
    constexpr size_t kBuckets = size_t(1) << kDigitBits;
    uintptr_t range = high - low;
    VASCollectable** from = items;
    VASCollectable** to = scratch;
    size_t counts[kBuckets];
    for (unsigned shift = 0; shift < sizeof(uintptr_t) * 8 && (range >> shift) != 0; shift += kDigitBits)
    {
        memset(counts, 0, sizeof counts);
        for (size_t i = 0; i < count; ++i)
            ++counts[(((reinterpret_cast<uintptr_t>(from[i]) >> kUnitBits) - low) >> shift) & (kBuckets - 1)];
        size_t sum = 0;
        for (size_t& c : counts)
        {
            size_t n = c;
            c = sum;
            sum += n;
        }
        for (size_t i = 0; i < count; ++i)
            to[counts[(((reinterpret_cast<uintptr_t>(from[i]) >> kUnitBits) - low) >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != items)
        memcpy(items, from, count * sizeof *items);
}
}

// ---------------------------------------------------------------------------------------
// Releases

void VASCollectable::ReleaseChecked()
{
    // The usual release, of an object that stays referenced and is already a root or
    // listed, only turns it purple: one store, without Release's chain of tests.
    const uint32_t word = m_word;
    if ((word & kCountMask) > 1 && (word & (kListed | kBuffered)))
    {
        m_word = ((word - 1) & ~kColorMask) | (uint32_t(kPurple) << kColorShift);
        return;
    }
    if (word & kCountMask)
        --m_word;
    Release();
}

void VASCollectable::Release()
{
    if (m_word & kCountMask)
    {
        if (GetColor() != kPurple)
        {
            SetColor(kPurple);
            if (!(m_word & (kListed | kBuffered)))
                m_link.collector->AddRoot(this);
        }
        return;
    }
    if (m_word & kListed)
    {
        m_word |= kPendingRelease;
        return;
    }
    VASCycleCollector* collector = m_link.collector;
    if (collector->IsRunning())
    {
        Traverse(collector, kCollectRelease);
    }
    else
    {
        // A cascade: the children that die go to the working list instead of being
        // released recursively, and are freed from there one by one.
        collector->ResetList();
        collector->SetRunning(true);
        Traverse(collector, kCollectRelease);
        while (VASCollectable* object = collector->FirstListed())
        {
            collector->Unlink(object);
            object->m_word &= ~kPendingRelease;
            object->Release();
        }
        collector->SetRunning(false);
        collector->ResetList();
    }
    SetColor(kBlack);
    if (m_word & kBuffered)
        collector->RemoveRoot(this);
    Finalize();
    delete this;
}

// ---------------------------------------------------------------------------------------
// The collector

VASCycleCollector::VASCycleCollector() : m_threshold(kDefaultRootThreshold), m_rootSetting(kDefaultRootThreshold)
{
    ResetList();
}

VASCycleCollector::~VASCycleCollector()
{
    Collect(nullptr);
    m_roots.Clear();
    ReleaseOrder();
    ReleaseRootSet();
}

void VASCycleCollector::Record(VASCollectable* object, bool traversedRoot)
{
    if (m_order.failed)
        return;
    if (m_order.size == m_order.capacity)
    {
        // Every buffered root is listed at least once: start there, not with a chain of
        // copies. (Not while the roots are tried as one set: only the objects their
        // links leave it for are listed then, most often a few.)
        size_t roots = m_roots.Size();
        size_t capacity = m_order.capacity ? m_order.capacity * 2 : 4096;
        if (roots > 4096 && !m_smallOrder && capacity < roots + roots / 8)
            capacity = roots + roots / 8;
        auto* items = static_cast<VASCollectable**>(SystemAlloc(capacity * sizeof(VASCollectable*)));
        if (!items)
        {
            m_order.failed = true;
            return;
        }
        if (m_order.size)
            memcpy(items, m_order.items, m_order.size * sizeof(VASCollectable*));
        SystemFree(m_order.items, m_order.capacity * sizeof(VASCollectable*));
        m_order.items = items;
        m_order.capacity = capacity;
    }
    m_order.items[m_order.size++] =
        traversedRoot ? reinterpret_cast<VASCollectable*>(reinterpret_cast<uintptr_t>(object) | kRootTag) : object;
}

inline void VASCycleCollector::PrefetchAhead(size_t position, bool whole) const
{
    size_t at = position + kPrefetchDistance;
    if (at < m_order.size)
    {
        const char* object = reinterpret_cast<const char*>(Untagged(m_order.items[at]));
        __builtin_prefetch(object, 1);
        if (whole)
        {
            __builtin_prefetch(object + 64, 1);
            __builtin_prefetch(object + 128, 1);
        }
    }
}

void VASCycleCollector::ReleaseOrder()
{
    SystemFree(m_order.items, m_order.capacity * sizeof(VASCollectable*));
    m_order = Order();
}

void VASCycleCollector::SetThresholds(int32_t framePeriod, int32_t rootSetting)
{
    m_framePeriod = framePeriod < 0 ? 0 : uint32_t(framePeriod);
    m_rootSetting = rootSetting < 0 ? kDefaultRootThreshold : uint32_t(rootSetting);
    m_threshold = m_rootSetting;
}

void VASCycleCollector::ResetList()
{
    m_sentinel.m_link.next = &m_sentinel;
    m_sentinel.m_slot.previous = &m_sentinel;
    m_insertion = &m_sentinel;
}

void VASCycleCollector::SetRunning(bool on)
{
    if (on)
        m_sentinel.m_word |= VASCollectable::kListed;
    else
        m_sentinel.m_word &= ~VASCollectable::kListed;
}

void VASCycleCollector::InsertListed(VASCollectable* object)
{
    VASCollectable* after = m_insertion;
    VASCollectable* before = after->m_link.next;
    object->m_link.next = before;
    object->m_slot.previous = after;
    after->m_link.next = object;
    before->m_slot.previous = object;
    object->m_word |= VASCollectable::kListed;
    m_insertion = object;
}

void VASCycleCollector::Unlink(VASCollectable* object)
{
    VASCollectable* previous = object->m_slot.previous;
    VASCollectable* next = object->m_link.next;
    previous->m_link.next = next;
    next->m_slot.previous = previous;
    if (m_insertion == object)
        m_insertion = previous;
    object->m_link.collector = this;
    object->m_slot.rootIndex = -1;
    object->m_word &= ~(VASCollectable::kListed | VASCollectable::kBuffered);
}

VASCollectable* VASCycleCollector::FirstListed() const
{
    VASCollectable* first = m_sentinel.m_link.next;
    return first == &m_sentinel ? nullptr : first;
}

void VASCycleCollector::MoveListedToEnd(VASCollectable* object)
{
    if (!object->IsListed() || object == m_insertion)
        return;
    VASCollectable* previous = object->m_slot.previous;
    VASCollectable* next = object->m_link.next;
    previous->m_link.next = next;
    next->m_slot.previous = previous;
    InsertListed(object);
}

bool VASCycleCollector::AppendRoot(VASCollectable* object)
{
    uint32_t index = m_roots.Size();
    object->m_word |= VASCollectable::kBuffered;
    object->m_slot.rootIndex = intptr_t(index);
    m_busy |= 1;
    bool stored = m_roots.PushBack(reinterpret_cast<uintptr_t>(object));
    m_busy &= ~1;
    return stored;
}

bool VASCycleCollector::AddRoot(VASCollectable* object)
{
    if (m_freeHead >= 0)
    {
        uint32_t index = uint32_t(m_freeHead);
        uintptr_t& slot = m_roots[index];
        m_freeHead = intptr_t(slot) >> 1;  // the end of the chain, -1, is stored as all ones
        slot = reinterpret_cast<uintptr_t>(object);
        object->m_word |= VASCollectable::kBuffered;
        object->m_slot.rootIndex = intptr_t(index);
        return true;
    }
    if (AppendRoot(object))
        return true;
    // No page for the slot: a collection may empty the buffer.
    Collect(nullptr);
    if (AppendRoot(object))
        return true;
    object->m_word &= ~VASCollectable::kBuffered;
    if (!object->IsListed())
        object->m_slot.rootIndex = -1;
    object->SetColor(VASCollectable::kBlack);
    return false;
}

void VASCycleCollector::RemoveRoot(VASCollectable* object)
{
    if (!object->IsBuffered())
        return;
    if (object->IsListed())
    {
        // Its slot word is a list link now; the buffer is rebuilt by the collection.
        return;
    }
    uint32_t index = uint32_t(object->m_slot.rootIndex);
    if (index + 1 == m_roots.Size())
    {
        m_roots.PopBack();
    }
    else
    {
        // A free slot holds the next free index doubled plus one: odd, so never a pointer.
        m_roots[index] = uintptr_t(m_freeHead * 2 + 1);
        m_freeHead = intptr_t(index);
    }
    object->m_word &= ~VASCollectable::kBuffered;
    object->m_slot.rootIndex = -1;
}

void VASCycleCollector::Apply(VASCollectable* child, VASCollectable::CollectOp op)
{
    if (!child)
        return;
    switch (op)
    {
    case VASCollectable::kCollectRelease:
        if (child->m_word & VASCollectable::kCountMask)
            --child->m_word;
        if (child->m_word & VASCollectable::kCountMask)
        {
            child->Release();
            return;
        }
        RemoveRoot(child);
        child->m_word |= VASCollectable::kPendingRelease;
        if (!child->IsListed())
            InsertListed(child);
        return;
    case VASCollectable::kCollectMark:
        Mark(child);
        return;
    case VASCollectable::kCollectRestore:
        // A gray child with references of its own is one the scan counts on meeting.
        m_positivesFound += child->GetColor() == VASCollectable::kGray && child->GetCount() != 0;
        child->m_word = (child->m_word & ~VASCollectable::kCountMask) |
                        ((child->m_word + 1) & VASCollectable::kCountMask);
        if (child->m_word & VASCollectable::kColorMask)
        {
            child->SetColor(VASCollectable::kBlack);
            MoveListedToEnd(child);
        }
        return;
    }
}

void VASCycleCollector::MarkChild(VASCollectable* child)
{
    uint32_t word = child->m_word;
    const uint32_t decrement = (word & VASCollectable::kCountMask) != 0;
    word -= decrement;
    constexpr uint32_t kPurpleRoot = VASCollectable::kBuffered | (uint32_t(VASCollectable::kPurple) << VASCollectable::kColorShift);
    if (word & VASCollectable::kListed)
    {
        child->m_word = word;
        // Its last reference from outside the walk's reach dropped.
        m_positives -= decrement & ((word & VASCollectable::kCountMask) == 0);
        return;
    }
    m_positives += (word & VASCollectable::kCountMask) != 0;
    ++m_listedObjects;
    if (m_markingRoots && (word & (VASCollectable::kBuffered | VASCollectable::kColorMask)) == kPurpleRoot &&
        child->m_link.collector == this)
    {
        // A root the loop over the buffer has yet to reach: it takes its place in the
        // list (and the order array) there, so that both keep the buffer's order. Until
        // then it is only flagged, its words still the collector and its slot. (A root
        // of another collector's buffer is listed here at once, as any other child.)
        child->m_word = word | VASCollectable::kListed;
    }
    else
    {
        child->m_word = word;
        InsertListed(child);
        Record(child);
    }
}

void VASCycleCollector::FlushMarks()
{
    while (m_markCount)
    {
        VASCollectable* child = m_markQueue[m_markHead];
        m_markHead = (m_markHead + 1) % kMarkDelay;
        --m_markCount;
        MarkChild(child);
    }
    m_markHead = 0;
}

uint32_t VASCycleCollector::CollectPass(uint32_t* freed)
{
    ResetList();
    SetRunning(true);
    m_order.size = 0;
    m_order.failed = false;

    bool proven = false;
    const uint32_t processed = MarkRoots(&proven);
    MarkReachedFromRoots();
    const size_t garbage = ScanRestoringReachable();
    FreeGarbage(proven, garbage, freed);

    SetRunning(false);
    ResetList();
    return processed;
}

uint32_t VASCycleCollector::MarkRoots(bool* proven)
{
    // Mark: the subgraph below every purple root turns gray, its internal references
    // subtracted. The purple roots are traversed first, in the buffer's order, which is
    // most often the order in which they were made and so close to address order: their
    // memory is read as a stream instead of in the scattered order in which the graph
    // reaches it. Then what was listed but is not gray yet is traversed in turn
    // (MarkReachedFromRoots). Each object is traversed once either way, so the counts
    // come out the same. The list only grows at its end here, roots taking their place
    // as the loop reaches them, so an object's place in it is its place in the order
    // array.
    uint32_t processed = 0;
    uint32_t rootCount = m_roots.Size();
    m_positives = 0;
    m_listedObjects = 0;
    m_deferMarks = true;
    // First the roots are tried as one set of garbage; when they are, none of them is
    // listed, and the mark step goes on with what their links out of the set reached.
    const uint32_t counted = ProveRootsGarbage(rootCount, proven);
    if (*proven)
    {
        processed = uint32_t(m_rootSet.size);
        rootCount = 0;
    }
    m_markingRoots = true;
    m_setMode = counted ? kSetInside : kSetOff;
    for (uint32_t i = 0; i < rootCount; ++i)
    {
        if (i == counted)
            m_setMode = kSetOff;
        constexpr uint32_t kRootPrefetch = 8;
        if (i + kRootPrefetch < rootCount && !IsFreeSlot(m_roots[i + kRootPrefetch]))
        {
            const char* ahead = reinterpret_cast<const char*>(m_roots[i + kRootPrefetch]);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + 64, 1);
            __builtin_prefetch(ahead + 128, 1);
        }
        uintptr_t value = m_roots[i];
        if (IsFreeSlot(value))
            continue;
        ++processed;
        VASCollectable* root = reinterpret_cast<VASCollectable*>(value);
        if (root->GetColor() != VASCollectable::kPurple)
        {
            root->m_word &= ~VASCollectable::kBuffered;
            if (!root->IsListed())
                root->m_slot.rootIndex = -1;
            continue;
        }
        // Listed already only when a child link reached it first (MarkChild, which
        // counted it then); it is linked here either way.
        if (!root->IsListed())
        {
            m_positives += root->GetCount() != 0;
            ++m_listedObjects;
        }
        InsertListed(root);
        Record(root, true);
        root->SetColor(VASCollectable::kGray);
        root->Traverse(this, VASCollectable::kCollectMark);
    }
    m_markingRoots = false;
    m_setMode = kSetOff;
    SystemFree(m_setBits, m_setWords * sizeof(uint64_t));
    m_setBits = nullptr;
    return processed;
}

void VASCycleCollector::MarkReachedFromRoots()
{
    // What the roots reached and is not a root itself is traversed next.
    if (!m_order.failed)
        MarkThroughOrder();
    MarkThroughList();
    m_deferMarks = false;
    m_freeHead = -1;
    m_roots.Resize(0);
}

void VASCycleCollector::MarkThroughOrder()
{
    // While the order array holds the whole list, in the list's order, it is walked
    // instead of the list: the roots, traversed already, are tagged there and passed
    // without reading their memory. The walk reaches the end with children still
    // queued: they join the list and the array, and the walk goes on with them.
    for (size_t k = 0;;)
    {
        for (; k < m_order.size; ++k)
        {
            VASCollectable* entry = m_order.items[k];
            if (IsTagged(entry))
                continue;
            PrefetchAhead(k);
            if (entry->GetColor() == VASCollectable::kGray)
                continue;
            entry->SetColor(VASCollectable::kGray);
            entry->Traverse(this, VASCollectable::kCollectMark);
        }
        if (!m_markCount)
            break;
        FlushMarks();
    }
}

void VASCycleCollector::MarkThroughList()
{
    // Without a complete order array the list itself is walked: it passes what the
    // walk through the order traversed already. Objects are fetched ahead whole while
    // the walk keeps meeting objects to traverse, and only their headers while it meets
    // objects already traversed, which it merely passes.
    VASCollectable* object = m_order.failed ? m_sentinel.m_link.next : &m_sentinel;
    size_t walked = 0;
    bool traversing = true;
    for (;;)
    {
        VASCollectable* last = object;
        for (; object != &m_sentinel; object = object->m_link.next)
        {
            PrefetchAhead(walked++, traversing);
            last = object;
            traversing = object->GetColor() != VASCollectable::kGray;
            if (!traversing)
                continue;
            object->SetColor(VASCollectable::kGray);
            object->Traverse(this, VASCollectable::kCollectMark);
        }
        if (!m_markCount)
            break;
        FlushMarks();
        object = last == &m_sentinel ? m_sentinel.m_link.next : last->m_link.next;
    }
}

size_t VASCycleCollector::ScanRestoringReachable()
{
    // Scan: what still has references from outside is restored, with everything it
    // reaches (inserted right after it, so scanned next); the rest is white. The mark
    // step counted the objects with references left: once the walk has met them all,
    // directly or through a restore, and no restored object waits after the current
    // one (restored objects are black and follow it), every object it has yet to meet
    // is garbage, and the walk stops there, leaving them gray.
    size_t position = 0;
    size_t garbage = 0;  // an upper bound: a restore may turn some black again
    m_positivesFound = 0;
    for (VASCollectable* object = m_sentinel.m_link.next; object != &m_sentinel; object = object->m_link.next)
    {
        if (m_positivesFound == m_positives && object->GetColor() != VASCollectable::kBlack)
        {
            garbage = m_listedObjects;
            break;
        }
        PrefetchAhead(position++, false);
        if (object->GetCount() > 0)
        {
            m_positivesFound += object->GetColor() == VASCollectable::kGray;
            object->SetColor(VASCollectable::kBlack);
            m_insertion = object;
            object->Traverse(this, VASCollectable::kCollectRestore);
        }
        else
        {
            object->SetColor(VASCollectable::kWhite);
            ++garbage;
        }
    }
    return garbage;
}

void VASCycleCollector::FreeGarbage(bool proven, size_t garbage, uint32_t* freed)
{
    // Collect: white objects are freed; the others leave the list, and those whose
    // count reached zero meanwhile are released now. Releases append what they free at
    // the end, where this walk finds it.
    m_insertion = m_sentinel.m_slot.previous;
    // A few white objects are freed as the walk below meets them; sorting pays off
    // for many.
    if (garbage >= kAddressOrderMin)
        FreeGarbageInAddressOrder(freed);
    if (proven)
        FreeRootSet(freed);
    while (VASCollectable* object = FirstListed())
    {
        if (IsGarbage(object))
        {
            Unlink(object);
            object->Finalize();
            delete object;
            ++*freed;
            continue;
        }
        Unlink(object);
        if (object->m_word & VASCollectable::kPendingRelease)
        {
            object->m_word &= ~VASCollectable::kPendingRelease;
            object->Release();
        }
        else if (object->GetColor() == VASCollectable::kPurple)
        {
            AddRoot(object);
        }
        if (m_insertion == &m_sentinel || !m_insertion->IsListed())
            m_insertion = m_sentinel.m_slot.previous;
    }
}

uint32_t VASCycleCollector::ProveRootsGarbage(uint32_t rootCount, bool* proven)
{
    *proven = false;
    // Below this many roots the bitmap costs more than the reads it saves.
    constexpr uint32_t kRootSetMin = 1024;
    // The bitmap may take up to this many bits per root; beyond that the roots are too
    // scattered in memory for it.
    constexpr size_t kUnitsPerRoot = 64;
    if (rootCount < kRootSetMin)
        return 0;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    size_t members = 0;
    size_t jumps = 0;
    uintptr_t previous = 0;
    for (uint32_t i = 0; i < rootCount; ++i)
    {
        const uintptr_t value = m_roots[i];
        if (IsFreeSlot(value))
            continue;
        low = value < low ? value : low;
        high = value > high ? value : high;
        ++members;
        jumps += (value > previous ? value - previous : previous - value) > kNearBytes;
        previous = value;
    }
    // An attempt that fails has read every root once more for nothing: cheap while the
    // roots lie in address order, as a release in bulk buffers them, but a pass of cache
    // misses when they are scattered (a collection that keeps most of what it meets).
    if (members == 0 || jumps > members / kLocalEnoughRatio ||
        ((high - low) >> kSetUnitBits) / kUnitsPerRoot >= members)
        return 0;
    const size_t units = ((high - low) >> kSetUnitBits) + 1;
    m_setWords = (units + 63) / 64;
    m_setBits = static_cast<uint64_t*>(SystemAlloc(m_setWords * sizeof(uint64_t)));
    m_rootSet.items = static_cast<VASCollectable**>(SystemAlloc(members * sizeof(VASCollectable*)));
    m_rootSet.capacity = members;
    if (!m_setBits || !m_rootSet.items)
    {
        ReleaseRootSet();
        return 0;
    }
    memset(m_setBits, 0, m_setWords * sizeof(uint64_t));
    m_setLow = low;
    m_setUnits = units;
    for (uint32_t i = 0; i < rootCount; ++i)
    {
        const uintptr_t value = m_roots[i];
        if (IsFreeSlot(value))
            continue;
        const uintptr_t unit = (value - low) >> kSetUnitBits;
        m_setBits[unit >> 6] |= uint64_t(1) << (unit & 63);
    }

    // Each member's links are counted once; a root that is no longer purple (referenced
    // again since it was buffered) ends the attempt, as the set then holds a live object.
    m_insideLinks = 0;
    m_setMode = kSetCount;
    m_smallOrder = true;
    uint64_t counts = 0;
    uint32_t i = 0;
    for (; i < rootCount; ++i)
    {
        constexpr uint32_t kRootPrefetch = 8;
        if (i + kRootPrefetch < rootCount && !IsFreeSlot(m_roots[i + kRootPrefetch]))
        {
            const char* ahead = reinterpret_cast<const char*>(m_roots[i + kRootPrefetch]);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + 64, 1);
            __builtin_prefetch(ahead + 128, 1);
        }
        const uintptr_t value = m_roots[i];
        if (IsFreeSlot(value))
            continue;
        VASCollectable* root = reinterpret_cast<VASCollectable*>(value);
        if (root->GetColor() != VASCollectable::kPurple)
            break;
        counts += root->GetCount();
        m_rootSet.items[m_rootSet.size++] = root;
        root->Traverse(this, VASCollectable::kCollectMark);
    }
    m_setMode = kSetOff;
    m_smallOrder = false;
    // Every reference to a member is either a link counted here or one from outside,
    // so equal sums leave none from outside.
    if (i == rootCount && counts == m_insideLinks)
    {
        *proven = true;
        SystemFree(m_setBits, m_setWords * sizeof(uint64_t));
        m_setBits = nullptr;
    }
    else
    {
        SystemFree(m_rootSet.items, m_rootSet.capacity * sizeof(VASCollectable*));
        m_rootSet = Order();
    }
    return i;
}

void VASCycleCollector::ReleaseRootSet()
{
    SystemFree(m_setBits, m_setWords * sizeof(uint64_t));
    m_setBits = nullptr;
    SystemFree(m_rootSet.items, m_rootSet.capacity * sizeof(VASCollectable*));
    m_rootSet = Order();
}

void VASCycleCollector::FreeRootSet(uint32_t* freed)
{
    VASCollectable** items = m_rootSet.items;
    const size_t count = m_rootSet.size;
    // A set is only tried when its roots lie in address order already (as the buffer
    // holds them): they are freed as they stand.
    constexpr uint32_t kUnbuffered = ~(VASCollectable::kBuffered | VASCollectable::kColorMask);
    constexpr uint32_t kWhite = uint32_t(VASCollectable::kWhite) << VASCollectable::kColorShift;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kPrefetchDistance < count)
        {
            const char* ahead = reinterpret_cast<const char*>(items[i + kPrefetchDistance]);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + 64, 1);
            __builtin_prefetch(ahead + 128, 1);
        }
        VASCollectable* object = items[i];
        object->m_slot.rootIndex = -1;
        object->m_word = (object->m_word & kUnbuffered) | kWhite;
        object->Finalize();
        delete object;
        ++*freed;
    }
    ReleaseRootSet();
}

bool VASCycleCollector::FreeGarbageInAddressOrder(uint32_t* freed)
{
    if (m_order.failed || m_order.size == 0)
        return false;
    // Every listed object is in the order array (the mark step records each object it
    // lists, and nothing else lists until now), so the array alone is walked, in address
    // order: white objects are freed, the others are kept at its front and make up the
    // list again afterwards. No white object is reachable from any other object but a
    // white one, and those are freed without visiting their children, so the kept
    // objects' stale links into freed ones are never followed; the list is cleared
    // first so that a release a finalizer starts only ever meets live elements.
    const size_t count = m_order.size;
    // Roots are listed in the buffer's order, which is most often the order in which
    // they were made, so that neighbours in the array mostly share a heap page already:
    // then freeing them as they stand is as kind to the heap as address order, and
    // sorting costs more than it saves.
    size_t jumps = 0;
    uintptr_t previous = 0;
    for (size_t i = 0; i < count; ++i)
    {
        VASCollectable* object = Untagged(m_order.items[i]);
        m_order.items[i] = object;
        uintptr_t address = reinterpret_cast<uintptr_t>(object);
        jumps += (address > previous ? address - previous : previous - address) > kNearBytes;
        previous = address;
    }
    if (jumps > count / kLocalEnoughRatio)
    {
        VASCollectable** scratch =
            count >= 1024 ? static_cast<VASCollectable**>(SystemAlloc(count * sizeof(VASCollectable*))) : nullptr;
        SortByAddress(m_order.items, count, scratch);
        SystemFree(scratch, count * sizeof(VASCollectable*));
    }
    ResetList();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
    {
        PrefetchAhead(i);
        VASCollectable* object = m_order.items[i];
        if (!IsGarbage(object))
        {
            m_order.items[kept++] = object;
            continue;
        }
        object->m_link.collector = this;
        object->m_slot.rootIndex = -1;
        object->m_word &= ~(VASCollectable::kListed | VASCollectable::kBuffered);
        object->Finalize();
        delete object;
        ++*freed;
    }
    m_insertion = m_sentinel.m_slot.previous;
    for (size_t i = 0; i < kept; ++i)
        InsertListed(m_order.items[i]);
    m_order.size = 0;
    m_insertion = m_sentinel.m_slot.previous;
    return true;
}

bool VASCycleCollector::Collect(Totals* totals)
{
    if (totals)
        *totals = Totals();
    if (m_busy || m_roots.Size() == 0 || IsRunning())
        return false;
    uint32_t processed = 0;
    uint32_t freed = 0;
    while (m_roots.Size() > 0)
        processed += CollectPass(&freed);
    ReleaseOrder();
    if (totals)
    {
        totals->rootsProcessed = processed;
        totals->objectsFreed = freed < processed ? freed : processed;
    }
    return true;
}

void VASCycleCollector::CollectNow()
{
    uint32_t before = m_roots.Size();
    Collect(nullptr);
    m_frames = 0;
    if (before > m_peakRoots)
        m_peakRoots = before;
    m_rootsAtAdvance = before;
}

void VASCycleCollector::CollectAndShrink()
{
    CollectNow();
    if (!m_busy && m_roots.Size() == 0)
    {
        m_roots.Clear();
        m_freeHead = -1;
    }
    m_threshold = m_rootSetting;
    m_peakRoots = 0;
}

void VASCycleCollector::AdvanceFrame(uint32_t* frameCount, uint32_t* stamp)
{
    if (*stamp != m_stamp)
    {
        *stamp = m_stamp;
        *frameCount = 1;
        return;
    }
    if (*frameCount < m_frames)
    {
        ++*frameCount;
        return;
    }
    ++m_advances;
    ++m_frames;
    uint32_t roots = m_roots.Size();
    if (roots > m_peakRoots)
        m_peakRoots = roots;
    bool due = (m_rootSetting != 0 && roots > m_threshold) ||
               (m_framePeriod != 0 && m_frames >= m_framePeriod && roots > m_rootSetting);
    if (due)
    {
        Totals totals;
        Collect(&totals);
        uint32_t freed = totals.objectsFreed;
        if (freed > m_rootSetting)
        {
            m_peakRoots = roots;
            m_threshold = m_rootSetting;
        }
        if (freed < roots && roots - freed > m_threshold)
            m_threshold = roots - freed;
        uint32_t lowered = uint32_t(double(m_threshold) * 0.7);
        if (m_peakRoots < lowered)
            m_threshold = lowered;
        m_stamp = m_advances;
        m_frames = 0;
        m_lastPeak = m_peakRoots;
        m_lastFreed = freed;
    }
    m_rootsAtAdvance = m_roots.Size();
    *frameCount = m_frames;
    *stamp = m_stamp;
}
