#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernel/containers/VContainerPolicies.h"
#include "kernel/text/VString.h"

// Hash traits of a key type K:
//   kStoresHash            entries keep the key's full hash (keys that are costly to hash);
//                          otherwise the home of a stored key is found by hashing it again
//   Hash (key)             32-bit hash of a key, or of any lookup form the traits accept
//   Equal (stored, key)    whether a stored key matches a lookup key
//   KeyElementTraits       optional: the element policy of stored keys, for keys that
//                          hold a reference (VCountedPtrTraits<X>); VElementTraits<K>
//                          when absent
// VHashTraits<K> gives the system's hash for 32- and 64-bit integers, pointers and kernel
// strings (compared exactly; VStringNoCaseHashTraits compares without case); other key
// types name their traits explicitly.
template <class K, class Enable = void>
struct VHashTraits;

// The kernel's hash of integer keys: h = 5381, then h = h * 65599 + byte over the
// key's bytes from the most significant to the least.
inline uint32_t VHashKeyBytes(uint64_t key, unsigned byteCount)
{
    uint32_t h = 5381;
    for (unsigned i = byteCount; i-- > 0;)
        h = h * 65599u + uint32_t((key >> (8 * i)) & 0xFF);
    return h;
}

// Pointer keys: p XOR (p >> 6), folded to 32 bits.
inline uint32_t VHashPointer(const void* p)
{
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(p));
    x ^= x >> 6;
    return uint32_t(x ^ (x >> 32));
}

template <class K>
struct VHashTraits<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) == 4 || sizeof(K) == 8)>>
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(K key) { return VHashKeyBytes(uint64_t(key), sizeof(K)); }
    static bool Equal(K stored, K key) { return stored == key; }
};

template <class T>
struct VHashTraits<T*>
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(const void* key) { return VHashPointer(key); }
    static bool Equal(const void* stored, const void* key) { return stored == key; }
};

// Keys that are their own hash: small integer ids (the converter's tables, glyph codes)
// and addresses whose low bits pick the home.
template <class K>
struct VIdentityHashTraits
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(K key)
    {
        if constexpr (std::is_pointer_v<K>)
            return uint32_t(reinterpret_cast<uintptr_t>(key));
        else
            return uint32_t(key);
    }
    static bool Equal(K stored, K key) { return stored == key; }
};

// Kernel string keys. Every text key is hashed with A to Z folded to lower case
// (VString::HashBytesNoCase from the seed 5381, last byte first), whether the set
// compares keys exactly or without regard to case, and entries keep the hash. Lookups
// may pass a VString, a NUL-terminated text or a counted VStringRange.
struct VStringHashTraits
{
    static constexpr bool kStoresHash = true;

    static uint32_t Hash(const VString& key) { return VString::HashBytesNoCase(key.ToCStr(), key.GetSize()); }
    static uint32_t Hash(const char* key) { return VString::HashBytesNoCase(key, key ? std::strlen(key) : 0); }
    static uint32_t Hash(const VStringRange& key) { return VString::HashBytesNoCase(key.data, key.size); }

    static bool Equal(const VString& stored, const VString& key) { return stored == key; }
    static bool Equal(const VString& stored, const char* key) { return stored == key; }
    static bool Equal(const VString& stored, const VStringRange& key)
    {
        return stored.GetSize() == key.size && (key.size == 0 || std::memcmp(stored.ToCStr(), key.data, key.size) == 0);
    }
};

// String keys compared without regard to ASCII case.
struct VStringNoCaseHashTraits : VStringHashTraits
{
    static bool Equal(const VString& stored, const VString& key) { return VString::CompareNoCase(stored, key) == 0; }
    static bool Equal(const VString& stored, const char* key) { return VString::CompareNoCase(stored.ToCStr(), key) == 0; }
    static bool Equal(const VString& stored, const VStringRange& key)
    {
        return stored.GetSize() == key.size &&
               (key.size == 0 || VString::CompareNoCaseLength(key.data, stored.ToCStr(), key.size) == 0);
    }
};

