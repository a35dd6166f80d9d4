#include "kernel/heap/VHeapRegistry.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeapImpl.h"
#include "kernel/heap/VSystemAllocator.h"

VHeapRegistry* VHeapRegistry::Instance = nullptr;
unsigned char VHeapRegistry::s_waitingMark = 0;
VHeapRegistry::FrameHint VHeapRegistry::s_hints[VHeapRegistry::kHintFrames];

// Hints name descriptors of the registry that made them; none may outlive it.
void VHeapRegistry::ClearHints()
{
    for (FrameHint& hint : s_hints)
    {
        hint.lower.store(nullptr, std::memory_order_relaxed);
        hint.upper.store(nullptr, std::memory_order_relaxed);
        hint.upperStart.store(UINTPTR_MAX, std::memory_order_relaxed);
    }
}

// The registry is made before any heap exists, so it cannot live on one.
alignas(VHeapRegistry) static unsigned char g_registryStorage[sizeof(VHeapRegistry)];

static constexpr size_t kTableAlignment = 64;
static constexpr size_t kMapBytes = 64;
static constexpr size_t kPageAlignment = 16;
static constexpr size_t kHeapBlockAlignment = alignof(VMemoryHeapImpl) > 16 ? alignof(VMemoryHeapImpl) : 16;

static size_t TableSize(unsigned n) { return size_t(128) << (n / 16); }

VHeapRegistry* VHeapRegistry::Create(VSystemAllocator* system)
{
    if (!Instance)
        Instance = new (g_registryStorage) VHeapRegistry(system);
    return Instance;
}

void VHeapRegistry::Destroy()
{
    if (Instance)
        Instance->~VHeapRegistry();
}

VHeapRegistry::VHeapRegistry(VSystemAllocator* system) : m_system(system)
{
    ClearHints();
    m_freeList = VHeapPage{};
    m_freeList.prev = m_freeList.next = &m_freeList;
    m_empty.page = VHeapPage{};
    for (Slot& slot : m_slots)
    {
        slot.table.store(&m_empty, std::memory_order_relaxed);
        slot.mask = 0;
    }
}

VHeapRegistry::~VHeapRegistry()
{
    for (unsigned n = 0; n < m_tableCount; ++n)
    {
        m_system->Free(m_slots[n].table.load(std::memory_order_relaxed), TableSize(n) * sizeof(TableEntry),
                       kTableAlignment);
        m_slots[n].table.store(&m_empty, std::memory_order_relaxed);
        m_slots[n].mask = 0;
    }
    m_tableCount = 0;
    ClearHints();
    Instance = nullptr;
}

VMemoryHeapImpl* VHeapRegistry::CreateHeap(const char* name, VMemoryHeapImpl* parent, const VHeapDesc& desc)
{
    VHeapLockGuard guard(m_lock);
    if (!name)
        name = "";
    size_t nameSize = strlen(name) + 1;
    size_t blockSize = sizeof(VMemoryHeapImpl) + nameSize;
    unsigned char* block = static_cast<unsigned char*>(m_system->Alloc(blockSize, kHeapBlockAlignment));
    if (!block)
        return nullptr;
    char* nameCopy = reinterpret_cast<char*>(block + sizeof(VMemoryHeapImpl));
    memcpy(nameCopy, name, nameSize);
    return new (block) VMemoryHeapImpl(nameCopy, parent, desc, blockSize, m_system, VHeapEngine::DefaultMode());
}

void VHeapRegistry::DestroyHeap(VMemoryHeapImpl* heap)
{
    VHeapLockGuard guard(m_lock);
    // Callers free their blocks before the last release, but whatever a heap still holds
    // at destruction would otherwise be lost for the life of the process.
    heap->Engine().ReleaseAll();
    size_t blockSize = heap->BlockSize();
    heap->~VMemoryHeapImpl();
    m_system->Free(heap, blockSize, kHeapBlockAlignment);
}

