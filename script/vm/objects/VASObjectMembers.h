#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"

// Members keyed by atom, the value's attribute byte holding the member attributes.
using VASMemberTable = VHashSet<VASAtom, VASVariant, VASAtomHashTraits, VElementTraits<VASVariant>, VOwnerStorage<>>;

// The member table of a script object, kept inside the object.
//
// Members are keyed by atom and compared by identity or, for case-insensitive lookups,
// through the lower-case twins. Enumeration order is the order of an 8-entry hash table
// with chained collisions that doubles when more than 4/5 full: the order scripts see in
// for..in, which must not depend on how the members are stored. Up to seven members
// (what one 8-entry table holds before it grows) keep that table as a small index of
// one-byte links over compactly stored entries, the first kInline of them inside the
// object and the rest in one block beside it; the eighth member moves them into a full
// hash table (VASMemberTable) that behaves exactly as the small index did, so a table
// enumerates alike however it grew.
//
// Operations that insert answer null when memory could not be had, leaving the table
// unchanged.
class VASObjectMembers
{
public:
    struct Entry
    {
        VASAtom key;
        VASVariant value;
    };
    // Entries kept inside the object; a plain object usually has no more.
    static constexpr uint32_t kInline = 2;
    // The most members the small index holds: an 8-entry table grows before the eighth.
    static constexpr uint32_t kSmallSlots = 8;
    static constexpr uint32_t kSmallMax = 7;

    VASObjectMembers();
    ~VASObjectMembers() { Clear(); }
    VASObjectMembers(const VASObjectMembers&) = delete;
    VASObjectMembers& operator=(const VASObjectMembers&) = delete;

    uint32_t Size() const;
    // The value of the member the key names, or null.
    VASVariant* Find(const VASNameKey& key)
    {
        // The usual hit, in line: the key's very atom heads the chain of its home slot,
        // the entry a walk of that chain meets first. (An atom's home slot is fixed by its
        // own hash, so the entry found there by identity is in its home chain.)
        if (!(m_state & kLarge) && key.node)
        {
            const int first = m_slot[key.node->GetHash() & (kSmallSlots - 1)];
            if (first >= 0)
            {
                Entry* e = At(uint32_t(first));
                if (e->key.GetNode() == key.node)
                    return &e->value;
            }
        }
        return FindWalking(key);
    }
    // The value of the member of this very atom, added as Undefined with attributes 0
    // when absent; null only when memory could not be had.
    VASVariant* FindOrAdd(const VASAtom& name);
    // Removes the member the key names; false when there is none.
    bool Remove(const VASNameKey& key);
    // Releases every member and gives back the memory beside the object.
    void Clear();
    // Clear for an object the collector frees: the values' collectable references are
    // the collector's already, so each value only gives up what it holds beside them
    // (VASVariant::DropNonCollectable) and each name is released, in place.
    void ClearForCollector();

    // Calls fn(const VASAtom& name, VASVariant& value) for each member in enumeration
    // order; fn must not change the table.
    template <class F>
    void ForEach(F&& fn)
    {
        if (m_state & kLarge)
        {
            ForEachLarge(fn);
            return;
        }
        for (uint32_t s = 0; s < kSmallSlots; ++s)
        {
            if (m_slot[s] < 0)
                continue;
            Entry* e = At(uint32_t(m_slot[s]));
            fn(static_cast<const VASAtom&>(e->key), e->value);
        }
    }

    // A table some call site remembers a member slot of (see VAS_RememberedSlotsEpoch):
    // its next change of keys, moving any slot, or its end counts a new epoch, which
    // forgets every remembered slot at once.
    void MarkSlotsRemembered() { m_state |= kRemembered; }

    // Two bits the owning object may keep here, where they cost no room.
    bool GetOwnerBit(uint32_t bit) const { return (m_state & (kOwnerBits & (1u << (bit + 1)))) != 0; }
    void SetOwnerBit(uint32_t bit) { m_state = uint8_t(m_state | (kOwnerBits & (1u << (bit + 1)))); }

private:
    struct Large : VHeapObject
    {
        VASMemberTable table;
    };
    static constexpr uint8_t kLarge = 0x01;
    static constexpr uint8_t kOwnerBits = 0x06;
    static constexpr uint8_t kRemembered = 0x08;

    Entry* At(uint32_t index)
    {
        return index < kInline ? reinterpret_cast<Entry*>(m_inline) + index : m_spill + (index - kInline);
    }
    template <class F>
    void ForEachLarge(F& fn)
    {
        for (auto it = m_large->table.Begin(); !it.IsEnd(); it.Advance())
            fn(it.GetKey(), it.GetValue());
    }
    // At a change that may move or drop slots: a remembered table counts an epoch.
    void ForgetRemembered()
    {
        if (m_state & kRemembered)
            CountRememberedChange();
    }
    void CountRememberedChange();
    // Find past its first probe.
    VASVariant* FindWalking(const VASNameKey& key);
    // Small index: the slot that holds the key's entry, or -1.
    int FindSmallSlot(const VASNameKey& key, uint32_t hash, int* previous);
    VASVariant* AddSmall(const VASAtom& name, uint32_t hash);
    VASVariant* AddLarge(const VASAtom& name);
    bool MoveToLarge();

    union
    {
        Entry* m_spill;  // entries kInline and on while small (null until needed)
        Large* m_large;  // the full table once large
    };
    int8_t m_slot[kSmallSlots];  // entry held by each slot of the small table, -1 empty
    int8_t m_next[kSmallMax];    // per entry: the slot of the next entry of its chain, -1 end
    uint8_t m_home[kSmallMax];   // per entry: its home slot (hash & 7)
    uint8_t m_count = 0;         // entries while small
    uint8_t m_state = 0;         // kLarge, the owner's bits and kRemembered
    alignas(Entry) unsigned char m_inline[kInline * sizeof(Entry)];
};

// The epoch of remembered member slots: a slot remembered in one epoch is the member's
// slot as long as the epoch lasts. Every change of keys of a table marked with
// MarkSlotsRemembered, and the end of such a table, starts a new epoch, and so may
// whatever else makes an earlier step of a lookup answer instead (its owner decides).
// The count only grows (64 bits never wrap), so a table made later at a freed one's
// address never meets a remembered slot of the old one.
// Starts at 1: a memo holding 0 holds nothing.
extern std::atomic<uint64_t> g_vasRememberedSlotsEpoch;
inline uint64_t VAS_RememberedSlotsEpoch()
{
    return g_vasRememberedSlotsEpoch.load(std::memory_order_relaxed);
}
inline void VAS_NewRememberedSlotsEpoch()
{
    g_vasRememberedSlotsEpoch.fetch_add(1, std::memory_order_relaxed);
}
