/*
 * Turns the loader's image descriptions into bitmap and region resources when a movie is bound.
 * Three makers share one interface: the caller passes an opaque data pointer, whose real type
 * depends on the maker, and gets a resource through a handle and true, or false with the handle
 * left alone. The file maker goes through the resource table, so one load creates the image while
 * others wait for its result. The other two build a new resource on each call, from a decoded
 * image or from a rectangle of a texture already bound. The two bitmap paths describe their image
 * in a creation record and leave the creation itself to the image maker of the bind configuration.
 */
#include "loader/image/QvxImageResourceMakers.h"

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageFileInfo.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImageRegionResource.h"
#include "loader/image/QvxTextureState.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxLogState.h"

namespace
{
// The format code that stands for the image format of the movie's exporter information.
constexpr uint32_t kFormatFromExporterInfo = 1;

// A null heap means the global one, so the placement new calls below have a heap to allocate from.
VMemoryHeap* HeapOr(VMemoryHeap* heap)
{
    return heap ? heap : VMemory::GlobalHeap;
}

// The members of the bind context that every image creation record carries.
void FillFromContext(QvxImageCreationRecord& record, QvxBindContext* context, QvxBindConfig* config)
{
    record.fileOpener = config ? config->GetFileOpener() : nullptr;
    record.rendererState = context->GetTextureState();
    record.log = context->GetLog();
    record.jpegSystem = context->GetJpegSystem();
    record.pngState = context->GetPngState();
    record.onLoadingThread = context->IsOnLoadingThread();
}

// Ends a successful MakeResource. The handle takes the resource before the creation reference is
// dropped; in the other order that release could be the last one and destroy it. Callers give up
// their reference here and must not release the resource again.
void StoreResource(QvxResourceHandle* out, QvxResource* resource)
{
    out->SetResource(resource);
    resource->Release();
}
}

// Gives back the reference that QvxImageRegionMaker::MakeResource stored; the texture is still
// null if no lookup succeeded.
QvxImageRegionRecord::~QvxImageRegionRecord()
{
    if (texture)
        texture->Release();
}

// --- QvxImageFileMaker --------------------------------------------------------------

QvxImageFileMaker& QvxImageFileMaker::Instance()
{
    // Built on the first call, and the language makes that initialisation happen once even when
    // threads race for it.
    static QvxImageFileMaker s_maker;
    return s_maker;
}

void QvxImageFileMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxImageFileInfo*>(data)->AddRef();
}

void QvxImageFileMaker::Release(void* data)
{
    if (data)
        static_cast<QvxImageFileInfo*>(data)->Release();
}

// The heap argument is ignored because the result may outlive the movie that asked for it. Without
// a resource table, or with an empty key, nothing is loaded and the call ends in the error path.
bool QvxImageFileMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    (void)heap;
    QvxImageFileInfo* info = static_cast<QvxImageFileInfo*>(data);
    if (!info || !out || !context)
        return false;
    QvxBindConfig* config = context->GetBindConfig();
    QvxLogState* log = context->GetLog();
    QvxResourceTable* table = context->GetResourceTable();

    // The file as this binding reads it: its full URL and its real format.
    VString url = context->MakeUrl(info->FileName().ToCStr());
    // A copy is changed, not the caller's record, which keeps its file name as written so that
    // another binding can resolve it against its own context.
    QvxImageFileInfo* file = new QvxImageFileInfo(*info);
    if (!file)
        return false;
    uint32_t format = info->Format();
    // With format code 1 and an exporter image format of 13, the format becomes 13; with no
    // exporter information, or an image format of 0, it stays 1.
    if (format == kFormatFromExporterInfo && info->ExporterInfo() && info->ExporterInfo()->imageFormat != 0)
        format = info->ExporterInfo()->imageFormat;
    file->SetFileName(url);
    file->SetFormat(format);

    QvxFileOpener* opener = config ? config->GetFileOpener() : nullptr;
    QvxImageMaker* imageMaker = config ? config->GetImageMaker() : nullptr;
    // Images read from files are shared by every movie that names them, so they live
    // in the cache's image heap, not in one movie's.
    VMemoryHeap* libraryHeap = HeapOr(table ? table->ImageHeap() : nullptr);
    QvxCacheKey key = QvxImageFileKey::Make(file, opener, imageMaker, libraryHeap);
    // The copy was needed for the key alone; the creation record below takes the URL and format
    // from the locals.
    file->Release();

    VString failure = VString("Failed to load image '", url.ToCStr(), "'");
    QvxResource* resource = nullptr;
    if (table && !key.IsEmpty())
    {
        QvxCacheLookup lookup;
        // A new slot makes this call responsible for the load: it must end in Resolve or Fail,
        // since other loads of the same key may be waiting on it.
        if (table->BeginLookup(key, &lookup) == QvxCacheLookup::kNewSlot)
        {
            QvxImageCreationRecord record;
            record.kind = kQvxImageCreateFromFile;
            record.use = info->GetUse();
            record.exportName = info->GetExportName().ToCStr();
            record.fileFlag = (info->GetFlags() & 1) != 0;
            record.file.path = url.ToCStr();
            record.file.format = format;
            record.file.width = info->GetWidth();
            record.file.height = info->GetHeight();
            FillFromContext(record, context, config);
            record.heap = libraryHeap;
            QvxImageInfo* imageInfo = imageMaker ? imageMaker->MakeImage(record) : nullptr;
            if (imageInfo)
            {
                // The resource gets the key it is shared under. The creation reference to the
                // image information is dropped right after, whether or not the allocation worked.
                resource = new (libraryHeap) QvxBitmapResource(imageInfo, key, info->GetUse());
                imageInfo->Release();
            }
            if (resource)
                lookup.Slot()->Resolve(resource);
            else
                lookup.Slot()->Fail(failure.ToCStr());
        }
        else
        {
            // Another load already owns the slot, so this one takes its outcome; on failure the
            // general message is passed along to ErrorText.
            resource = lookup.WaitForResource();
            if (!resource)
                failure = lookup.ErrorText(failure.ToCStr());
        }
    }

    if (!resource)
    {
        if (log)
            QvxLogState::LogError(log, "Error: %s\n", failure.ToCStr());
        return false;
    }
    StoreResource(out, resource);
    return true;
}

