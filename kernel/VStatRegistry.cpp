/*
 * Keeps the table of statistic descriptors, links them into a tree and stores values for them in
 * compact bags. Registering puts a descriptor into a slot table, looked up by id, and onto a
 * pending list; the first BuildTree turns that list into child and sibling links. A bag asks the
 * registry for an id's descriptor and takes the value operations for its kind, so the bag itself
 * needs no knowledge of value types. Registration takes no lock and belongs before the first
 * BuildTree, which AddValue also triggers.
 */
#include "kernel/VStatRegistry.h"

#include <atomic>
#include <cstring>
#include <thread>

// The registry's state is constant-initialised, so descriptors registered by static
// initialisers of any translation unit find it ready.
namespace
{
// Slots handed out so far; a multiple of 8, because groups are taken whole.
unsigned g_slotCount = 0;
// Per block of 8 ids: the group's first slot / 8, plus one; 0 means no group. (A plain
// group number would make the first group placed read as "no group".)
uint16_t g_groups[VStatId::Limit / 8] = {};
VStatDesc* g_slots[VStatRegistry::kMaxSlots] = {};
// The pending list runs through the descriptors' own `next` fields, which BuildTree later reuses
// as sibling links, so a descriptor can be on the pending list or in the tree but not both.
VStatDesc* g_pendingHead = nullptr;
VStatDesc* g_pendingTail = nullptr;
std::atomic<bool> g_built{false};
// Taken by the one thread that builds and not given back afterwards; g_built is what tells the
// others that the tree is ready.
std::atomic<uint32_t> g_buildLock{0};
// Registration order, kept so that tests can rebuild the tree.
VStatDesc* g_registered[VStatRegistry::kMaxSlots] = {};
unsigned g_registeredCount = 0;
}

// Ids are sparse, so slots are given out in groups of 8 as ids first appear. If ids 256 to 263 are
// the third group placed, g_groups[32] holds 3 and id 258 goes to slot (3 - 1) * 8 + 258 % 8 = 18.
// A second descriptor with the same id replaces the first in the table.
static void PlaceDescriptor(VStatDesc* desc)
{
    if (desc->id >= VStatId::Limit)
        return;
    uint16_t& group = g_groups[desc->id / 8];
    if (group == 0)
    {
        // With the table full the descriptor cannot be found by id, though Register still queues
        // it for the tree.
        if (g_slotCount + 8 > VStatRegistry::kMaxSlots)
            return;
        for (unsigned i = 0; i < 8; ++i)
            g_slots[g_slotCount + i] = nullptr;
        group = uint16_t(g_slotCount / 8 + 1);
        g_slotCount += 8;
    }
    g_slots[(group - 1) * 8 + desc->id % 8] = desc;
}

static void AppendPending(VStatDesc* desc)
{
    desc->firstChild = nullptr;
    desc->next = nullptr;
    if (g_pendingTail)
        g_pendingTail->next = desc;
    else
        g_pendingHead = desc;
    g_pendingTail = desc;
}

// The descriptor is kept by pointer and its links are written in place, so it must be writable and
// outlive the registry's use of it. One registered after the tree was built can be found by id but
// gets no place in the tree, since BuildTree then returns at once.
void VStatRegistry::Register(VStatDesc* desc)
{
    PlaceDescriptor(desc);
    AppendPending(desc);
    if (g_registeredCount < kMaxSlots)
        g_registered[g_registeredCount++] = desc;
}

const VStatDesc* VStatRegistry::Find(uint32_t id)
{
    if (id >= VStatId::Limit)
        return nullptr;
    uint16_t group = g_groups[id / 8];
    if (group == 0)
        return nullptr;
    return g_slots[(group - 1) * 8 + id % 8];
}