template <>
struct VHashTraits<VString> : VStringHashTraits
{
};
template <>
struct VHashTraits<VStringInOwnerHeap> : VStringHashTraits
{
};
template <>
struct VHashTraits<VStringInHeap> : VStringHashTraits
{
};

namespace VContainerDetail
{
template <class HashTraits, class K, class = void>
struct KeyElementTraitsOf
{
    using Type = VElementTraits<K>;
};
template <class HashTraits, class K>
struct KeyElementTraitsOf<HashTraits, K, std::void_t<typename HashTraits::KeyElementTraits>>
{
    using Type = typename HashTraits::KeyElementTraits;
};
}

// The value of a set that has none.
struct VHashNoValue
{
};

template <class K, class V, bool kStoresHash>
struct VHashEntry
{
    int32_t next;  // -2 empty, -1 end of the chain, else the next entry of the chain
    uint32_t hash;
    K key;
    V value;
};

template <class K, class V>
struct VHashEntry<K, V, false>
{
    int32_t next;
    K key;
    V value;
};

// A hash set or map in one power-of-two table of entries {next, [hash], key, value} with
// chained collisions. Every chain starts in its home entry (hash & mask), so a lookup of
// an absent key usually ends at the first entry; a table is made with 8 entries on the
// first insertion and doubles before an insertion that finds count * 5 > size * 4; it
// never shrinks. Iteration visits the table in index order, which is what decides the
// order of everything written from a set: placement and growth follow fixed rules below
// and must not be changed.
//
// Key          key type; copies are made and released by the hash traits' key policy
// Value        value type, or void for a plain set
// HashTraits   hash and equality of the key (VHashTraits<Key> by default)
// ValueTraits  element policy of the value (VCountedPtrTraits<X> for values holding a
//              reference)
// Storage      VGlobalStorage<id> or VOwnerStorage<id>
//
// Operations that insert answer false (or null) when memory could not be had, leaving
// the set unchanged. Keys of one set must be unique: Add refuses a key already present.
template <class Key, class Value = void, class HashTraits = VHashTraits<Key>,
          class ValueTraits = VElementTraits<std::conditional_t<std::is_void_v<Value>, VHashNoValue, Value>>,
          class Storage = VGlobalStorage<>>
class VHashSet
{
public:
    using ValueType = std::conditional_t<std::is_void_v<Value>, VHashNoValue, Value>;
    using Entry = VHashEntry<Key, ValueType, HashTraits::kStoresHash>;
    using KeyTraits = typename VContainerDetail::KeyElementTraitsOf<HashTraits, Key>::Type;

    static constexpr int32_t kEmpty = -2;
    static constexpr int32_t kEndOfChain = -1;

    // {set, entry index}; at the end when the set has no table or the index is past the
    // last entry.
    class Iterator
    {
    public:
        Iterator() = default;
        Iterator(const VHashSet* set, uint32_t index) : m_set(set), m_index(index) {}

        bool IsEnd() const { return !m_set || !m_set->m_table || m_index > m_set->m_table->mask; }
        uint32_t Index() const { return m_index; }
        Entry& operator*() const { return m_set->Entries()[m_index]; }
        Entry* operator->() const { return &m_set->Entries()[m_index]; }
        const Key& GetKey() const { return m_set->Entries()[m_index].key; }
        ValueType& GetValue() const { return m_set->Entries()[m_index].value; }

        // Moves to the next used entry.
        void Advance()
        {
            const Entry* entries = m_set->Entries();
            uint32_t mask = m_set->m_table->mask;
            ++m_index;
            while (m_index <= mask && entries[m_index].next == kEmpty)
                ++m_index;
        }
        Iterator& operator++()
        {
            Advance();
            return *this;
        }

        bool operator==(const Iterator& other) const
        {
            bool end = IsEnd();
            if (end || other.IsEnd())
                return end == other.IsEnd();
            return m_set == other.m_set && m_index == other.m_index;
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        const VHashSet* m_set = nullptr;
        uint32_t m_index = 0;
    };

