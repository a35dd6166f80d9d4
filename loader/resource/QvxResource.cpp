#include "loader/resource/QvxResource.h"

#include "loader/resource/QvxResourceTable.h"

bool QvxResource::TryAddRef()
{
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count != 0)
    {
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

int32_t QvxResource::Release()
{
    int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0)
        return left;
    // Nobody can take a new reference now: table lookups use TryAddRef. The entry goes
    // before the object so that the table never lists freed memory.
    if (QvxResourceTable* table = m_owningTable.exchange(nullptr, std::memory_order_acq_rel))
    {
        table->DropEntryOf(this);
        table->Release();
    }
    delete this;
    return 0;
}

void QvxResource::LinkToTable(QvxResourceTable* table)
{
    if (table)
        table->AddRef();
    QvxResourceTable* old = m_owningTable.exchange(table, std::memory_order_acq_rel);
    if (old)
        old->Release();
}

QvxResource::~QvxResource()
{
    if (QvxResourceTable* table = m_owningTable.exchange(nullptr, std::memory_order_acq_rel))
        table->Release();
}