// One caller wins the exchange and builds; others yield until g_built is set, so that nobody
// returns while links are still being written. Because every descriptor was placed in the slot
// table on registration, a child may be registered before its parent, as 257 is before its parent
// 1.
void VStatRegistry::BuildTree()
{
    if (g_built.load(std::memory_order_acquire))
        return;
    uint32_t expected = 0;
    if (!g_buildLock.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        while (!g_built.load(std::memory_order_acquire))
            std::this_thread::yield();
        return;
    }
    VStatDesc* desc = g_pendingHead;
    while (desc)
    {
        // Must be read before the field is cleared: from here on `next` means the next sibling,
        // and the rest of the pending list would be lost.
        VStatDesc* nextPending = desc->next;
        desc->next = nullptr;
        // A descriptor that names itself as parent is a root, as id 0 does; linking it would make
        // it its own child. One whose parent is not found is left unlinked.
        if (desc->parentId != desc->id)
        {
            if (VStatDesc* parent = const_cast<VStatDesc*>(Find(desc->parentId)))
            {
                // Walks to the end of the parent's children, so that siblings keep their
                // registration order.
                VStatDesc** link = &parent->firstChild;
                while (*link)
                    link = &(*link)->next;
                *link = desc;
            }
        }
        desc = nextPending;
    }
    g_pendingHead = g_pendingTail = nullptr;
    g_built.exchange(true, std::memory_order_acq_rel);
}

bool VStatRegistry::IsBuilt() { return g_built.load(std::memory_order_acquire); }

unsigned VStatRegistry::SlotCount() { return g_slotCount; }

