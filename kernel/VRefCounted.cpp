#include "kernel/VRefCounted.h"

int32_t VRefCounted::Release()
{
    // acq_rel: the destroying thread must see every write made by the threads that
    // dropped their references before it.
    int32_t before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1)
        delete this;
    return before - 1;
}

int32_t VRefCountedPlain::Release()
{
    int32_t before = m_refCount--;
    if (before == 1)
        delete this;
    return before - 1;
}
