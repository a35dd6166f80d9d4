/*
 * Gives a gradient fill its image resource when the fill is bound. MakeResource reads the bind
 * settings and either makes a resource without pixels or calls MakeImageResource, which renders
 * the gradient and, given a table, shares the result through the cache. A CallFactory on the stack
 * wraps the rendered image for that one call. References are counted by hand: code that makes an
 * image or resource drops its own reference once the object is handed on.
 */
#include "render/fill/QvxGradientMaker.h"

#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxResourceTable.h"
#include "render/fill/QvxGradientDef.h"

namespace
{
// Turns one rendered image into its resource for the creator of one call.
class CallFactory : public QvxGradientImageFactory
{
public:
    // Keeps plain pointers and takes no references, so the three objects must outlive the factory.
    CallFactory(QvxImageMaker* maker, QvxTextureState* renderer, QvxLogState* log)
        : m_maker(maker), m_renderer(renderer), m_log(log)
    {
    }
    QvxResource* MakeGradientImageResource(QvxImage* image, const QvxCacheKey& key, VMemoryHeap* heap,
                                           bool threaded) override
    {
        QvxImageInfo* info = nullptr;
        if (m_maker)
        {
            QvxImageCreationRecord record;
            record.kind = kQvxImageCreateFromImage;
            record.use = kQvxImageUseGradient;
            record.image = image;
            record.rendererState = m_renderer;
            record.log = m_log;
            record.heap = heap;
            record.onLoadingThread = threaded;
            info = m_maker->MakeImage(record);
        }
        // info is still null here without a maker or when the maker makes nothing; the resource is
        // made all the same, so a missing image alone does not give a null result.
        QvxBitmapResource* resource = new (heap ? heap : VMemory::GlobalHeap)
            QvxBitmapResource(info, key, kQvxImageUseGradient);
        if (info)
            info->Release();
        return resource;
    }

private:
    QvxImageMaker* m_maker;
    QvxTextureState* m_renderer;
    QvxLogState* m_log;
};
}

// The static is built on the first call, and C++ makes that initialisation thread-safe.
QvxGradientMaker& QvxGradientMaker::Instance()
{
    static QvxGradientMaker s_maker;
    return s_maker;
}

// data must point to a QvxGradientDef, as the cast cannot check it; null is ignored.
void QvxGradientMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxGradientDef*>(data)->AddRef();
}

void QvxGradientMaker::Release(void* data)
{
    if (data)
        static_cast<QvxGradientDef*>(data)->Release();
}

QvxResource* QvxGradientMaker::MakeImageResource(QvxGradientDef* gradient, QvxResourceTable* table,
                                                 const QvxGradientParams* params, QvxImageMaker* imageMaker,
                                                 QvxTextureState* rendererState, QvxLogState* log, bool threaded)
{
    if (!gradient)
        return nullptr;
    CallFactory factory(imageMaker, rendererState, log);
    if (!table)
    {
        // No cache to share through: an image of this gradient alone.
        QvxImage* image = Qvx_RenderGradientImage(*gradient, params, nullptr);
        if (!image)
            return nullptr;
        // The key is empty because no table holds this resource.
        QvxResource* resource = factory.MakeGradientImageResource(image, QvxCacheKey(), nullptr, threaded);
        image->Release();
        return resource;
    }
    QvxCacheKey key = Qvx_MakeGradientKey(gradient);
    QvxCacheLookup lookup;
    // Only the caller given the new slot renders; the others get the resource that slot yields,
    // waiting if needed.
    if (table->BeginLookup(key, &lookup) != QvxCacheLookup::kNewSlot)
        return lookup.WaitForResource();
    VMemoryHeap* heap = table->ImageHeap();
    QvxImage* image = Qvx_RenderGradientImage(*gradient, params, heap);
    QvxResource* resource = image ? factory.MakeGradientImageResource(image, key, heap, threaded) : nullptr;
    if (image)
        image->Release();
    // Waiting callers depend on the slot, so a failure is recorded there before null is returned.
    if (!resource)
    {
        if (lookup.Slot())
            lookup.Slot()->Fail("Failed to create gradient");
        return nullptr;
    }
    if (lookup.Slot())
        lookup.Slot()->Resolve(resource);
    return resource;
}

bool QvxGradientMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    (void)heap; // the image lives in the resource cache's heap
    QvxGradientDef* gradient = static_cast<QvxGradientDef*>(data);
    if (!gradient || !out || !context)
        return false;
    QvxBindConfig* config = context->GetBindConfig();
    // The state is cast only after its id matches. With no config or a different state, params is
    // null and the side is chosen adaptively.
    QvxState* paramsState = config ? config->GetGradientParams() : nullptr;
    const QvxGradientParams* params = paramsState && paramsState->GetStateId() == kQvxStateGradientParams
                                          ? static_cast<const QvxGradientParams*>(paramsState)
                                          : nullptr;
    if (params && !params->MakesImages())
    {
        // The fill keeps a gradient resource; only the pixels nobody asked for are left out.
        QvxResourceTable* table = context->GetResourceTable();
        VMemoryHeap* imageHeap = table ? table->ImageHeap() : nullptr;
        // This path skips the cache, so each call makes a separate resource with a null image
        // info.
        QvxResource* bare =
            new (imageHeap ? imageHeap : VMemory::GlobalHeap) QvxBitmapResource(nullptr, kQvxImageUseGradient);
        if (!bare)
            return false;
        out->SetResource(bare);
        bare->Release();
        return true;
    }
    QvxResource* resource =
        MakeImageResource(gradient, context->GetResourceTable(), params, config ? config->GetImageMaker() : nullptr,
                          context->GetTextureState(), context->GetLog(), context->IsOnLoadingThread());
    if (!resource)
        return false;
    // The handle gets the resource before this call's own reference is dropped.
    out->SetResource(resource);
    resource->Release();
    return true;
}
