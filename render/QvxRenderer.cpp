#include "render/QvxRenderer.h"

#include "render/VCachedDataHandle.h"

void QvxRenderer::DetachCachedData(VCachedDataHandle* handle)
{
    handle->m_previous = nullptr;
    handle->m_next = nullptr;
    handle->m_owner = nullptr;
}