bool VHeapRegistry::AddTable()
{
    if (m_tableCount >= m_tableLimit)
        return false;
    unsigned n = m_tableCount;
    size_t count = TableSize(n);
    auto* table = static_cast<TableEntry*>(m_system->Alloc(count * sizeof(TableEntry), kTableAlignment));
    if (!table)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        VHeapPage* d = &(new (&table[i]) TableEntry{})->page;
        d->index = uint32_t(n | (i << 7));
        d->prev = m_freeList.prev;
        d->next = &m_freeList;
        m_freeList.prev->next = d;
        m_freeList.prev = d;
    }
    m_slots[n].mask = uint32_t(count - 1);
    m_slots[n].table.store(table, std::memory_order_release);
    m_tableCount = n + 1;
    return true;
}

void VHeapRegistry::SetUpPage(VHeapPage* d)
{
    uintptr_t s = reinterpret_cast<uintptr_t>(d->memory);
    uintptr_t e = s + kHeapPageSize;
    uintptr_t u0 = (s + 15) & ~uintptr_t(15);
    uintptr_t u1 = e & ~uintptr_t(15);
    uintptr_t b = (s + kHeapPageSize - 1) & ~uintptr_t(kHeapPageSize - 1);
    size_t below = b - u0;
    size_t above = u1 - b;

    d->usable = reinterpret_cast<unsigned char*>(u0);
    d->units = uint16_t((u1 - u0) / kHeapUnit);
    d->recycled = 0;
    d->blocks = 0;
    d->keptSizes = 0;
    d->marker[0] = below > kHeapUnit ? reinterpret_cast<VHeapPageMarker*>(b - kHeapUnit) : nullptr;
    d->marker[1] = above > kHeapUnit ? reinterpret_cast<VHeapPageMarker*>(b) : nullptr;
    // The map's room in the page: next to a marker on the larger side of the boundary.
    // The map itself lives beside the descriptor in its table (set by AllocPage): the
    // room in the page sits at the same offset from a 4096-byte boundary in every page,
    // so the maps of all pages would compete for the same few sets of the processor's
    // cache, and a free would miss its map whenever a program's blocks spread over more
    // than a few dozen pages. The room stays unused, so blocks land where they would.
    bool mapBelow = above < below;
    uintptr_t map = mapBelow ? b - 80 : b + 16;
    memset(d->map, 0x55, kMapBytes);
    memset(VHeapPageStarts(d), 0, sizeof(VHeapPageEntry::starts));

    auto unitOf = [u0](uintptr_t a) { return uint16_t((a - u0) / kHeapUnit); };
    d->lowerStart = 0;
    if (mapBelow)
        d->lowerEnd = unitOf(map);
    else if (d->marker[0])
        d->lowerEnd = unitOf(b - kHeapUnit);
    else
        d->lowerEnd = 0; // a lone unit below the boundary could never be found again
    if (!mapBelow)
        d->upperStart = unitOf(map + 64);
    else if (d->marker[1])
        d->upperStart = unitOf(b + kHeapUnit);
    else
        d->upperStart = d->units;
    d->upperEnd = d->units;

    for (VHeapPageMarker* m : d->marker)
    {
        if (!m)
            continue;
        m->mark = kHeapPageMark;
        m->blockCount = 0;
        m->index = d->index;
        m->zero = 0;
    }
    if (d->lowerEnd > d->lowerStart)
    {
        VHeapMap::Set(d->map, d->lowerStart, 0);
        VHeapMap::Set(d->map, d->lowerEnd - 1, 0);
    }
    if (d->upperEnd > d->upperStart)
    {
        VHeapMap::Set(d->map, d->upperStart, 0);
        VHeapMap::Set(d->map, d->upperEnd - 1, 0);
    }
}

VHeapPage* VHeapRegistry::AllocPage(VMemoryHeapImpl* heap)
{
    VHeapLockGuard guard(m_lock);
    if (m_freeList.next == &m_freeList && !AddTable())
        return nullptr;
    VHeapPage* d = m_freeList.next;
    void* memory = m_system->Alloc(kHeapPageSize, kPageAlignment);
    if (!memory)
        return nullptr;
    d->prev->next = d->next;
    d->next->prev = d->prev;
    d->prev = d->next = nullptr;
    d->heap = heap;
    d->memory = static_cast<unsigned char*>(memory);
    d->map = m_slots[d->index & 0x7F].table.load(std::memory_order_relaxed)[d->index >> 7].map;
    SetUpPage(d);
    m_livePages.fetch_add(1, std::memory_order_relaxed);
    NoteFrames(d);
    return d;
}