    VHashSet() = default;
    VHashSet(const VHashSet& other) { CopyFrom(other); }
    // Takes the other set's table as it is (the block stays in its heap).
    VHashSet(VHashSet&& other) noexcept : m_table(other.m_table) { other.m_table = nullptr; }
    ~VHashSet() { Clear(); }

    // Copies keep the other set's table size and entry positions, so they iterate in the
    // same order. A copy that cannot be allocated leaves this set empty.
    VHashSet& operator=(const VHashSet& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    VHashSet& operator=(VHashSet&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            m_table = other.m_table;
            other.m_table = nullptr;
        }
        return *this;
    }

    void Swap(VHashSet& other) noexcept { std::swap(m_table, other.m_table); }

    // Number of keys.
    uint32_t Size() const { return m_table ? m_table->count : 0; }
    bool IsEmpty() const { return Size() == 0; }
    // Number of entries in the table (0 before the first insertion).
    uint32_t TableSize() const { return m_table ? m_table->mask + 1 : 0; }

    // Adds key with a copy of value. A key already present is left as it is, with its
    // value, and Add answers false.
    template <class V = Value, class = std::enable_if_t<!std::is_void_v<V>>>
    bool Add(const Key& key, const V& value)
    {
        uint32_t hash = HashTraits::Hash(key);
        if (FindIndexWithHash(key, hash) >= 0)
            return false;
        Entry* entry = InsertNew(hash);
        if (!entry)
            return false;
        KeyTraits::CopyConstruct(&entry->key, key);
        ValueTraits::CopyConstruct(&entry->value, value);
        return true;
    }

    // Adds key with a default value (the form for plain sets); false as above.
    bool Add(const Key& key)
    {
        bool added = false;
        return FindOrAddImpl(key, &added) != nullptr && added;
    }

    // Inserts key with a copy of value, or replaces the value of a key already present.
    template <class V = Value, class = std::enable_if_t<!std::is_void_v<V>>>
    bool Set(const Key& key, const V& value)
    {
        uint32_t hash = HashTraits::Hash(key);
        int32_t index = FindIndexWithHash(key, hash);
        if (index >= 0)
        {
            ValueTraits::Assign(Entries()[index].value, value);
            return true;
        }
        Entry* entry = InsertNew(hash);
        if (!entry)
            return false;
        KeyTraits::CopyConstruct(&entry->key, key);
        ValueTraits::CopyConstruct(&entry->value, value);
        return true;
    }

    // The value of key, added with a default value when absent; null only when memory
    // could not be had.
    ValueType* FindOrAdd(const Key& key)
    {
        bool added = false;
        return FindOrAddImpl(key, &added);
    }

    // The value of key, or null. Q may be any lookup form the hash traits accept.
    template <class Q>
    ValueType* Find(const Q& key)
    {
        int32_t index = FindIndex(key);
        return index >= 0 ? &Entries()[index].value : nullptr;
    }
    template <class Q>
    const ValueType* Find(const Q& key) const
    {
        int32_t index = FindIndex(key);
        return index >= 0 ? &Entries()[index].value : nullptr;
    }
    template <class Q>
    bool Contains(const Q& key) const
    {
        return FindIndex(key) >= 0;
    }

    // Entry index of key, or -1.
    template <class Q>
    int32_t FindIndex(const Q& key) const
    {
        if (!m_table)
            return -1;
        return FindIndexWithHash(key, HashTraits::Hash(key));
    }

    // Removes key; false when it is absent. The first entry of a chain stays in its home:
    // when it is removed its successor moves in. The table is not shrunk.
    template <class Q>
    bool Remove(const Q& key)
    {
        if (!m_table)
            return false;
        uint32_t hash = HashTraits::Hash(key);
        Entry* e = Entries();
        uint32_t mask = m_table->mask;
        uint32_t home = hash & mask;
        if (e[home].next == kEmpty || HomeOf(e[home], mask) != home)
            return false;
        int32_t previous = -1;
        int32_t index = int32_t(home);
        while (index >= 0 && !Matches(e[index], key, hash))
        {
            previous = index;
            index = e[index].next;
        }
        if (index < 0)
            return false;
        Unlink(uint32_t(index), previous);
        return true;
    }