// Queueing the descriptors again also clears their child and sibling links, so the rebuild starts
// from bare descriptors. No other thread may be using the tree meanwhile.
void VStatRegistry::ResetTreeForTesting()
{
    g_pendingHead = g_pendingTail = nullptr;
    for (unsigned i = 0; i < g_registeredCount; ++i)
        AppendPending(g_registered[i]);
    // Freed before g_built is cleared: a thread that sees the tree as not built must also find the
    // lock free, or it would wait for a builder that does not exist.
    g_buildLock.store(0, std::memory_order_relaxed);
    g_built.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------
// Value kinds

namespace
{
// Treats the three memory figures as independent fields. Min and Max work field by field, so the
// result may match no single sample: the minimum of (10, 4, 2) and (8, 6, 1) is (8, 4, 1).
class MemoryOps final : public VStatValueOps
{
public:
    uint32_t Kind() const override { return kStatMemory; }
    unsigned ValueCount() const override { return 3; }
    bool GetValue(const void* value, unsigned index, VStatValue* out) const override
    {
        static const char* const kNames[3] = {"Allocated", "Used", "AllocCount"};
        if (index >= 3)
            return false;
        const auto* v = static_cast<const VStatMemoryValue*>(value);
        const uint32_t fields[3] = {v->allocated, v->used, v->allocCount};
        *out = VStatValue{1, kNames[index], fields[index]};
        return true;
    }
    size_t ValueSize() const override { return sizeof(VStatMemoryValue); }
    // Starts from zero, which suits Add. Min against a fresh value stays at zero, so a running
    // minimum has to be seeded with a first sample.
    void Init(void* value) const override { Clear(value); }
    void Add(void* value, const void* other) const override
    {
        auto* v = static_cast<VStatMemoryValue*>(value);
        const auto* o = static_cast<const VStatMemoryValue*>(other);
        v->allocated += o->allocated;
        v->used += o->used;
        v->allocCount += o->allocCount;
    }
    void Min(void* value, const void* other) const override
    {
        auto* v = static_cast<VStatMemoryValue*>(value);
        const auto* o = static_cast<const VStatMemoryValue*>(other);
        v->allocated = o->allocated < v->allocated ? o->allocated : v->allocated;
        v->used = o->used < v->used ? o->used : v->used;
        v->allocCount = o->allocCount < v->allocCount ? o->allocCount : v->allocCount;
    }
    void Max(void* value, const void* other) const override
    {
        auto* v = static_cast<VStatMemoryValue*>(value);
        const auto* o = static_cast<const VStatMemoryValue*>(other);
        v->allocated = o->allocated > v->allocated ? o->allocated : v->allocated;
        v->used = o->used > v->used ? o->used : v->used;
        v->allocCount = o->allocCount > v->allocCount ? o->allocCount : v->allocCount;
    }
    void Clear(void* value) const override { *static_cast<VStatMemoryValue*>(value) = VStatMemoryValue{}; }
};

// Serves both single-number kinds. GetValue widens the number to 64 bits and reports type 2 for an
// 8-byte T and 1 otherwise, so a reader can tell the stored width.
template <typename T, uint32_t KindCode>
class ScalarOps final : public VStatValueOps
{
public:
    explicit ScalarOps(const char* name) : m_name(name) {}
    uint32_t Kind() const override { return KindCode; }
    unsigned ValueCount() const override { return 1; }
    bool GetValue(const void* value, unsigned index, VStatValue* out) const override
    {
        if (index != 0)
            return false;
        *out = VStatValue{sizeof(T) == 8 ? 2u : 1u, m_name, uint64_t(*static_cast<const T*>(value))};
        return true;
    }
    size_t ValueSize() const override { return sizeof(T); }
    void Init(void* value) const override { Clear(value); }
    void Add(void* value, const void* other) const override
    {
        *static_cast<T*>(value) += *static_cast<const T*>(other);
    }
    void Min(void* value, const void* other) const override
    {
        T o = *static_cast<const T*>(other);
        if (o < *static_cast<T*>(value))
            *static_cast<T*>(value) = o;
    }
    void Max(void* value, const void* other) const override
    {
        T o = *static_cast<const T*>(other);
        if (o > *static_cast<T*>(value))
            *static_cast<T*>(value) = o;
    }
    void Clear(void* value) const override { *static_cast<T*>(value) = 0; }

private:
    const char* m_name;
};

const MemoryOps g_memoryOps;
const ScalarOps<uint64_t, kStatTimer> g_timerOps("Ticks");
const ScalarOps<uint32_t, kStatCounter> g_counterOps("Count");
}

const VStatValueOps* VStatValueOps::ForKind(uint32_t kind)
{
    // Indexed by kind code, so the order must follow the codes. Kind 0 has no value operations; it
    // gets null like an unknown kind, and AddValue refuses both.
    static const VStatValueOps* const kTable[4] = {nullptr, &g_memoryOps, &g_timerOps, &g_counterOps};
    return kind < 4 ? kTable[kind] : nullptr;
}

// ---------------------------------------------------------------------------------
// Bags

VStatBag::VStatBag(void* storage, size_t capacity)
{
    // Positions are 16-bit counts of 8-byte units from an 8-byte aligned start.
    uintptr_t start = reinterpret_cast<uintptr_t>(storage);
    // Rounding up costs up to 7 bytes of the capacity: storage at 0x1003 with 100 bytes starts at
    // 0x1008 and keeps 95.
    uintptr_t aligned = (start + 7) & ~uintptr_t(7);
    size_t lost = aligned - start;
    m_storage = reinterpret_cast<unsigned char*>(aligned);
    m_capacity = capacity > lost ? capacity - lost : 0;
    // Keeps every position below kNone, so that no real entry can be mistaken for an empty slot.
    if (m_capacity > size_t(kNone) * 8)
        m_capacity = size_t(kNone) * 8;
    if (!storage)
        m_capacity = 0;
    Clear();
}

// The stored bytes need no wiping: a page's slots are reset when it is next handed out, and
// AddValue initialises each new entry.
void VStatBag::Clear()
{
    m_used = 0;
    for (uint16_t& page : m_pages)
        page = kNone;
}

// Pages of slots and the entries themselves share one storage, filled from the front. In an empty
// bag, id 258 with a size of 12 first takes 32 bytes for page 16 at position 0, then puts its
// entry at position 4 (byte 32) in slot 2, and m_used becomes 48. The entry is not initialised,
// and an older entry of the same id would be orphaned, so callers look with Find first.
void* VStatBag::AllocEntry(uint32_t id, size_t size)
{
    if (id >= VStatId::Limit)
        return nullptr;
    uint16_t& page = m_pages[id / 16];
    if (page == kNone)
    {
        if (m_capacity - m_used < 32)
            return nullptr;
        page = uint16_t(m_used / 8);
        // Sixteen 16-bit slots, all marked empty. If the entry then does not fit, the page stays
        // and its slot still reads as empty.
        memset(m_storage + m_used, 0xFF, 32);
        m_used += 32;
    }
    size_t rounded = (size + 7) & ~size_t(7);
    if (m_capacity - m_used < rounded)
        return nullptr;
    uint16_t* slots = reinterpret_cast<uint16_t*>(m_storage + size_t(page) * 8);
    slots[id % 16] = uint16_t(m_used / 8);
    void* entry = m_storage + m_used;
    m_used += rounded;
    return entry;
}

const void* VStatBag::Find(uint32_t id) const
{
    if (id >= VStatId::Limit || m_pages[id / 16] == kNone)
        return nullptr;
    const uint16_t* slots = reinterpret_cast<const uint16_t*>(m_storage + size_t(m_pages[id / 16]) * 8);
    uint16_t pos = slots[id % 16];
    return pos == kNone ? nullptr : m_storage + size_t(pos) * 8;
}

void* VStatBag::Find(uint32_t id) { return const_cast<void*>(static_cast<const VStatBag*>(this)->Find(id)); }

// `value` must point to the type that belongs to the id's kind, since the operations cast it
// unchecked. Answers false for an unknown id, a kind without values or a full bag; an id already
// in the bag needs no new room and still adds up when the bag is full.
bool VStatBag::AddValue(uint32_t id, const void* value)
{
    VStatRegistry::BuildTree();
    const VStatDesc* desc = VStatRegistry::Find(id);
    const VStatValueOps* ops = desc ? VStatValueOps::ForKind(desc->Kind()) : nullptr;
    if (!ops)
        return false;
    if (void* entry = Find(id))
    {
        ops->Add(entry, value);
        return true;
    }
    void* entry = AllocEntry(id, ops->ValueSize());
    if (!entry)
        return false;
    ops->Init(entry);
    ops->Add(entry, value);
    return true;
}

// ---------------------------------------------------------------------------------
// The descriptors of the kernel, in registration order (also the order of siblings).

namespace
{
constexpr uint32_t G = kStatGroup, M = kStatMemory, T = kStatTimer, C = kStatCounter;
constexpr uint32_t F1 = kStatFlag100, F2 = kStatFlag200, F4 = kStatFlag400;

// Each row gives kind and flags, id, parent id and name, then the two links, which start null and
// are filled in by the registry; hence the table is not const. Parents may stand below their
// children, but moving rows changes the order of siblings.
VStatDesc g_descriptors[] = {
    {G | F1, 16, 0, "Heap Summary", nullptr, nullptr},
    {C, 17, 16, "Total Footprint", nullptr, nullptr},
    {C, 18, 16, "Local Footprint", nullptr, nullptr},
    {C, 19, 16, "Child Footprint", nullptr, nullptr},
    {C, 20, 16, "Child Heaps", nullptr, nullptr},
    {C, 21, 16, "Local Used Space", nullptr, nullptr},
    {C, 22, 16, "Sys Direct Space", nullptr, nullptr},
    {C, 23, 16, "Bookkeeping", nullptr, nullptr},
    {C, 24, 16, "DebugInfo", nullptr, nullptr},
    {C, 25, 16, "Segments", nullptr, nullptr},
    {C, 26, 16, "Granularity", nullptr, nullptr},
    {C, 27, 16, "Dynamic Granularity", nullptr, nullptr},
    {C, 28, 16, "Reserve", nullptr, nullptr},

    {M | F1 | F4, 257, 1, "MovieDef", nullptr, nullptr},
    {M, 258, 257, "CharDefs", nullptr, nullptr},
    {M, 259, 257, "ShapeData", nullptr, nullptr},
    {M, 260, 257, "Tags", nullptr, nullptr},
    {M, 261, 257, "Fonts", nullptr, nullptr},
    {M, 262, 257, "Images", nullptr, nullptr},
    {M, 263, 257, "Sounds", nullptr, nullptr},
    {M, 264, 257, "ActionOps", nullptr, nullptr},
    {M, 265, 257, "MD_Other", nullptr, nullptr},
    {T | F1 | F2, 266, 0, "Time", nullptr, nullptr},
    {T, 267, 266, "Load", nullptr, nullptr},
    {T, 268, 266, "Bind", nullptr, nullptr},

    {M | F1 | F4, 321, 1, "MovieView", nullptr, nullptr},
    {M, 322, 321, "MovieClip", nullptr, nullptr},
    {M, 323, 321, "ActionScript", nullptr, nullptr},
    {M, 324, 321, "Text", nullptr, nullptr},
    {M, 325, 321, "XML", nullptr, nullptr},
    {M, 326, 321, "MV_Other", nullptr, nullptr},

    {M, 513, 1, "IME", nullptr, nullptr},

    {M | F1 | F4, 193, 1, "FontCache", nullptr, nullptr},
    {M, 194, 193, "Batches", nullptr, nullptr},
    {M, 195, 193, "GlyphCache", nullptr, nullptr},
    {M, 196, 193, "FC_Other", nullptr, nullptr},

    {T | F1 | F4, 327, 0, "Ticks", nullptr, nullptr},
    {T | F1 | F2, 328, 327, "Advance", nullptr, nullptr},
    {T | F1 | F2, 329, 328, "Action", nullptr, nullptr},
    {T, 330, 328, "Timeline", nullptr, nullptr},
    {T, 331, 328, "Input", nullptr, nullptr},
    {T, 332, 331, "Mouse", nullptr, nullptr},
    {T | F1 | F4, 333, 327, "Script Communication", nullptr, nullptr},
    {T, 334, 333, "GetVariable", nullptr, nullptr},
    {T, 335, 333, "SetVariable", nullptr, nullptr},
    {T, 336, 333, "Invoke", nullptr, nullptr},
    {T | F1 | F2, 337, 327, "Display", nullptr, nullptr},
    {T, 338, 337, "Tessellate", nullptr, nullptr},
    {T, 339, 337, "GradientGen", nullptr, nullptr},

    {M | F1 | F2, 65, 1, "Renderer", nullptr, nullptr},
    {M | F1 | F4, 66, 0, "Video Mem", nullptr, nullptr},
    {M, 67, 66, "Texture", nullptr, nullptr},
    {M, 68, 66, "Buffer", nullptr, nullptr},
    {C | F1 | F2, 69, 0, "Counters", nullptr, nullptr},
    {C, 70, 69, "TextureUpload", nullptr, nullptr},
    {C, 71, 69, "TextureUpdate", nullptr, nullptr},
    {C | F1 | F4, 72, 69, "DP", nullptr, nullptr},
    {C, 73, 72, "Line DP", nullptr, nullptr},
    {C, 74, 72, "Triangle DP", nullptr, nullptr},
    {C, 75, 69, "Triangle", nullptr, nullptr},
    {C, 76, 69, "Line", nullptr, nullptr},
    {C, 77, 69, "Mask", nullptr, nullptr},
    {C, 78, 69, "Filter", nullptr, nullptr},

    {G | F1, 0, 0, "Default", nullptr, nullptr},
    {M | F1 | F4, 1, 0, "Used Memory", nullptr, nullptr},
    {M, 2, 1, "General", nullptr, nullptr},
    {M, 3, 1, "Image", nullptr, nullptr},
    {M, 4, 1, "Sound", nullptr, nullptr},
    {M, 5, 1, "String", nullptr, nullptr},
    {M, 6, 1, "Video", nullptr, nullptr},
    {M | F1 | F4, 7, 1, "Debug Memory", nullptr, nullptr},
    {M, 8, 7, "Debug HUD", nullptr, nullptr},
    {M, 9, 7, "Debug Tracker", nullptr, nullptr},
    {M, 10, 7, "StatBag", nullptr, nullptr},

    {M | F1 | F4, 129, 1, "RenderGen", nullptr, nullptr},
    {M, 130, 129, "Vertices", nullptr, nullptr},
    {M, 131, 129, "MeshFill", nullptr, nullptr},
    {M, 132, 129, "MeshStroke", nullptr, nullptr},
    {M, 133, 129, "Tessellator", nullptr, nullptr},
    {M, 134, 129, "Rasterizer", nullptr, nullptr},
    {M, 135, 129, "Stroker", nullptr, nullptr},
    {M, 136, 129, "EdgeAA", nullptr, nullptr},
    {M, 137, 129, "StrokerAA", nullptr, nullptr},
    {M, 138, 129, "RG_Other", nullptr, nullptr},
};
static_assert(sizeof(g_descriptors) / sizeof(g_descriptors[0]) == 84, "the kernel registers 84 descriptors");

struct RegisterKernelDescriptors
{
    RegisterKernelDescriptors()
    {
        for (VStatDesc& desc : g_descriptors)
            VStatRegistry::Register(&desc);
    }
};
// Its constructor registers the table during static initialisation. It has to stay below
// g_descriptors, since objects in one source file are initialised in the order they are defined.
const RegisterKernelDescriptors g_registerKernelDescriptors;
}
