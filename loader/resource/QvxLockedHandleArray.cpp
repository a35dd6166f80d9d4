/*
 * Keeps a table of counted resource entries by index that several threads can fill and read. Each
 * entry owns one reference on its resource, and the array copies entries while its lock is held,
 * so a reader gets its reference before another thread can replace the slot. All slots up to
 * m_size are constructed, and unused ones are empty, so the size tells how far the table has grown
 * and not how many resources it holds.
 */
#include "loader/resource/QvxLockedHandleArray.h"

#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/resource/QvxResource.h"

QvxBindingEntry::QvxBindingEntry(QvxResource* r, const QvxResourceBinding* b) : resource(r), binding(b)
{
    if (resource)
        resource->AddRef();
}

QvxBindingEntry::QvxBindingEntry(const QvxBindingEntry& other) : resource(other.resource), binding(other.binding)
{
    if (resource)
        resource->AddRef();
}

QvxBindingEntry& QvxBindingEntry::operator=(const QvxBindingEntry& other)
{
    // The new reference comes first, so assigning an entry to itself or to one with the same
    // resource cannot destroy it. The old resource is released last, when this entry is already
    // consistent.
    if (other.resource)
        other.resource->AddRef();
    QvxResource* old = resource;
    resource = other.resource;
    binding = other.binding;
    if (old)
        old->Release();
    return *this;
}

QvxBindingEntry::~QvxBindingEntry()
{
    Clear();
}

void QvxBindingEntry::Clear()
{
    QvxResource* old = resource;
    resource = nullptr;
    binding = nullptr;
    if (old)
        old->Release();
}

namespace
{
VMemoryHeap* HeapOr(VMemoryHeap* heap)
{
    return heap ? heap : VMemory::GlobalHeap;
}
}

void QvxLockedHandleArray::Get(QvxBindingEntry* out, uint32_t index)
{
    VLockGuard guard(m_lock);
    if (index < m_size)
        *out = m_entries[index];
    else
        out->Clear();
}

bool QvxLockedHandleArray::Set(uint32_t index, const QvxBindingEntry& entry)
{
    VLockGuard guard(m_lock);
    if (index >= m_size)
    {
        // Index 15 gives 16 slots, index 16 gives 32. The sum is done in 64 bits because an index
        // near UINT32_MAX would wrap in 32; the check below then refuses it and leaves the array
        // unchanged.
        uint64_t newSize = (uint64_t(index) + 16) & ~uint64_t(15);
        if (newSize > UINT32_MAX / sizeof(QvxBindingEntry))
            return false;
        auto fresh = static_cast<QvxBindingEntry*>(
            HeapOr(m_heap)->Alloc(size_t(newSize) * sizeof(QvxBindingEntry), &VAllocInfo::General));
        if (!fresh)
            return false;
        // The copies take their references before the old entries drop theirs, so no count reaches
        // 0 during the move.
        for (uint32_t i = 0; i < m_size; ++i)
            new (&fresh[i]) QvxBindingEntry(m_entries[i]);
        for (uint32_t i = m_size; i < newSize; ++i)
            new (&fresh[i]) QvxBindingEntry();
        QvxBindingEntry* old = m_entries;
        uint32_t oldSize = m_size;
        m_entries = fresh;
        m_size = uint32_t(newSize);
        for (uint32_t i = oldSize; i-- > 0;)
            old[i].~QvxBindingEntry();
        if (old)
            VMemory::Free(old);
    }
    m_entries[index] = entry;
    return true;
}

void QvxLockedHandleArray::Clear()
{
    QvxBindingEntry* entries;
    uint32_t size;
    {
        // Only the detaching happens under the lock. The releases below can destroy resources, and
        // they run with the lock free. The array is then empty and can grow again through Set.
        VLockGuard guard(m_lock);
        entries = m_entries;
        size = m_size;
        m_entries = nullptr;
        m_size = 0;
    }
    for (uint32_t i = size; i-- > 0;)
        entries[i].~QvxBindingEntry();
    if (entries)
        VMemory::Free(entries);
}

uint32_t QvxLockedHandleArray::Size()
{
    VLockGuard guard(m_lock);
    return m_size;
}

bool QvxLockedHandleArray::Snapshot(VMemoryHeap* heap, QvxBindingEntry** out, uint32_t* count)
{
    VLockGuard guard(m_lock);
    *out = nullptr;
    *count = 0;
    if (m_size == 0)
        return true;
    // The caller owns the result: it must destroy each entry and then free the block with
    // VMemory::Free. An empty array succeeds with a null block.
    auto copy = static_cast<QvxBindingEntry*>(
        HeapOr(heap)->Alloc(size_t(m_size) * sizeof(QvxBindingEntry), &VAllocInfo::General));
    if (!copy)
        return false;
    for (uint32_t i = 0; i < m_size; ++i)
        new (&copy[i]) QvxBindingEntry(m_entries[i]);
    *out = copy;
    *count = m_size;
    return true;
}
