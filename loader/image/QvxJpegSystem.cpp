#include "loader/image/QvxJpegSystem.h"

#include "kernel/VFile.h"
#include "kernel/VScratchBuffer.h"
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
    delete decoder;
    return image;
}

QvxImage* QvxJpegSystem::ReadImageFromDecoder(QvxJpegDecoder* decoder, VMemoryHeap* heap)
{
    if (!decoder || decoder->HasFailed())
        return nullptr;
    decoder->StartImage();
    QvxImage* image = QvxImage::Create(Image_RGB, decoder->GetWidth(), decoder->GetHeight(), heap);
    if (image && !decoder->ReadScanlines(image->Row(0), image->GetPitch(), image->GetHeight()))
    {
        image->Release();
        image = nullptr;
    }
    decoder->FinishImage();
    return image;
}

QvxImage* QvxJpegSystem::ReadImageRGBA(VFile* file, VMemoryHeap* heap)
{
    QvxJpegDecoder* decoder = CreateTablesDecoder(file);
    if (!decoder)
        return nullptr;
    QvxImage* image = nullptr;
    VScratchBuffer<uint8_t> row;
    if (decoder->StartImage())
    {
        // Every pixel of every row is written below, or the image is let go.
        image = QvxImage::CreateUncleared(Image_RGBA, decoder->GetWidth(), decoder->GetHeight(), heap);
        if (image && !row.Reserve(image->GetWidth() * 3))
        {
            image->Release();
            image = nullptr;
        }
        for (uint32_t y = 0; image && y < image->GetHeight(); ++y)
        {
            if (!decoder->ReadScanline(row.Data()))
            {
                image->Release();
                image = nullptr;
                break;
            }
            uint8_t* out = image->Row(y);
            const uint8_t* in = row.Data();
            for (uint32_t x = 0; x < image->GetWidth(); ++x, out += 4, in += 3)
            {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
        decoder->FinishImage();
    }
    delete decoder;
    return image;
}
