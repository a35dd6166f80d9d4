#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VHashSet.h"
#include "loader/resource/QvxResourceTable.h"

class QvxResource;

// The loader's cache of resources by key: the same movie file, external image or sound
// file, gradient image and bound movie definition are made once and shared by every load
// that asks for them, also by loads on several threads at once.
class QvxResourceCache : public VRefCounted
{
public:
    // `separateAccounting` is set when the loader was made with flag 0x10000000.
    explicit QvxResourceCache(bool separateAccounting);

    // The table; null only when it could not be made.
    QvxResourceTable* Table() const { return m_table; }
    bool SeparateAccounting() const { return m_separateAccounting; }

    // Number of resources in the held set (read under the table's lock).
    uint32_t HeldCount();

protected:
    ~QvxResourceCache() override;

private:
    friend class QvxResourceTable;

    QvxResourceTable* m_table = nullptr;
    // Resources kept alive as long as the cache (or until DropHeldResource), one
    // reference each. Guarded by the table's lock.
    VHashSet<QvxResource*> m_held;
    bool m_separateAccounting;
};
