/*
 * Turns the untyped data of a sound definition into a resource in a handle. The embedded maker
 * wraps a buffer already in memory, while the external maker resolves a file name and goes through
 * the cached load. Both are stateless single instances, and the data pointer must be of the type
 * that the chosen maker casts to.
 */
#include "loader/sound/QvxSoundResourceMakers.h"

#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"

namespace
{
// The location kind under which a URL builder sees the sound files of a movie.
constexpr uint32_t kSoundFileLocation = 7;
}

// --- QvxEmbeddedSoundMaker ------------------------------------------------------------

QvxEmbeddedSoundMaker& QvxEmbeddedSoundMaker::Instance()
{
    static QvxEmbeddedSoundMaker s_maker;
    return s_maker;
}

void QvxEmbeddedSoundMaker::AddRef(void* data)
{
    // The cast from void* adjusts nothing, so the pointer must have been stored as a
    // QvxSoundBuffer*, not as a pointer to one of its bases.
    if (data)
        static_cast<QvxSoundBuffer*>(data)->AddRef();
}

void QvxEmbeddedSoundMaker::Release(void* data)
{
    if (data)
        static_cast<QvxSoundBuffer*>(data)->Release();
}

bool QvxEmbeddedSoundMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    (void)context;
    (void)heap;
    if (!out)
        return false;
    // A handle that already has a resource counts as success and keeps it, so a repeated call
    // makes no second sample.
    if (out->GetResource())
        return true;
    auto buffer = static_cast<QvxSoundBuffer*>(data);
    if (!buffer)
        return false;
    QvxSoundSample* sample = new QvxSoundSample(buffer);
    if (!sample)
        return false;
    QvxSoundResource* resource = new QvxSoundResource(sample, QvxCacheKey());
    // The resource took its own reference in its constructor, so this leaves it as the sample's
    // holder, or frees the sample when no resource was made.
    sample->Release();
    if (!resource)
        return false;
    out->SetResource(resource);
    resource->Release();
    return true;
}

// --- QvxExternalSoundMaker ------------------------------------------------------------

QvxExternalSoundMaker& QvxExternalSoundMaker::Instance()
{
    static QvxExternalSoundMaker s_maker;
    return s_maker;
}

void QvxExternalSoundMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxExternalSoundInfo*>(data)->AddRef();
}

void QvxExternalSoundMaker::Release(void* data)
{
    if (data)
        static_cast<QvxExternalSoundInfo*>(data)->Release();
}

bool QvxExternalSoundMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    (void)heap;
    auto info = static_cast<QvxExternalSoundInfo*>(data);
    if (!info || !out || !context)
        return false;
    // The record keeps the name as the tag gave it; the key holds the resolved path.
    QvxExternalSoundInfo* file = new QvxExternalSoundInfo(*info);
    if (!file)
        return false;
    VString path = context->MakeUrlOfKind(info->FileName().ToCStr(), kSoundFileLocation);
    file->SetFileName(path.ToCStr());
    QvxBindConfig* config = context->GetBindConfig();
    QvxResource* resource = nullptr;
    // Without a bind config the opener is null, and a load that has to open the file itself then
    // fails.
    const bool made = Qvx_LoadExternalSound(file, config ? config->GetFileOpener() : nullptr,
                                            context->GetResourceTable(), context->GetLog(), &resource);
    // The copy serves this load only, so it is released before the result is checked, on success
    // and failure alike.
    file->Release();
    if (!made)
        return false;
    out->SetResource(resource);
    // The load handed over one reference; it is given up only after the handle has the resource.
    resource->Release();
    return true;
}
