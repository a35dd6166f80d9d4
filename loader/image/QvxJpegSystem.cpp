/*
 * Decodes and encodes JPEG data through one shared codec, with QvxImage holding the pixels.
 * ReadImage and WriteImage pass the codec to QvxImage, while the other reads drive a decoder
 * themselves: start the image, size an image from the decoder, read the rows into it, finish. A
 * failure at the rows releases the image and yields null.
 */
#include "loader/image/QvxJpegSystem.h"

#include "kernel/file/VFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"

QvxJpegSystem::QvxJpegSystem(QvxJpegCodec* codec) : QvxState(kQvxStateJpegSystem), m_codec(codec)
{
    if (m_codec)
        m_codec->AddRef();
}

QvxJpegSystem::~QvxJpegSystem()
{
    if (m_codec)
        m_codec->Release();
}

QvxJpegSystem* QvxJpegSystem::Create()
{
    QvxJpegCodec* codec = QvxJpegCodec::Create();
    if (!codec)
        return nullptr;
    QvxJpegSystem* system = new QvxJpegSystem(codec);
    // The constructor took its own reference, so dropping the creating one leaves the system as
    // holder.
    codec->Release();
    return system;
}

QvxJpegDecoder* QvxJpegSystem::CreateTablesDecoder(VFile* file)
{
    if (!m_codec)
        return nullptr;
    QvxJpegDecoder* decoder = m_codec->CreateHeaderDecoder(file);
    if (decoder && decoder->HasFailed())
    {
        // A failed decoder is deleted here, so callers need only test for null.
        delete decoder;
        return nullptr;
    }
    return decoder;
}

QvxImage* QvxJpegSystem::ReadImage(VFile* file, VMemoryHeap* heap)
{
    return QvxImage::ReadJpeg(file, m_codec, heap);
}

bool QvxJpegSystem::WriteImage(VFile* file, int quality, QvxImage* image)
{
    if (!image || !m_codec)
        return false;
    return image->WriteJpeg(file, quality, m_codec);
}

QvxImage* QvxJpegSystem::ReadImageFromFile(VFile* file, VMemoryHeap* heap)
{
    QvxJpegDecoder* decoder = CreateTablesDecoder(file);
    if (!decoder)
        return nullptr;
    QvxImage* image = ReadImageFromDecoder(decoder, heap);
    // ReadImageFromDecoder leaves its decoder alive, so it is deleted here even when no image came
    // back.
    delete decoder;
    return image;
}

QvxImage* QvxJpegSystem::ReadImageFromDecoder(QvxJpegDecoder* decoder, VMemoryHeap* heap)
{
    if (!decoder || decoder->HasFailed())
        return nullptr;
    decoder->StartImage();
    // Every row is written by the decoder, or the image is let go.
    QvxImage* image = QvxImage::CreateUncleared(Image_RGB, decoder->GetWidth(), decoder->GetHeight(), heap);
    if (image && !decoder->ReadScanlines(image->Row(0), image->GetPitch(), image->GetHeight()))
    {
        image->Release();
        image = nullptr;
    }
    // Also reached when the allocation or the rows failed, because the decoder outlives this call.
    decoder->FinishImage();
    return image;
}

QvxImage* QvxJpegSystem::ReadImageRGBA(VFile* file, VMemoryHeap* heap)
{
    QvxJpegDecoder* decoder = CreateTablesDecoder(file);
    if (!decoder)
        return nullptr;
    QvxImage* image = nullptr;
    if (decoder->StartImage(true))
    {
        // The library writes every row, alpha included, straight into the image, or the
        // image is let go.
        image = QvxImage::CreateUncleared(Image_RGBA, decoder->GetWidth(), decoder->GetHeight(), heap);
        if (image && !decoder->ReadScanlines(image->Row(0), image->GetPitch(), image->GetHeight()))
        {
            image->Release();
            image = nullptr;
        }
        // Runs only after a successful start; the decoder itself is deleted on either path.
        decoder->FinishImage();
    }
    delete decoder;
    return image;
}
