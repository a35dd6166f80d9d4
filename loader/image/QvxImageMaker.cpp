/*
 * Turns an image creation record into an image holder, reading the image from a file first when
 * the record asks for it. MakeImage obtains one reference to an image, from the caller's pointer
 * or from Qvx_LoadImageDefault. The keep setting, the renderer and the thread then decide what the
 * holder is built from: the image itself or an uploaded texture. Qvx_LoadImageDefault picks the
 * reader by the format code it is given and does not look at the file's bytes to choose one.
 */
#include "loader/image/QvxImageMaker.h"

#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/image/QvxTexture.h"
#include "loader/image/QvxTextureState.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxLogState.h"

namespace
{
// Detected-format codes of image files.
constexpr uint32_t kFormatJpeg = 10;
constexpr uint32_t kFormatPng = 11;
constexpr uint32_t kFormatTga = 13;
constexpr uint32_t kFormatDds = 14;

// Files are opened for reading through a buffer.
constexpr uint32_t kOpenReadBuffered = 0x21;
constexpr int kOpenMode = 0666;

// The log messages format the path with %s, which needs a valid pointer, so a null path becomes an
// empty string.
const char* PathOf(VFile* file)
{
    const char* path = file->GetPath();
    return path ? path : "";
}

QvxImageHolder* NewHolder(VMemoryHeap* heap, QvxImage* image, uint32_t width, uint32_t height, bool release)
{
    return new (heap) QvxImageHolder(image, width, height, release);
}
}

QvxImage* Qvx_LoadImageDefault(VFile* file, uint32_t format, uint32_t use, QvxLogState* log,
                               QvxJpegSystem* jpegSystem, QvxPNGState* pngState, VMemoryHeap* heap)
{
    if (!file)
        return nullptr;
    switch (format)
    {
    case kFormatJpeg:
        if (jpegSystem)
            return jpegSystem->ReadImage(file, heap);
        if (log)
            QvxLogState::LogMessage(log, "Unable to load JPEG at URL \"%s\" - libjpeg not included\n", PathOf(file));
        return nullptr;
    case kFormatPng:
        if (pngState)
            return pngState->ReadImage(file, heap);
        if (log)
            QvxLogState::LogMessage(log, "Unable to load PNG at URL \"%s\" - QvxPNGState not set\n", PathOf(file));
        return nullptr;
    case kFormatTga:
        return QvxImage::ReadTga(file, use == kQvxImageUseExporter ? Image_A8 : Image_None, heap);
    case kFormatDds:
        return QvxImage::ReadDds(file, heap);
    default:
        if (log)
            QvxLogState::LogMessage(log, "Default image loader failed to load '%s'", PathOf(file));
        return nullptr;
    }
}

QvxImageMaker::QvxImageMaker(bool keepImageData) : QvxState(kQvxStateImageMaker), m_keepImageData(keepImageData)
{
}

QvxImageInfo* QvxImageMaker::MakeImage(const QvxImageCreationRecord& record)
{
    VMemoryHeap* heap = record.heap ? record.heap : VMemory::GlobalHeap;

    QvxImage* image = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (record.kind == kQvxImageCreateFromImage && record.image)
    {
        image = record.image;
        // Takes a reference so that the single Release at the end fits both branches; an image
        // read from a file already arrives with one.
        image->AddRef();
        width = image->GetWidth();
        height = image->GetHeight();
    }
    else if (record.kind == kQvxImageCreateFromFile)
    {
        // Failures in this branch give null, unlike a given image that is missing, which still
        // gets an empty holder.
        if (!record.fileOpener || !record.file.path)
            return nullptr;
        VFile* file = record.fileOpener->OpenFile(record.file.path, kOpenReadBuffered, kOpenMode);
        if (!file)
            return nullptr;
        if (file->IsOpen())
            image = Qvx_LoadImageDefault(file, record.file.format, record.use, record.log, record.jpegSystem,
                                         record.pngState, heap);
        // The file object can exist without being open, so it is released whether or not anything
        // was read.
        file->Release();
        if (!image)
            return nullptr;
        // Each side is chosen on its own: a record of 64 x 0 with a 128 x 32 image gives a holder
        // of 64 x 32. The pixels are not resized.
        width = record.file.width ? record.file.width : image->GetWidth();
        height = record.file.height ? record.file.height : image->GetHeight();
    }
    else
    {
        // Any other kind, and a given image that is missing (its data could not be
        // decoded): a holder without an image, so the bitmap's id still resolves.
        return new (heap) QvxImageHolder(nullptr, false);
    }

    QvxImageInfo* result = nullptr;
    QvxTextureFactory* renderer = record.rendererState ? record.rendererState->GetTextureFactory() : nullptr;
    uint32_t renderFlags = record.rendererState ? record.rendererState->GetRenderFlags() : 0;
    // Keeping is tested before the missing renderer, so a maker that keeps image data works
    // without one. The renderer's own keep flag counts only when there is a texture factory.
    if (m_keepImageData || (renderer && (renderFlags & kQvxRenderKeepImages)))
    {
        result = NewHolder(heap, image, width, height, false);
    }
    else if (!renderer)
    {
        result = nullptr;
    }
    else if (record.onLoadingThread && !(renderFlags & kQvxRenderUploadOnLoadingThread))
    {
        result = NewHolder(heap, image, width, height, true);
    }
    else
    {
        QvxTexture* texture = renderer->CreateTexture();
        if (texture)
        {
            // The holder is made only after a successful upload; if that fails, the result stays
            // null and both references are still dropped.
            if (texture->Upload(image->Desc(), 1))
                result = new (heap) QvxImageHolder(texture, width, height);
            texture->Release();
        }
    }
    image->Release();
    return result;
}
