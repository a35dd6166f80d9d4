/*
 * Builds a loader's core with its default states and destroys it when the last reference goes.
 */
#include "loader/QvxLoaderCore.h"

#include "loader/QvxLogState.h"
#include "loader/QvxResourceCache.h"
#include "loader/QvxResourceTable.h"
#include "loader/image/QvxImageMaker.h"

QvxLoaderCore::QvxLoaderCore(QvxResourceCache* cache, bool separateAccounting)
    : m_separateAccounting(separateAccounting)
{
    if (cache && cache->Table())
    {
        m_table = cache->Table();
        m_table->AddRef();
    }
    if (QvxLogState* log = new QvxLogState)
    {
        m_store.PutState(kQvxStateLog, log);
        // Drops the creating reference, which leaves the log to the store.
        log->Release();
    }
    if (QvxImageMaker* maker = new QvxImageMaker(false))
    {
        m_store.PutState(kQvxStateImageMaker, maker);
        maker->Release();
    }
    // No font-pack parameters by default: binding packs no glyphs unless a host asks.
    m_store.PutState(kQvxStateFontPackParams, nullptr);
}

QvxLoaderCore::~QvxLoaderCore()
{
    if (m_table)
        m_table->Release();
}

int32_t QvxLoaderCore::Release()
{
    // fetch_sub returns the count before the decrement, hence the extra - 1. The acquire-release
    // order lets the deleting thread see what other holders wrote before they let go.
    int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}
