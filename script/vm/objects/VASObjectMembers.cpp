#include "script/vm/objects/VASObjectMembers.h"

#include <cstring>
#include <new>

#include "kernel/containers/VContainerPolicies.h"

namespace
{
constexpr uint32_t kSmallMask = VASObjectMembers::kSmallSlots - 1;
// The full table the small one turns into: an 8-entry table doubles when it grows.
constexpr uint32_t kFirstLargeSize = VASObjectMembers::kSmallSlots * 2;

uint32_t HashOf(const VASAtomNode* node)
{
    return node ? node->GetHash() : 0;
}

// Entries move as bytes: atoms and values hold no pointer into themselves.
void Relocate(VASObjectMembers::Entry* to, VASObjectMembers::Entry* from)
{
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof *to);
}

void Destroy(VASObjectMembers::Entry* e)
{
    e->value.~VASVariant();
    e->key.~VASAtom();
}
}

std::atomic<uint64_t> g_vasRememberedSlotsEpoch{1};

void VASObjectMembers::CountRememberedChange()
{
    m_state = uint8_t(m_state & ~kRemembered);
    VAS_NewRememberedSlotsEpoch();
}

VASObjectMembers::VASObjectMembers() : m_spill(nullptr)
{
    std::memset(m_slot, -1, sizeof m_slot);
}

uint32_t VASObjectMembers::Size() const
{
    return (m_state & kLarge) ? m_large->table.Size() : m_count;
}

int VASObjectMembers::FindSmallSlot(const VASNameKey& key, uint32_t hash, int* previous)
{
    const uint32_t home = hash & kSmallMask;
    const int first = m_slot[home];
    // A slot held by an entry of another chain means the key has no chain.
    if (first < 0 || m_home[first] != home)
        return -1;
    int before = -1;
    for (int s = int(home); s >= 0;)
    {
        const int e = m_slot[s];
        if (VASAtomHashTraits::Equal(At(uint32_t(e))->key, key))
        {
            if (previous)
                *previous = before;
            return s;
        }
        before = s;
        s = m_next[e];
    }
    return -1;
}

VASVariant* VASObjectMembers::FindWalking(const VASNameKey& key)
{
    if (m_state & kLarge)
        return m_large->table.Find(key);
    if (m_count == 0)
        return nullptr;
    const int s = FindSmallSlot(key, HashOf(key.node), nullptr);
    return s < 0 ? nullptr : &At(uint32_t(m_slot[s]))->value;
}

VASVariant* VASObjectMembers::FindOrAdd(const VASAtom& name)
{
    if (m_state & kLarge)
    {
        const uint32_t before = m_large->table.Size();
        VASVariant* value = m_large->table.FindOrAdd(name);
        // An insertion may have rehashed: every slot may have moved.
        if (m_large->table.Size() != before)
            ForgetRemembered();
        return value;
    }
    const uint32_t hash = HashOf(name.GetNode());
    const VASNameKey key{name.GetNode(), true};
    if (m_count != 0)
    {
        const int s = FindSmallSlot(key, hash, nullptr);
        if (s >= 0)
            return &At(uint32_t(m_slot[s]))->value;
    }
    ForgetRemembered();
    if (m_count < kSmallMax)
        return AddSmall(name, hash);
    if (!MoveToLarge())
        return nullptr;
    return m_large->table.FindOrAdd(name);
}

VASVariant* VASObjectMembers::AddSmall(const VASAtom& name, uint32_t hash)
{
    const uint32_t n = m_count;
    if (n >= kInline && !m_spill)
    {
        void* block = VOwnerStorage<>::Alloc(this, (kSmallMax - kInline) * sizeof(Entry), alignof(Entry));
        if (!block)
            return nullptr;
        m_spill = static_cast<Entry*>(block);
    }
    // The new entry always takes its home slot. An entry of the same chain sitting there
    // moves to the next free slot and follows the new one; an entry of another chain
    // moves there too and its predecessor is linked to its new slot.
    const uint32_t home = hash & kSmallMask;
    if (m_slot[home] < 0)
    {
        m_next[n] = -1;
    }
    else
    {
        uint32_t free = (home + 1) & kSmallMask;
        while (m_slot[free] >= 0)
            free = (free + 1) & kSmallMask;
        const int occupant = m_slot[home];
        const uint32_t otherHome = m_home[occupant];
        m_slot[free] = int8_t(occupant);
        if (otherHome != home)
        {
            uint32_t previous = otherHome;
            while (uint32_t(m_next[m_slot[previous]]) != home)
                previous = uint32_t(m_next[m_slot[previous]]);
            m_next[m_slot[previous]] = int8_t(free);
            m_next[n] = -1;
        }
        else
        {
            m_next[n] = int8_t(free);
        }
    }
    m_slot[home] = int8_t(n);
    m_home[n] = uint8_t(home);
    Entry* e = At(n);
    new (&e->key) VASAtom(name);
    new (&e->value) VASVariant();
    ++m_count;
    return &e->value;
}