void VHeapRegistry::FreePage(VHeapPage* d)
{
    VHeapLockGuard guard(m_lock);
    for (VHeapPageMarker*& m : d->marker)
    {
        if (m)
            m->mark = 0;
        m = nullptr;
    }
    // Cleared before the memory goes back, like the marks: a lookup through a stale
    // hint then fails instead of reaching memory that is no longer the page's.
    unsigned char* memory = d->memory;
    d->memory = nullptr;
    d->heap = nullptr;
    d->map = nullptr;
    d->usable = nullptr;
    m_system->Free(memory, kHeapPageSize, kPageAlignment);
    d->next = m_freeList.next;
    d->prev = &m_freeList;
    m_freeList.next->prev = d;
    m_freeList.next = d;
    m_livePages.fetch_sub(1, std::memory_order_relaxed);
}

void VHeapRegistry::NoteFrame(VHeapPage* page, uintptr_t a) const
{
    uintptr_t frame = a & ~uintptr_t(kHeapPageSize - 1);
    uintptr_t start = reinterpret_cast<uintptr_t>(page->memory);
    FrameHint& hint = s_hints[(a / kHeapPageSize) & (kHintFrames - 1)];
    if (start > frame)
    {
        hint.upper.store(page, std::memory_order_relaxed);
        hint.upperStart.store(start, std::memory_order_relaxed);
    }
    else
    {
        hint.lower.store(page, std::memory_order_relaxed);
        // A page that starts inside the frame starts behind this one: an upper hint
        // from before (a page gone since) would otherwise be chosen, and miss, for every
        // address of this page above its start, however often the lower hint is set.
        uintptr_t end = start + kHeapPageSize;
        if (hint.upperStart.load(std::memory_order_relaxed) < end)
        {
            hint.upper.store(nullptr, std::memory_order_relaxed);
            hint.upperStart.store(end, std::memory_order_relaxed);
        }
    }
}

// A new page is hinted in both frames it covers at once: the first frees in it then
// find it without probing the marks.
void VHeapRegistry::NoteFrames(VHeapPage* page) const
{
    uintptr_t start = reinterpret_cast<uintptr_t>(page->memory);
    NoteFrame(page, start);
    NoteFrame(page, start + kHeapPageSize - 1);
}

VHeapPage* VHeapRegistry::FindPageSlow(uintptr_t a) const
{
    if (m_livePages.load(std::memory_order_relaxed) == 0)
        return nullptr;
    VHeapPage* found = FindPageByMarks(a);
    if (found)
        NoteFrame(found, a);
    return found;
}

VMemoryHeapImpl* VHeapRegistry::FindBlock(const void* p, VHeapBlockRef* ref)
{
    *ref = VHeapBlockRef{};
    if (VHeapPage* page = FindPage(p))
    {
        ref->page = page;
        return page->heap;
    }
    return FindLargeBlock(p, ref);
}

VMemoryHeapImpl* VHeapRegistry::FindBlockWithoutHint(const void* p, VHeapBlockRef* ref)
{
    *ref = VHeapBlockRef{};
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    {
        VHeapLockGuard guard(m_lock);
        // A live large block's memory lies in no page, so a match here settles it.
        VLargeBlockTrailer* hint = m_startHints[StartHintOf(a)];
        if (hint && reinterpret_cast<uintptr_t>(hint->Data()) == a)
        {
            ref->trailer = hint;
            return hint->heap;
        }
    }
    if (VHeapPage* page = FindPageSlow(a))
    {
        ref->page = page;
        return page->heap;
    }
    return FindLargeBlock(p, ref);
}

