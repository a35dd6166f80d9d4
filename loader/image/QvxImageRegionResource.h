#pragma once

#include <cstdint>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxTexture.h"

class VMemoryHeap;

// A bitmap that lies in a rectangle of a shared (packed) texture. Its image info is a
// sub-image of the texture's, so it draws with the texture's renderer texture.
class QvxImageRegionResource : public QvxBitmapResource
{
public:
    // The sub-image is made through the texture resource's image info in `heap`; the use
    // is the texture resource's. Without a texture image info, or when the sub-image
    // cannot be made, the region has no image info.
    QvxImageRegionResource(QvxBitmapResource* texture, uint32_t textureId, const QvxImageRect& rect,
                           VMemoryHeap* heap);

    uint32_t GetTextureId() const override { return m_textureId; }
    const QvxImageRect& GetRegion() const { return m_rect; }

protected:
    ~QvxImageRegionResource() override = default;

private:
    QvxImageRect m_rect;
    uint32_t m_textureId;
};
