/*
 * Creates the table that serves the cache and takes it down in a fixed order.
 */
#include "loader/resource/QvxResourceCache.h"

QvxResourceCache::QvxResourceCache(bool separateAccounting) : m_separateAccounting(separateAccounting)
{
    m_table = new QvxResourceTable(this, separateAccounting);
}

QvxResourceCache::~QvxResourceCache()
{
    if (m_table)
    {
        // The held set is a member of this cache, so it is emptied before the table is detached.
        // The table itself may live on, as linked resources hold references on it.
        m_table->ReleaseAllHeld();
        m_table->DetachCache();
        m_table->Release();
    }
}

uint32_t QvxResourceCache::HeldCount()
{
    if (!m_table)
        return 0;
    VLockGuard guard(m_table->Lock());
    return m_held.Size();
}
