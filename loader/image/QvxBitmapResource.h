#pragma once

#include <cstdint>

#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxResource.h"

// An image of a movie as a resource: it puts the image info into the movie's resource
// table and, for images read from files, into the loader's resource cache under the
// file's key.
class QvxBitmapResource : public QvxResource
{
public:
    // Each holds a reference to the image info (which may be null).
    QvxBitmapResource(QvxImageInfo* imageInfo, uint32_t use);
    QvxBitmapResource(QvxImageInfo* imageInfo, const QvxCacheKey& key, uint32_t use);

    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return uint16_t(kQvxResourceImage | (m_use & 0xFF)); }

    // The id of the packed texture that holds the image; 0 when it is not packed.
    virtual uint32_t GetTextureId() const { return 0; }
    uint32_t GetUse() const { return m_use; }
    // The image info (no reference added), or null.
    QvxImageInfo* GetImageInfo() const { return m_imageInfo; }

    // Whether a resource is an image resource (type code 0x1nn).
    static bool IsImageResource(const QvxResource* resource)
    {
        return resource && (resource->TypeCode() & 0xFF00) == kQvxResourceImage;
    }

protected:
    ~QvxBitmapResource() override;

    QvxImageInfo* m_imageInfo;
    QvxCacheKey m_key;
    uint32_t m_use;
};
