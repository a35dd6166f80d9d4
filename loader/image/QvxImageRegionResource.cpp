/*
 * Builds a bitmap resource on a part of a shared texture by asking the texture's image info for a
 * sub-image; of the texture resource itself only the id is stored.
 */
#include "loader/image/QvxImageRegionResource.h"

#include "loader/image/QvxImageInfo.h"

QvxImageRegionResource::QvxImageRegionResource(QvxBitmapResource* texture, uint32_t textureId,
                                               const QvxImageRect& rect, VMemoryHeap* heap)
    : QvxBitmapResource(nullptr, texture ? texture->GetUse() : kQvxImageUseBitmap), m_rect(rect),
      m_textureId(textureId)
{
    QvxImageInfo* textureInfo = texture ? texture->GetImageInfo() : nullptr;
    // The sub-image comes with its one reference, which the resource keeps.
    if (textureInfo)
        m_imageInfo = textureInfo->CreateSubImage(rect, heap);
}
