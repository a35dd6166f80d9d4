// Fuzzes the four image decoders (TGA, DDS, PNG, JPEG with its tables decoder and the
// stream that begins with an end marker) on the same bytes. A decoded image must be
// consistent with its own description; small ones are written back as TGA, PNG and JPEG,
// TGA read again must give the same image, and the resamplers run over them.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageResample.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/image/QvxJpegSystem.h"
#include "platform/VPlatformMemory.h"

namespace
{
// Bytes in memory as a file: the fuzz input (read-only) or a growing output.
class BytesFile : public VFile
{
public:
    // Borrows the bytes, which must outlive the file; m_owned stays null and writes are refused.
    BytesFile(const uint8_t* data, size_t size) : m_data(data), m_size(int64_t(size)) {}
    // An empty file for writing.
    BytesFile() : m_writable(true) {}
    ~BytesFile() override { VMemory::Free(m_owned); }

    const char* GetPath() override { return "input"; }
    bool IsOpen() override { return true; }
    bool CanWrite() override { return m_writable; }
    int64_t GetPosition64() override { return m_position; }
    int64_t GetSize64() override { return m_size; }
    int32_t GetLastError() override { return 0; }
    // Writes at the current position, growing the buffer when needed. The size rises only when the
    // write passes the old end, so seeking back to overwrite earlier bytes does not truncate the
    // file. A refused write or failed allocation returns -1 and leaves position and size as they
    // were.
    int32_t WriteBytes(const void* bytes, int32_t count) override
    {
        if (!m_writable || count < 0)
            return -1;
        int64_t end = m_position + count;
        if (end > m_capacity)
        {
            // Doubling keeps reallocations rare across many small writes; a first write of 18
            // bytes reserves 292.
            int64_t capacity = end * 2 + 256;
            void* grown = m_owned ? VMemory::GlobalHeap->Realloc(m_owned, size_t(capacity))
                                  : VMemory::Alloc(size_t(capacity));
            if (!grown)
                return -1;
            m_owned = static_cast<uint8_t*>(grown);
            // Reads go through m_data, so it has to follow the buffer when reallocation moves it.
            m_data = m_owned;
            m_capacity = capacity;
        }
        std::memcpy(m_owned + m_position, bytes, size_t(count));
        m_position = end;
        if (end > m_size)
            m_size = end;
        return count;
    }
    int32_t ReadBytes(void* buffer, int32_t count) override
    {
        if (count < 0)
            return -1;
        // Negative when the position was set past the end, which reads as 0 bytes. With 2 bytes
        // left, a request for 4 returns 2.
        int64_t left = m_size - m_position;
        int32_t n = left <= 0 ? 0 : left < count ? int32_t(left) : count;
        if (n > 0)
            std::memcpy(buffer, m_data + m_position, size_t(n));
        m_position += n;
        return n;
    }
    int64_t Skip(int64_t count) override
    {
        int64_t before = m_position;
        return SetPosition64(count, kFileOriginCurrent) < 0 ? -1 : m_position - before;
    }
    int64_t GetRemaining() override { return m_position < m_size ? m_size - m_position : 0; }
    bool FlushBuffers() override { return true; }
    int64_t SetPosition64(int64_t offset, int origin) override
    {
        int64_t base = origin == kFileOriginStart ? 0 : origin == kFileOriginCurrent ? m_position : m_size;
        // Refuses a target before the start without forming the sum: from base 10, -10 reaches 0
        // and -11 fails. A target past the end is accepted.
        if (offset < -base)
            return -1;
        m_position = base + offset;
        return m_position;
    }
    bool Resize(int64_t) override { return false; }
    VFileCloseResult CloseFile() override { return VFileCloseResult::Closed; }

private:
    // Points at the borrowed input or at m_owned; only m_owned is ever freed.
    const uint8_t* m_data = nullptr;
    uint8_t* m_owned = nullptr;
    int64_t m_size = 0;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    bool m_writable = false;
};

// Used both to decode the inputs and to supply the codec for WriteJpeg.
QvxJpegSystem* g_jpeg = nullptr;

// What every decoded image must satisfy.
void CheckImage(QvxImage* image)
{
    const QvxImageDesc& d = image->Desc();
    FuzzCheck(d.pixels != nullptr && d.dataSize > 0 && d.dataSize <= kQvxMaxImageDataSize);
    // With Image_None, only the pixel pointer and data size are checked.
    if (d.format != Image_None)
    {
        FuzzCheck(d.width > 0 && d.height > 0);
        FuzzCheck(d.mipLevels >= 1);
        QvxMipLevel level;
        for (uint32_t n = 0; n < d.mipLevels; ++n)
        {
            FuzzCheck(d.MipLevel(n, &level));
            FuzzCheck(level.pixels + level.size <= d.pixels + d.dataSize);
        }
        // The index one past the last level must be refused: with 3 levels, 0 to 2 succeed and 3
        // fails.
        FuzzCheck(!d.MipLevel(d.mipLevels, &level));
    }
    image->ComputeHash();
    FuzzCheck(image->Equals(*image));
}

// Writers and resamplers on small decoded images.
void Exercise(QvxImage* image)
{
    const uint32_t format = image->GetFormat();
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass as
    // small. Larger images and those with several mip levels skip the conversions below as well.
    if (image->GetWidth() * uint64_t(image->GetHeight()) > 4096 || image->GetMipLevels() != 1)
        return;
    if (format == Image_RGB || format == Image_RGBA || format == Image_A8)
    {
        BytesFile* out = new BytesFile();
        FuzzCheck(image->WriteTga(out));
        // Writing leaves the position at the end, so the file is rewound before it is read.
        out->SetPosition64(0, kFileOriginStart);
        QvxImage* back = QvxImage::ReadTga(out, format);
        // The pixels come back; padding, pitch and extra data of the source do not.
        FuzzCheck(back && back->GetWidth() == image->GetWidth() && back->GetHeight() == image->GetHeight());
        const size_t rowBytes = size_t(image->GetWidth()) * QvxImage::BytesPerPixel(format);
        for (uint32_t y = 0; y < image->GetHeight(); ++y)
            FuzzCheck(std::memcmp(back->Row(y), image->Row(y), rowBytes) == 0);
        back->Release();
        out->Release();

        out = new BytesFile();
        FuzzCheck(image->WritePng(out));
        out->SetPosition64(0, kFileOriginStart);
        back = QvxImage::ReadPng(out);
        // The PNG only has to be readable again; its pixels are not compared.
        FuzzCheck(back != nullptr);
        back->Release();
        out->Release();

        out = new BytesFile();
        FuzzCheck(image->WriteJpeg(out, 50, g_jpeg->GetCodec()));
        out->Release();

        const int kind = format == Image_RGB ? kResampleRGB : (format == Image_RGBA ? kResampleRGBA : kResampleA8);
        const int32_t w = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
        // Height always grows, while width shrinks from 3 pixels up and never reaches 0: 64 x 64
        // becomes 33 x 67, and a width of 1 stays 1.
        const int32_t dw = w / 2 + 1, dh = h + 3;
        QvxImage* scaled = QvxImage::Create(format, uint32_t(dw), uint32_t(dh));
        FuzzCheck(scaled != nullptr);
        const int32_t pitch = int32_t(scaled->GetPitch());
        FuzzCheck(Qvx_ResizeImageNearest(scaled->GetPixels(), dw, dh, pitch, image->GetPixels(), w, h,
                                     int32_t(image->GetPitch()), kind));
        FuzzCheck(Qvx_ResizeImageBilinear(scaled->GetPixels(), dw, dh, pitch, image->GetPixels(), w, h,
                                      int32_t(image->GetPitch()), kind));
        QvxResampleKernel kernel;
        // The support is one of 0, 0.75, 1.5, 2.25 and 3; a width of 7 gives 1.5.
        FuzzCheck(kernel.SetSupport(float(w % 5) * 0.75f));
        // Fills the weights from the image's own bytes, repeating them when there are too few.
        // Byte 0 gives -4096 and 255 gives 12224, both within int16_t. CheckImage has already
        // ruled out a data size of 0, which the modulo needs.
        for (uint32_t i = 0; i < kernel.GetTaps() * 256; ++i)
            kernel.Weights()[i] = int16_t(image->GetPixels()[i % image->GetDataSize()] * 64 - 4096);
        kernel.NormalizeWeights();
        FuzzCheck(Qvx_ResizeImageFiltered(scaled->GetPixels(), dw, dh, pitch, image->GetPixels(), w, h,
                                      int32_t(image->GetPitch()), kernel, kind));
        scaled->Release();
    }
    // A conversion may be refused, so a null result is not a failure.
    for (uint32_t to : {Image_RGB, Image_RGBA, Image_A8})
        if (QvxImage* converted = image->ConvertTo(to))
            converted->Release();
}

// Takes over the reader's reference and releases it. Null is the ordinary result for bytes a
// decoder rejects. CheckImage goes first because Exercise relies on the sizes it verifies.
void Take(QvxImage* image)
{
    if (!image)
        return;
    CheckImage(image);
    Exercise(image);
    image->Release();
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_jpeg = QvxJpegSystem::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the format a TGA reader is asked for.
    static const uint32_t kRequests[] = {0, Image_RGBA, Image_RGB, Image_A8, Image_Indexed};
    {
        BytesFile* file = new BytesFile(data, size);
        // The choosing byte stays part of the file, so the reader sees it too; a first byte of 7
        // asks for Image_RGB. The size test keeps an empty input from being indexed.
        Take(QvxImage::ReadTga(file, kRequests[size ? data[0] % 5 : 0]));
        file->Release();
    }
    {
        // Each decoder gets its own file so that it starts at position 0, wherever the one before
        // stopped.
        BytesFile* file = new BytesFile(data, size);
        Take(QvxImage::ReadDds(file));
        file->Release();
    }
    {
        BytesFile* file = new BytesFile(data, size);
        Take(QvxImage::ReadPng(file));
        file->Release();
    }
    {
        BytesFile* file = new BytesFile(data, size);
        Take(g_jpeg->ReadImage(file, nullptr));
        file->Release();
    }
    {
        BytesFile* file = new BytesFile(data, size);
        Take(g_jpeg->ReadImageRGBA(file, nullptr));
        file->Release();
    }
    {
        // A tables decoder serving the rest of the bytes twice, as DefineBits tags do.
        BytesFile* file = new BytesFile(data, size);
        if (QvxJpegDecoder* tables = g_jpeg->CreateTablesDecoder(file))
        {
            for (int i = 0; i < 2; ++i)
            {
                tables->DiscardInput();
                Take(g_jpeg->ReadImageFromDecoder(tables, nullptr));
            }
            // The decoder was created over the file, so it is destroyed before the file is
            // released.
            delete tables;
        }
        file->Release();
    }
    return 0;
}
