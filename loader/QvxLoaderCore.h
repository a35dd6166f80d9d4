#pragma once

#include <atomic>
#include <cstdint>

#include "loader/QvxStateSet.h"

class QvxResourceCache;
class QvxResourceTable;

// The working part of a loader: its store of states, the table of the resource cache in
// which loaded movies and bound definitions are shared, and the loads in progress. Movie
// definitions and load tasks hold it, so it may outlive the loader that made it.
class QvxLoaderCore : public QvxStateSet
{
public:
    // Holds a reference on the cache's table; puts the default states into its store.
    QvxLoaderCore(QvxResourceCache* cache, bool separateAccounting);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; 0 means the core has been destroyed.
    int32_t Release();

    QvxStateSet* StateStore() override { return &m_store; }
    // The cache's table; null when the cache could not make one.
    QvxResourceTable* Table() const { return m_table; }
    bool SeparateAccounting() const { return m_separateAccounting; }

protected:
    ~QvxLoaderCore() override;

private:
    std::atomic<int32_t> m_refCount{1};
    QvxStateStore m_store;
    QvxResourceTable* m_table = nullptr;
    bool m_separateAccounting;
};