VMemoryHeapImpl* VHeapRegistry::FindLargeBlock(const void* p, VHeapBlockRef* ref)
{
    *ref = VHeapBlockRef{};
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a == UINTPTR_MAX)
        return nullptr;
    VHeapLockGuard guard(m_lock);
    VLargeBlockTrailer* hint = m_startHints[StartHintOf(a)];
    if (hint && reinterpret_cast<uintptr_t>(hint->Data()) == a)
    {
        ref->trailer = hint;
        return hint->heap;
    }
    // A block whose slot is taken lies in the tree; only an address inside a waiting
    // block (not at its start) needs the waiting ones in the tree too.
    VLargeBlockTrailer* t = FindSuccessor(a + 1);
    if ((!t || a < t->key - t->dataSize) && m_waiting)
    {
        LinkWaitingBlocks();
        t = FindSuccessor(a + 1);
    }
    if (!t || a < t->key - t->dataSize)
        return nullptr;
    ref->trailer = t;
    return t->heap;
}

static constexpr unsigned kKeyBits = sizeof(uintptr_t) * 8;
static_assert(kKeyBits == 64, "address keys are 64-bit");

static inline unsigned KeyBit(uintptr_t key, unsigned bit)
{
    return unsigned(key >> (kKeyBits - 1 - bit)) & 1;
}

// Whether a and b agree in their first `bits` bits.
static inline bool SamePrefix(uintptr_t a, uintptr_t b, unsigned bits)
{
    return bits == 0 || ((a ^ b) >> (kKeyBits - bits)) == 0;
}

// The first tree holds one key, so its prefix may be long; the second key shortens it to
// what the two share.
static constexpr unsigned kFirstTreeSkip = 60;

void VHeapRegistry::AddLargeBlock(VLargeBlockTrailer* t)
{
    uintptr_t data = reinterpret_cast<uintptr_t>(t->Data());
    VacateStartSlot(data);
    m_startHints[StartHintOf(data)] = t;
    t->parent = WaitingMark();
    t->child[0] = m_waiting;
    t->child[1] = nullptr;
    if (m_waiting)
        m_waiting->child[1] = t;
    m_waiting = t;
}

void VHeapRegistry::RemoveLargeBlock(VLargeBlockTrailer* t)
{
    if (!IsWaiting(t))
    {
        RemoveTrailer(t);
        return;
    }
    VLargeBlockTrailer*& slot = m_startHints[StartHintOf(reinterpret_cast<uintptr_t>(t->Data()))];
    if (slot == t)
        slot = nullptr;
    UnlinkWaiting(t);
    t->parent = t->child[0] = t->child[1] = nullptr;
}

void VHeapRegistry::UnlinkWaiting(VLargeBlockTrailer* t)
{
    VLargeBlockTrailer* next = t->child[0];
    VLargeBlockTrailer* prev = t->child[1];
    if (next)
        next->child[1] = prev;
    if (prev)
        prev->child[0] = next;
    else
        m_waiting = next;
}

// A waiting record is found only through its slot, so it moves into the tree before
// another takes the slot.
void VHeapRegistry::VacateStartSlot(uintptr_t data)
{
    VLargeBlockTrailer* occupant = m_startHints[StartHintOf(data)];
    if (occupant && IsWaiting(occupant))
    {
        UnlinkWaiting(occupant);
        InsertTrailer(occupant);
    }
}

void VHeapRegistry::LinkWaitingBlocks()
{
    while (VLargeBlockTrailer* t = m_waiting)
    {
        UnlinkWaiting(t);
        // Stays the occupant of its start slot, now as a shortcut into the tree.
        InsertTrailer(t);
    }
}

void VHeapRegistry::InsertTrailer(VLargeBlockTrailer* t)
{
    uintptr_t data = reinterpret_cast<uintptr_t>(t->Data());
    if (m_startHints[StartHintOf(data)] != t)
        VacateStartSlot(data);
    m_startHints[StartHintOf(data)] = t;
    if (!m_treeHasPrefix)
    {
        m_treePrefix = t->key;
        m_treeSkip = kFirstTreeSkip;
        m_treeHasPrefix = true;
    }
    else if (!SamePrefix(t->key, m_treePrefix, m_treeSkip))
    {
        m_treeSkip = unsigned(__builtin_clzll(static_cast<unsigned long long>(t->key ^ m_treePrefix)));
        RebuildTree();
    }
    LinkTrailer(t);
}