    // Removes every entry whose key `remove (key)` accepts, walking the table in index
    // order, the way Remove would take them one by one: when the first entry of a chain
    // goes, its successor moves into its place and is asked there in turn. The table is
    // not shrunk. Answers the number of entries removed.
    template <class Predicate>
    uint32_t RemoveIf(Predicate&& remove)
    {
        if (!m_table)
            return 0;
        // The walk goes by blocks of 64 entries with a bit per used one, so that the many
        // empty entries of a table cost no branch each. A removal can move an entry into
        // the current place and empty another, so the block's bits from that place on are
        // read again after it.
        Entry* e = Entries();
        const uint32_t mask = m_table->mask;
        uint32_t removed = 0;
        for (uint32_t base = 0; base <= mask; base += 64)
        {
            const uint32_t length = mask + 1 - base < 64 ? mask + 1 - base : 64;
            uint64_t used = UsedBits(e + base, length);
            while (used != 0)
            {
                const unsigned bit = unsigned(__builtin_ctzll(used));
                const uint32_t index = base + bit;
                if (remove(static_cast<const Key&>(e[index].key)))
                {
                    Unlink(index, PredecessorOf(index, mask));
                    ++removed;
                    used = UsedBits(e + base, length) & (~uint64_t(0) << bit);
                }
                else
                {
                    used &= used - 1;
                }
            }
        }
        return removed;
    }

    // Releases every key and value in table order and frees the table.
    void Clear()
    {
        if (!m_table)
            return;
        Entry* e = Entries();
        for (uint32_t i = 0; i <= m_table->mask; ++i)
            if (e[i].next != kEmpty)
                DestroyContents(e[i]);
        VContainerMemory::Free(m_table);
        m_table = nullptr;
    }

    // Rebuilds the table with room for n entries: 8 below 8, else the smallest power of
    // two not below n; the used entries are inserted again in index order. 0 clears the
    // set. Never shrinks the table.
    bool SetCapacity(uint32_t n)
    {
        if (n == 0)
        {
            Clear();
            return true;
        }
        uint64_t size = TableSizeFor(n);
        if (size > (uint64_t(1) << 31))
            return false;
        if (m_table && size <= uint64_t(m_table->mask) + 1)
            return true;
        return Rebuild(uint32_t(size));
    }

    // Rebuilds the table at the size SetCapacity (n) chooses, smaller than the present one
    // too; the entries move by their stored hashes (or hashes of the keys) in index order,
    // each reference moving with its entry. False, with the table as it was, when n is
    // below the number of entries, the size is too large, or memory ran out.
    bool Refit(uint32_t n)
    {
        if (n == 0 || n < Size())
            return false;
        const uint64_t size = TableSizeFor(n);
        if (size > (uint64_t(1) << 31))
            return false;
        if (m_table && size == uint64_t(m_table->mask) + 1)
            return true;
        return Rebuild(uint32_t(size));
    }

    // The table size SetCapacity (n) rounds n > 0 to: 8 below 8, else the smallest power of
    // two not below n (more than a table can have when that passes 2^31).
    static uint64_t TableSizeFor(uint32_t n)
    {
        uint64_t size = 8;
        while (size < n)
            size *= 2;
        return size;
    }

    Iterator Begin() const
    {
        Iterator it(this, 0);
        if (m_table && Entries()[0].next == kEmpty)
            it.Advance();
        return it;
    }
    Iterator End() const { return Iterator(this, m_table ? m_table->mask + 1 : 0); }
    Iterator begin() const { return Begin(); }
    Iterator end() const { return End(); }

    // The entry at a table index (for callers that walk the table themselves).
    bool IsUsed(uint32_t index) const { return m_table && index <= m_table->mask && Entries()[index].next != kEmpty; }
    Entry& EntryAt(uint32_t index) const { return Entries()[index]; }

private:
    struct Table
    {
        uint32_t count;
        uint32_t mask;
    };