bool VASObjectMembers::MoveToLarge()
{
    Large* large = new (VInOwnerHeap{this}) Large();
    if (!large)
        return false;
    if (!large->table.SetCapacity(kFirstLargeSize))
    {
        delete large;
        return false;
    }
    // Inserted in slot order into the doubled table, as the hash table rebuilds itself.
    for (uint32_t s = 0; s < kSmallSlots; ++s)
    {
        if (m_slot[s] >= 0 && !large->table.FindOrAdd(At(uint32_t(m_slot[s]))->key))
        {
            delete large;
            return false;
        }
    }
    // The values move over as bytes, attributes and references included, once every
    // entry has its place (an insertion may move the entries before it).
    for (uint32_t s = 0; s < kSmallSlots; ++s)
    {
        if (m_slot[s] < 0)
            continue;
        Entry* e = At(uint32_t(m_slot[s]));
        VASVariant* slot = large->table.Find(VASNameKey{e->key.GetNode(), true});
        slot->~VASVariant();
        std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&e->value), sizeof(VASVariant));
        e->key.~VASAtom();
        m_slot[s] = -1;
    }
    if (m_spill)
        VContainerMemory::Free(m_spill);
    m_large = large;
    m_count = 0;
    m_state |= kLarge;
    return true;
}

bool VASObjectMembers::Remove(const VASNameKey& key)
{
    if (m_state & kLarge)
    {
        if (!m_large->table.Remove(key))
            return false;
        // A removal may have moved other entries of the table.
        ForgetRemembered();
        return true;
    }
    if (m_count == 0)
        return false;
    int previous = -1;
    const int s = FindSmallSlot(key, HashOf(key.node), &previous);
    if (s < 0)
        return false;
    ForgetRemembered();
    const int victim = m_slot[s];
    const int successor = m_next[victim];
    // The first entry of a chain stays in its home: when it goes its successor moves in.
    if (previous >= 0)
    {
        m_next[m_slot[previous]] = int8_t(successor);
        m_slot[s] = -1;
    }
    else if (successor >= 0)
    {
        m_slot[s] = m_slot[successor];
        m_slot[successor] = -1;
    }
    else
    {
        m_slot[s] = -1;
    }
    // The entry leaves the table before its value is released, which may run code that
    // reads the table.
    alignas(Entry) unsigned char gone[sizeof(Entry)];
    Relocate(reinterpret_cast<Entry*>(gone), At(uint32_t(victim)));
    const uint32_t last = m_count - 1u;
    if (uint32_t(victim) != last)
    {
        Relocate(At(uint32_t(victim)), At(last));
        m_next[victim] = m_next[last];
        m_home[victim] = m_home[last];
        for (int8_t& slot : m_slot)
            if (slot == int8_t(last))
                slot = int8_t(victim);
    }
    --m_count;
    Destroy(reinterpret_cast<Entry*>(gone));
    return true;
}

void VASObjectMembers::Clear()
{
    ForgetRemembered();
    if (m_state & kLarge)
    {
        Large* large = m_large;
        m_spill = nullptr;
        m_state &= uint8_t(~kLarge);
        delete large;
        return;
    }
    if (m_count == 0 && !m_spill)
        return;
    // Taken out first, in enumeration order, so that releases see an empty table.
    alignas(Entry) unsigned char taken[kSmallMax * sizeof(Entry)];
    Entry* entries = reinterpret_cast<Entry*>(taken);
    uint32_t count = 0;
    for (uint32_t s = 0; s < kSmallSlots; ++s)
    {
        if (m_slot[s] < 0)
            continue;
        Relocate(entries + count++, At(uint32_t(m_slot[s])));
        m_slot[s] = -1;
    }
    m_count = 0;
    if (m_spill)
    {
        VContainerMemory::Free(m_spill);
        m_spill = nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        Destroy(entries + i);
}

void VASObjectMembers::ClearForCollector()
{
    ForgetRemembered();
    if (m_state & kLarge)
    {
        auto drop = [](const VASAtom&, VASVariant& value) { value.DropNonCollectable(); };
        ForEachLarge(drop);
        Clear();
        return;
    }
    // Nothing released here runs code that could read the table, so the entries are
    // dropped where they stand, in storage order.
    for (uint32_t i = 0; i < m_count; ++i)
    {
        Entry* e = At(i);
        if (e->value.GetType() >= kVASTypeString)
            e->value.DropNonCollectable();
        Destroy(e);
    }
    if (m_count)
        std::memset(m_slot, -1, sizeof m_slot);
    m_count = 0;
    if (m_spill)
    {
        VContainerMemory::Free(m_spill);
        m_spill = nullptr;
    }
}