// --- QvxImageDataMaker --------------------------------------------------------------

QvxImageDataMaker& QvxImageDataMaker::Instance()
{
    static QvxImageDataMaker s_maker;
    return s_maker;
}

void QvxImageDataMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxImage*>(data)->AddRef();
}

void QvxImageDataMaker::Release(void* data)
{
    if (data)
        static_cast<QvxImage*>(data)->Release();
}

// Unlike the other makers, null data is accepted here and selects the empty creation kind.
bool QvxImageDataMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    if (!out || !context)
        return false;
    QvxBindConfig* config = context->GetBindConfig();
    QvxImageMaker* imageMaker = config ? config->GetImageMaker() : nullptr;
    if (!imageMaker)
        return false;
    QvxImageCreationRecord record;
    QvxImage* image = static_cast<QvxImage*>(data);
    // A bitmap whose data could not be decoded still gets its resource, with an empty
    // holder, as on the path that makes holders while loading.
    record.kind = image ? kQvxImageCreateFromImage : kQvxImageCreateEmpty;
    record.use = kQvxImageUseBitmap;
    record.image = image;
    FillFromContext(record, context, config);
    record.heap = heap;
    QvxImageInfo* imageInfo = imageMaker->MakeImage(record);
    if (!imageInfo)
        return false;
    // No key is passed, as this image never enters the resource table.
    QvxBitmapResource* resource = new (HeapOr(heap)) QvxBitmapResource(imageInfo, kQvxImageUseBitmap);
    // Released before the null check, so the failure path does not leak the image information.
    imageInfo->Release();
    if (!resource)
        return false;
    StoreResource(out, resource);
    return true;
}

// --- QvxImageRegionMaker ------------------------------------------------------------

QvxImageRegionMaker& QvxImageRegionMaker::Instance()
{
    static QvxImageRegionMaker s_maker;
    return s_maker;
}

void QvxImageRegionMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxImageRegionRecord*>(data)->AddRef();
}

void QvxImageRegionMaker::Release(void* data)
{
    if (data)
        static_cast<QvxImageRegionRecord*>(data)->Release();
}

bool QvxImageRegionMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    QvxImageRegionRecord* region = static_cast<QvxImageRegionRecord*>(data);
    if (!region || !out || !context)
        return false;
    // The texture is looked up once and kept in the record; later calls with the same record skip
    // the search.
    if (!region->texture)
    {
        QvxResource* found = context->FindMovieResource(region->textureId);
        if (!QvxBitmapResource::IsImageResource(found))
        {
            // A resource of another kind is refused, and the reference that came with the lookup
            // goes back.
            if (found)
                found->Release();
            return false;
        }
        // The cast relies on the kind check above. No AddRef is needed: the lookup's reference
        // passes to the record, whose destructor releases it.
        region->texture = static_cast<QvxBitmapResource*>(found);
    }
    // Without image information there is nothing to cut a region from; the texture stays in the
    // record all the same.
    QvxImageInfo* textureInfo = region->texture->GetImageInfo();
    if (!textureInfo)
        return false;
    // A texture shared by regions is not an ordinary bitmap to the renderer.
    if (textureInfo->GetKind() == kQvxImageInfoHolder)
        static_cast<QvxImageHolder*>(textureInfo)->SetUsage(0);

    QvxImageRect rect{region->left, region->top, region->right, region->bottom};
    QvxImageRegionResource* resource = new (HeapOr(heap)) QvxImageRegionResource(region->texture, 0, rect, heap);
    if (!resource)
        return false;
    // A region resource can exist without image information, so it is tested after construction
    // and released instead of being handed out.
    if (!resource->GetImageInfo())
    {
        resource->Release();
        return false;
    }
    StoreResource(out, resource);
    return true;
}