    static constexpr size_t kEntryOffset =
        (sizeof(Table) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
    static constexpr size_t kBlockAlignment = alignof(Entry) > alignof(Table) ? alignof(Entry) : alignof(Table);

    Entry* Entries() const
    {
        return reinterpret_cast<Entry*>(reinterpret_cast<char*>(m_table) + kEntryOffset);
    }

    static uint32_t HashOf(const Entry& e)
    {
        if constexpr (HashTraits::kStoresHash)
            return e.hash;
        else
            return HashTraits::Hash(e.key);
    }
    static uint32_t HomeOf(const Entry& e, uint32_t mask) { return HashOf(e) & mask; }

    template <class Q>
    static bool Matches(const Entry& e, const Q& key, uint32_t hash)
    {
        if constexpr (HashTraits::kStoresHash)
        {
            if (e.hash != hash)
                return false;
        }
        return HashTraits::Equal(e.key, key);
    }

    template <class Q>
    int32_t FindIndexWithHash(const Q& key, uint32_t hash) const
    {
        if (!m_table)
            return -1;
        const Entry* e = Entries();
        uint32_t mask = m_table->mask;
        uint32_t home = hash & mask;
        if (e[home].next == kEmpty || HomeOf(e[home], mask) != home)
            return -1;
        for (int32_t i = int32_t(home); i >= 0; i = e[i].next)
            if (Matches(e[i], key, hash))
                return i;
        return -1;
    }

    // Bit i set for each used entry among the `length` (at most 64) from `e`.
    static uint64_t UsedBits(const Entry* e, uint32_t length)
    {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < length; ++i)
            bits |= uint64_t(e[i].next != kEmpty) << i;
        return bits;
    }

    // The entry before `index` in its chain, or -1 when it is the first.
    int32_t PredecessorOf(uint32_t index, uint32_t mask) const
    {
        const Entry* e = Entries();
        uint32_t home = HomeOf(e[index], mask);
        if (home == index)
            return -1;
        uint32_t previous = home;
        while (uint32_t(e[previous].next) != index)
            previous = uint32_t(e[previous].next);
        return int32_t(previous);
    }

    // Releases the used entry at `index` and takes it out of its chain (`previous` is the
    // entry before it, or -1 when it is the first): a first entry with a successor takes
    // the successor's contents, so that the chain still starts at home.
    void Unlink(uint32_t index, int32_t previous)
    {
        Entry* e = Entries();
        Entry& victim = e[index];
        int32_t successor = victim.next;
        DestroyContents(victim);
        if (previous >= 0)
        {
            e[previous].next = successor;
            victim.next = kEmpty;
        }
        else if (successor >= 0)
        {
            MoveContents(victim, e[successor]);
            victim.next = e[successor].next;
            e[successor].next = kEmpty;
        }
        else
        {
            victim.next = kEmpty;
        }
        --m_table->count;
    }

    static void DestroyContents(Entry& e)
    {
        ValueTraits::Destroy(&e.value);
        KeyTraits::Destroy(&e.key);
    }

    // Moves key, value and hash of `from` into the raw entry `to` (the next index is the
    // caller's); `from` is left raw.
    static void MoveContents(Entry& to, Entry& from)
    {
        if constexpr (HashTraits::kStoresHash)
            to.hash = from.hash;
        VContainerDetail::RelocateRange<Key, KeyTraits>(&to.key, &from.key, 1);
        VContainerDetail::RelocateRange<ValueType, ValueTraits>(&to.value, &from.value, 1);
    }

    Table* AllocTable(uint32_t size)
    {
        size_t bytes = kEntryOffset + size_t(size) * sizeof(Entry);
        Table* table = static_cast<Table*>(Storage::Alloc(this, bytes, kBlockAlignment));
        if (!table)
            return nullptr;
        table->count = 0;
        table->mask = size - 1;
        Entry* e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(table) + kEntryOffset);
        for (uint32_t i = 0; i < size; ++i)
            e[i].next = kEmpty;
        return table;
    }

