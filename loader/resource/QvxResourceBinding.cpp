/*
 * Holds a movie definition's resources in two stages: SetResourceData files them in a locked
 * array, then Complete copies that array into a plain table that is read without a lock. The
 * complete flag decides which one answers a lookup.
 */
#include "loader/resource/QvxResourceBinding.h"

#include "kernel/heap/VMemoryHeap.h"
#include "loader/resource/QvxResource.h"

QvxResourceBinding::QvxResourceBinding(VMemoryHeap* heap) : m_heap(heap), m_handles(heap)
{
}

QvxResourceBinding::~QvxResourceBinding()
{
    for (uint32_t i = m_boundCount; i-- > 0;)
        m_bound[i].~QvxBindingEntry();
    if (m_bound)
        VMemory::Free(m_bound);
}

void QvxResourceBinding::GetResourceData(QvxBindingEntry* out, uint32_t index) const
{
    // The acquire load in IsComplete pairs with the release store in Complete, so a thread that
    // sees the flag also sees the table and its count.
    if (IsComplete() && index < m_boundCount)
    {
        *out = m_bound[index];
        return;
    }
    m_handles.Get(out, index);
}

QvxResource* QvxResourceBinding::ResolveHandle(const QvxResourceHandle& handle) const
{
    switch (handle.GetKind())
    {
    case QvxResourceHandle::kResource:
        if (QvxResource* resource = handle.GetResource())
        {
            resource->AddRef();
            return resource;
        }
        return nullptr;
    case QvxResourceHandle::kBindIndex:
    {
        QvxBindingEntry entry;
        GetResourceData(&entry, handle.GetBindIndex());
        QvxResource* resource = entry.resource;
        // The local entry drops its own reference on return, so the caller needs a separate one,
        // which it must release.
        if (resource)
            resource->AddRef();
        return resource;
    }
    default:
        return nullptr;
    }
}

bool QvxResourceBinding::SetResourceData(uint32_t index, QvxResource* resource, const QvxResourceBinding* owner)
{
    if (IsComplete())
        return false;
    return m_handles.Set(index, QvxBindingEntry(resource, owner));
}

bool QvxResourceBinding::Complete()
{
    if (IsComplete())
        return true;
    QvxBindingEntry* bound = nullptr;
    uint32_t count = 0;
    if (!m_handles.Snapshot(m_heap, &bound, &count))
        return false;
    // The table must be in place before the flag is set. The locked array keeps its entries too,
    // so each resource stays referenced by both until the binding is destroyed.
    m_bound = bound;
    m_boundCount = count;
    m_complete.store(true, std::memory_order_release);
    return true;
}

QvxMovieDefinition* QvxResourceBinding::OwningDefinition()
{
    VLockGuard guard(m_ownerLock);
    return m_owningDefinition;
}

void QvxResourceBinding::SetOwningDefinition(QvxMovieDefinition* definition)
{
    VLockGuard guard(m_ownerLock);
    m_owningDefinition = definition;
}
