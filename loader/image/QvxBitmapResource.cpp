/*
 * Ties a reference on the image info to the lifetime of its bitmap resource: both constructors
 * take one on a non-null info, and the destructor returns it.
 */
#include "loader/image/QvxBitmapResource.h"

#include "loader/image/QvxImageInfo.h"

QvxBitmapResource::QvxBitmapResource(QvxImageInfo* imageInfo, uint32_t use) : m_imageInfo(imageInfo), m_use(use)
{
    if (m_imageInfo)
        m_imageInfo->AddRef();
}

QvxBitmapResource::QvxBitmapResource(QvxImageInfo* imageInfo, const QvxCacheKey& key, uint32_t use)
    : m_imageInfo(imageInfo), m_key(key), m_use(use)
{
    if (m_imageInfo)
        m_imageInfo->AddRef();
}

QvxBitmapResource::~QvxBitmapResource()
{
    if (m_imageInfo)
        m_imageInfo->Release();
}
