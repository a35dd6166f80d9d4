/*
 * Gathers the bitmaps of one movie, lays them out on shared texture pages and swaps each placed
 * bitmap in the binding for a region of its page. MapId notes binding indices, CollectImage uses
 * them to admit bitmaps, and PackAll builds the pages, so the calls must come in that order, with
 * SetTarget before PackAll. m_collected and the image packer's list grow in step: a placement's
 * image number indexes both. Once PackAll has run with a target, m_packed turns further collecting
 * and packing into no-ops.
 */
#include "loader/image/QvxAtlasPacker.h"

#include <cstdio>
#include <cstring>

#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageRegionResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxTextureState.h"

namespace
{
// The image that goes into the texture for a bitmap: the substitution image of its export
// name when the finder has one of the same size, else the embedded one. A reference for
// the caller.
QvxImage* ChooseImage(QvxImage* embedded, const char* exportName, QvxSubstitutionFinder* finder)
{
    if (finder && exportName)
    {
        QvxImage* substitute = finder->FindImage(exportName);
        if (!substitute)
        {
            std::fprintf(stderr, "\nWarning: Can't find substitution image for '%s'.\n ", exportName);
        }
        else if (substitute->GetWidth() != embedded->GetWidth() || substitute->GetHeight() != embedded->GetHeight())
        {
            // The embedded image wins on a size mismatch, so the reference that FindImage handed
            // over has to be given back here.
            std::fprintf(stderr,
                         "\nWarning: Substitution image for '%s' has different resolution.\n Embedded image will be "
                         "used.\n",
                         exportName);
            substitute->Release();
        }
        else
        {
            return substitute;
        }
    }
    // The extra reference makes both outcomes alike: the caller releases the result whether it is
    // the substitute or the embedded image.
    embedded->AddRef();
    return embedded;
}
}

QvxAtlasPacker::QvxAtlasPacker(const QvxPackingParams& params, uint32_t* idCounter, QvxImageMaker* imageMaker,
                               const QvxImageCreationRecord& record)
    : m_params(params), m_idCounter(idCounter), m_imageMaker(imageMaker), m_record(record)
{
    if (m_imageMaker)
        m_imageMaker->AddRef();
}

QvxAtlasPacker::~QvxAtlasPacker()
{
    if (m_imageMaker)
        m_imageMaker->Release();
}

VMemoryHeap* QvxAtlasPacker::Heap() const
{
    return m_record.heap ? m_record.heap : VMemory::GlobalHeap;
}

void QvxAtlasPacker::SetTarget(QvxResourceBinding* binding)
{
    m_target = binding;
}

void QvxAtlasPacker::MapId(uint32_t bindIndex, QvxResource* resource)
{
    if (resource)
        m_recordMap.Set(resource, bindIndex);
}

void QvxAtlasPacker::CollectImage(QvxResource* resource, const char* exportName)
{
    if (!resource || m_packed)
        return;
    // The marker counts anywhere in the name, and case matters: "hero-nopack" and "a-nopack-b"
    // both stay out.
    if (exportName && std::strstr(exportName, "-nopack"))
        return;
    const uint32_t* bindIndex = m_recordMap.Find(resource);
    // The mask drops the low byte, which holds the bitmap's use, so the use does not matter here.
    // The cast below relies on this check.
    if (!bindIndex || (resource->TypeCode() & 0xFF00) != kQvxResourceImage)
        return;
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
    if (!info || info->GetKind() != kQvxImageInfoHolder || !info->GetImage())
        return;

    QvxImage* image = ChooseImage(info->GetImage(), exportName, m_params.finder);
    // The index is copied out first because Remove drops the map entry that bindIndex points into.
    uint32_t index = *bindIndex;
    // A bitmap offered twice is packed once.
    m_recordMap.Remove(resource);
    // If the image packer refuses the image, its index is taken back; otherwise later placements
    // would be filed under the wrong binding index.
    if (m_collected.PushBack(index) && !m_images.AddImage(image))
        m_collected.PopBack();
    image->Release();
}

uint32_t QvxAtlasPacker::EffectiveSizeRule() const
{
    // A renderer state overrides the parameters entirely: even when they ask for exact sizes, a
    // state without the flag yields powers of two.
    if (m_record.rendererState)
        return (m_record.rendererState->GetRenderFlags() & kQvxRenderExactTextureSizes) ? kQvxTextureSizeExact
                                                                                         : kQvxTextureSizePowerOfTwo;
    return m_params.sizeRule;
}

void QvxAtlasPacker::PackAll()
{
    if (!m_target || m_packed)
        return;
    // Set before the empty check, so a run with nothing collected also closes the packer. A call
    // without a target returns earlier and can be repeated.
    m_packed = true;
    if (m_images.GetImageCount() == 0)
        return;
    // Pages laid out before memory ran out are still filed.
    m_images.Layout(m_params.textureWidth, m_params.textureHeight, EffectiveSizeRule());

    for (uint32_t p = 0; p < m_images.GetPageCount(); ++p)
    {
        const QvxImagePacker::Page& page = m_images.GetPage(p);
        QvxImage* texture = m_images.BuildTexture(p, m_record.heap);
        if (!texture)
            continue;
        // Counted through the pointer, so the binding's next generated id moves on too. The id is
        // spent even if the steps below fail for this page.
        uint32_t textureId = m_idCounter ? (*m_idCounter)++ : 0;

        // Each page starts from a fresh copy of the template, leaving m_record unchanged for the
        // next one.
        QvxImageCreationRecord record = m_record;
        record.kind = kQvxImageCreateFromImage;
        record.image = texture;
        QvxImageInfo* info = m_imageMaker ? m_imageMaker->MakeImage(record) : nullptr;
        texture->Release();
        if (!info)
            continue;
        QvxBitmapResource* textureResource = new (Heap()) QvxBitmapResource(info, kQvxImageUseBitmap);
        info->Release();
        if (!textureResource)
            continue;

        for (uint32_t k = 0; k < page.count; ++k)
        {
            const QvxImagePacker::Placement& placement = m_images.GetPlacement(page.first + k);
            const QvxImage* image = m_images.GetImage(placement.image);
            // The right and bottom edges are exclusive: a 64 x 32 image placed at (10, 20) gets
            // the rectangle 10, 20, 74, 52.
            QvxImageRect rect{int32_t(placement.x), int32_t(placement.y), int32_t(placement.x + image->GetWidth()),
                              int32_t(placement.y + image->GetHeight())};
            QvxImageRegionResource* region =
                new (Heap()) QvxImageRegionResource(textureResource, textureId, rect, m_record.heap);
            if (!region)
                continue;
            // A region without image info is not filed, so this code leaves the binding's entry
            // for that bitmap as it was.
            if (!region->GetImageInfo())
            {
                region->Release();
                continue;
            }
            m_target->SetResourceData(m_collected[placement.image], region, m_target);
            region->Release();
        }
        // The regions keep the texture's image info; the binding files only the regions.
        textureResource->Release();
    }
}
