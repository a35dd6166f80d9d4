/*
 * Weak references go through a proxy counted apart from its target: the target's destructor clears
 * the proxy's pointer, after which Resolve yields null and drops the holder's reference.
 */
#include "kernel/VWeakRef.h"

#include <new>

void VWeakRefProxy::Release()
{
    if (--m_refCount == 0)
        VMemory::Free(this);
}

bool VWeakRefProxy::Resolve(VWeakRefProxy** holder, VWeakRefTarget** out)
{
    VWeakRefProxy* proxy = *holder;
    if (!proxy)
    {
        *out = nullptr;
        return false;
    }
    if (VWeakRefTarget* object = proxy->m_object)
    {
        object->AddRef();
        *out = object;
        return true;
    }
    *holder = nullptr;
    proxy->Release();
    *out = nullptr;
    return false;
}

// Returns an added reference that the caller must release, or null when allocation fails.
VWeakRefProxy* VWeakRefTarget::GetWeakProxy()
{
    if (!m_proxy)
    {
        void* block = VAllocFromOwnerHeap(sizeof(VWeakRefProxy), this);
        if (!block)
            return nullptr;
        m_proxy = new (block) VWeakRefProxy(this);
    }
    m_proxy->AddRef();
    return m_proxy;
}

VWeakRefTarget::~VWeakRefTarget()
{
    if (m_proxy)
    {
        m_proxy->m_object = nullptr;
        m_proxy->Release();
    }
}
