/*
 * Removes a handle from its renderer or its neighbours; Release notifies the owner first, because
 * Detach clears the pointer needed for that.
 */
#include "render/VCachedDataHandle.h"

#include "render/QvxRenderer.h"

void VCachedDataHandle::Detach()
{
    if (m_owner)
        m_owner->DetachCachedData(this);
    else if (m_previous && m_next)
    {
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
    }
    m_previous = nullptr;
    m_next = nullptr;
    m_owner = nullptr;
}

void VCachedDataHandle::Release(uint32_t kind)
{
    if (m_owner)
        m_owner->ReleaseCachedData(this, kind);
    Detach();
}