    // Places a new entry for `hash` in `table` and returns its index: always the home
    // entry. An entry of the same chain sitting there moves to the next free entry and
    // is linked after the new one; an entry of a foreign chain moves there too and its
    // predecessor is re-linked. The new entry's key and value are left raw.
    static uint32_t PlaceEntry(Table* table, uint32_t hash)
    {
        Entry* e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(table) + kEntryOffset);
        uint32_t mask = table->mask;
        uint32_t home = hash & mask;
        ++table->count;
        if (e[home].next == kEmpty)
        {
            e[home].next = kEndOfChain;
        }
        else
        {
            uint32_t free = (home + 1) & mask;
            while (e[free].next != kEmpty)
                free = (free + 1) & mask;
            uint32_t otherHome = HomeOf(e[home], mask);
            MoveContents(e[free], e[home]);
            e[free].next = e[home].next;
            if (otherHome != home)
            {
                uint32_t previous = otherHome;
                while (uint32_t(e[previous].next) != home)
                    previous = uint32_t(e[previous].next);
                e[previous].next = int32_t(free);
                e[home].next = kEndOfChain;
            }
            else
            {
                e[home].next = int32_t(free);
            }
        }
        if constexpr (HashTraits::kStoresHash)
            e[home].hash = hash;
        return home;
    }

    // Makes room (first table, or doubling) and places a new entry for `hash`.
    Entry* InsertNew(uint32_t hash)
    {
        if (!m_table)
        {
            m_table = AllocTable(8);
            if (!m_table)
                return nullptr;
        }
        else if (uint64_t(m_table->count) * 5 > (uint64_t(m_table->mask) + 1) * 4)
        {
            if (!Rebuild((m_table->mask + 1) * 2))
                return nullptr;
        }
        return &Entries()[PlaceEntry(m_table, hash)];
    }

    bool Rebuild(uint32_t size)
    {
        Table* table = AllocTable(size);
        if (!table)
            return false;
        if (m_table)
        {
            Entry* old = Entries();
            Entry* fresh = reinterpret_cast<Entry*>(reinterpret_cast<char*>(table) + kEntryOffset);
            for (uint32_t i = 0; i <= m_table->mask; ++i)
            {
                if (old[i].next == kEmpty)
                    continue;
                uint32_t index = PlaceEntry(table, HashOf(old[i]));
                MoveContents(fresh[index], old[i]);
            }
            VContainerMemory::Free(m_table);
        }
        m_table = table;
        return true;
    }

    ValueType* FindOrAddImpl(const Key& key, bool* added)
    {
        uint32_t hash = HashTraits::Hash(key);
        int32_t index = FindIndexWithHash(key, hash);
        if (index >= 0)
            return &Entries()[index].value;
        Entry* entry = InsertNew(hash);
        if (!entry)
            return nullptr;
        KeyTraits::CopyConstruct(&entry->key, key);
        ValueTraits::Construct(&entry->value);
        *added = true;
        return &entry->value;
    }

    void CopyFrom(const VHashSet& other)
    {
        if (!other.m_table)
            return;
        Table* table = AllocTable(other.m_table->mask + 1);
        if (!table)
            return;
        const Entry* from = other.Entries();
        Entry* to = reinterpret_cast<Entry*>(reinterpret_cast<char*>(table) + kEntryOffset);
        for (uint32_t i = 0; i <= other.m_table->mask; ++i)
        {
            if (from[i].next == kEmpty)
                continue;
            to[i].next = from[i].next;
            if constexpr (HashTraits::kStoresHash)
                to[i].hash = from[i].hash;
            KeyTraits::CopyConstruct(&to[i].key, from[i].key);
            ValueTraits::CopyConstruct(&to[i].value, from[i].value);
        }
        table->count = other.m_table->count;
        m_table = table;
    }

    Table* m_table = nullptr;
};