void VHeapRegistry::LinkTrailer(VLargeBlockTrailer* t)
{
    t->child[0] = t->child[1] = nullptr;
    if (!m_root)
    {
        t->parent = nullptr;
        m_root = t;
        return;
    }
    VLargeBlockTrailer* node = m_root;
    for (unsigned bit = m_treeSkip;; ++bit)
    {
        unsigned side = KeyBit(t->key, bit);
        if (!node->child[side])
        {
            node->child[side] = t;
            t->parent = node;
            return;
        }
        node = node->child[side];
    }
}

// Gathers the subtree into a list linked through the records' parent fields.
static void CollectTree(VLargeBlockTrailer* node, VLargeBlockTrailer** list)
{
    if (!node)
        return;
    CollectTree(node->child[0], list);
    CollectTree(node->child[1], list);
    node->parent = *list;
    *list = node;
}

void VHeapRegistry::RebuildTree()
{
    VLargeBlockTrailer* list = nullptr;
    CollectTree(m_root, &list);
    m_root = nullptr;
    while (list)
    {
        VLargeBlockTrailer* next = list->parent;
        LinkTrailer(list);
        list = next;
    }
}

void VHeapRegistry::RemoveTrailer(VLargeBlockTrailer* t)
{
    VLargeBlockTrailer*& hint = m_startHints[StartHintOf(reinterpret_cast<uintptr_t>(t->Data()))];
    if (hint == t)
        hint = nullptr;
    // Any node of a digital search tree may be replaced by a leaf of its own subtree:
    // that leaf shares the whole path prefix of the node.
    VLargeBlockTrailer* leaf = t;
    while (leaf->child[0] || leaf->child[1])
        leaf = leaf->child[1] ? leaf->child[1] : leaf->child[0];

    if (leaf != t)
    {
        VLargeBlockTrailer* lp = leaf->parent;
        lp->child[lp->child[1] == leaf ? 1 : 0] = nullptr;
        leaf->parent = t->parent;
        leaf->child[0] = t->child[0];
        leaf->child[1] = t->child[1];
        for (VLargeBlockTrailer* c : leaf->child)
            if (c)
                c->parent = leaf;
    }
    VLargeBlockTrailer* replacement = leaf != t ? leaf : nullptr;
    if (!t->parent)
        m_root = replacement;
    else
        t->parent->child[t->parent->child[1] == t ? 1 : 0] = replacement;
    t->parent = t->child[0] = t->child[1] = nullptr;
}

VLargeBlockTrailer* VHeapRegistry::FindSuccessor(uintptr_t key) const
{
    if (!m_root)
        return nullptr;
    if (!SamePrefix(key, m_treePrefix, m_treeSkip))
    {
        // Every key of the tree lies on one side of `key`: above it, the smallest of the
        // tree is the answer; below it, there is none.
        if (key > m_treePrefix)
            return nullptr;
        key = m_treePrefix & ~((uintptr_t(1) << (kKeyBits - m_treeSkip)) - 1);
    }
    VLargeBlockTrailer* best = nullptr;
    VLargeBlockTrailer* branch = nullptr;
    VLargeBlockTrailer* node = m_root;
    for (unsigned bit = m_treeSkip; node; ++bit)
    {
        if (node->key >= key && (!best || node->key < best->key))
        {
            best = node;
            if (node->key == key)
                return node;
        }
        if (bit >= kKeyBits)
            break;
        unsigned side = KeyBit(key, bit);
        // Every key below a child-1 branch that the path leaves is above `key`; the
        // deepest such branch holds the smallest of them.
        if (side == 0 && node->child[1])
            branch = node->child[1];
        node = node->child[side];
    }
    for (node = branch; node; node = node->child[0] ? node->child[0] : node->child[1])
    {
        if (node->key >= key && (!best || node->key < best->key))
            best = node;
    }
    return best;
}
