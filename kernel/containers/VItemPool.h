#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "kernel/containers/VContainerPolicies.h"

// A free-list allocator of equal-sized items, taken from blocks of 127 items followed by
// a link to the next block. Blocks come from the heap that owns the pool's owner address
// (the pool itself unless another address is given) under the storage policy's
// statistics id; they are given back only by FreeAll or the pool's destruction.
template <class T, class Storage = VOwnerStorage<138>>
class VItemPool
{
public:
    static constexpr uint32_t kItemsPerBlock = 127;

    explicit VItemPool(const void* owner = nullptr) : m_owner(owner ? owner : this) {}
    VItemPool(const VItemPool&) = delete;
    VItemPool& operator=(const VItemPool&) = delete;
    ~VItemPool() { FreeAll(); }

    // Raw storage for one item: a returned item when there is one, else the next item of
    // the current block never handed out, else the first item of a new block. Null when
    // no block could be had.
    T* Take()
    {
        if (m_freeList)
        {
            FreeItem* item = m_freeList;
            m_freeList = item->next;
            return reinterpret_cast<T*>(item);
        }
        if (m_usedInCurrent == kItemsPerBlock)
        {
            Block* block = static_cast<Block*>(Storage::Alloc(m_owner, sizeof(Block), alignof(Block)));
            if (!block)
                return nullptr;
            block->next = nullptr;
            if (m_current)
                m_current->next = block;
            else
                m_first = block;
            m_current = block;
            m_usedInCurrent = 0;
        }
        return reinterpret_cast<T*>(&m_current->items[m_usedInCurrent++]);
    }

    // Puts an item taken from this pool back on the free list.
    void Give(T* item)
    {
        FreeItem* link = reinterpret_cast<FreeItem*>(item);
        link->next = m_freeList;
        m_freeList = link;
    }

    // Take with construction, and destruction with Give.
    template <class... Args>
    T* New(Args&&... args)
    {
        T* item = Take();
        return item ? new (item) T(std::forward<Args>(args)...) : nullptr;
    }
    void Delete(T* item)
    {
        if (item)
        {
            item->~T();
            Give(item);
        }
    }

    // Frees every block (items still handed out become invalid, without destruction)
    // and resets the pool so that the next Take allocates.
    void FreeAll()
    {
        Block* block = m_first;
        while (block)
        {
            Block* next = block->next;
            VContainerMemory::Free(block);
            block = next;
        }
        m_first = m_current = nullptr;
        m_usedInCurrent = kItemsPerBlock;
        m_freeList = nullptr;
    }

private:
    struct FreeItem
    {
        FreeItem* next;
    };
    union Item
    {
        alignas(T) unsigned char bytes[sizeof(T)];
        FreeItem link;
    };
    struct Block
    {
        Item items[kItemsPerBlock];
        Block* next;
    };

    Block* m_first = nullptr;
    Block* m_current = nullptr;
    uint32_t m_usedInCurrent = kItemsPerBlock;
    FreeItem* m_freeList = nullptr;
    const void* m_owner;
};
