/*
 * Rescales images and writes them as DDS files. WriteDds settles the format and rescale mode
 * first, gets the pixels at their final size through RescaleCopy and Rescale, reorders them and
 * streams the compressed result through a DdsOutputHandler. The kernel and its filter code persist
 * between calls, so consecutive images that share a filter reuse one weight table.
 */
#include "tool/formats/ImageResampler.h"

#include "kernel/VScratchBuffer.h"
#include "loader/image/QvxImage.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/DdsOutput.h"

namespace
{
// A new image with the same format, size, pixels and palette; null when it has none.
QvxImage* CopyImage(const QvxImage* image)
{
    QvxImage* copy = new QvxImage();
    if (!copy)
        return nullptr;
    if (!copy->Assign(image->Desc()))
    {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// The library default (-1) counts as compressed too, so it gets the same rescaling and minimum
// size as the DXT formats.
bool IsCompressed(int32_t format) { return format != kDdsRgba && format != kDdsAlpha8; }
}

bool ImageResampler::SetFilter(int32_t filterCode)
{
    m_filterCode = filterCode;
    // Emptied before the code is looked at, so a code without a kernel does not keep the previous
    // filter's weights.
    m_kernel.SetSupport(0.0f);
    RescaleFilterShape shape(filterCode);
    if (!shape.HasKernel())
        return true;
    if (!m_kernel.SetSupport(shape.Radius()))
        return false;
    shape.SampleWeights(m_kernel.Weights(), m_kernel.GetTaps());
    m_kernel.NormalizeWeights();
    return true;
}

QvxImage* ImageResampler::Rescale(QvxImage* image, int32_t mode, int32_t filterCode)
{
    if (!image || !image->GetPixels())
        return nullptr;
    uint32_t width = 0, height = 0;
    ComputeRescaledSize(image->GetWidth(), image->GetHeight(), mode, &width, &height);
    if (mode == kRescaleNone || (width == image->GetWidth() && height == image->GetHeight()))
        return CopyImage(image);

    // The conversion yields a reference of its own, released below whether or not the sampling
    // succeeds; the caller's image keeps its reference.
    QvxImage* source = image->ConvertTo(Image_RGBA);
    if (!source)
        return nullptr;
    QvxImage* result = QvxImage::Create(Image_RGBA, width, height);
    bool ok = result != nullptr;
    if (ok)
    {
        uint8_t* dest = result->GetPixels();
        const int32_t dw = int32_t(width), dh = int32_t(height), dp = int32_t(result->GetPitch());
        const uint8_t* src = source->GetPixels();
        const int32_t sw = int32_t(source->GetWidth()), sh = int32_t(source->GetHeight());
        const int32_t sp = int32_t(source->GetPitch());
        if (filterCode == kFilterBox)
            ok = Qvx_ResizeImageNearest(dest, dw, dh, dp, src, sw, sh, sp, kResampleRGBA);
        else if (filterCode == kFilterBilinear)
            ok = Qvx_ResizeImageBilinear(dest, dw, dh, dp, src, sw, sh, sp, kResampleRGBA);
        else
        {
            // The filter code starts at -1, so the first filtered image builds the table and later
            // ones rebuild it only when the code changes.
            if (filterCode != m_filterCode)
                ok = SetFilter(filterCode);
            if (ok)
                ok = Qvx_ResizeImageFiltered(dest, dw, dh, dp, src, sw, sh, sp, m_kernel, kResampleRGBA);
        }
    }
    source->Release();
    if (!ok && result)
    {
        result->Release();
        result = nullptr;
    }
    return result;
}

// Converting before Rescale makes the result RGBA even when the size stays the same, where Rescale
// alone would copy the image in its own format.
QvxImage* ImageResampler::RescaleCopy(QvxImage* image, int32_t mode, int32_t filterCode)
{
    if (!image)
        return nullptr;
    QvxImage* rgba = image->ConvertTo(Image_RGBA);
    if (!rgba)
        return nullptr;
    QvxImage* result = Rescale(rgba, mode, filterCode);
    rgba->Release();
    return result;
}

bool ImageResampler::WriteDds(QvxImage* image, VFile* file, const DdsWriteOptions& options)
{
    SetLastDdsError(0);
    if (!image || !file)
    {
        SetLastDdsError(kDdsErrorInvalidInput);
        return false;
    }
    int32_t format =
        ChooseDdsFormat(image->GetFormat(), options.uncompressed, options.dxtVariant, options.dxt1Permitted);
    int32_t mode = options.rescaleMode;
    // Mipmaps force the rescale for uncompressed formats as well; without them, RGBA and 8-bit
    // alpha output keeps the image's size.
    if (mode == kRescaleNone && (IsCompressed(format) || options.mipmaps))
        mode = kRescaleHi;

    // The pixels as RGBA, shared when they are RGBA already. RGB that keeps its size is
    // read as it is below; RGB that is rescaled becomes RGBA first, since the filter's
    // rounding differs between the two layouts and the file must not depend on it.
    uint32_t width = 0, height = 0;
    ComputeRescaledSize(image->GetWidth(), image->GetHeight(), mode, &width, &height);
    const bool resized = mode != kRescaleNone && (width != image->GetWidth() || height != image->GetHeight());
    const bool rgb = image->GetFormat() == Image_RGB && !resized;
    QvxImage* source = rgb ? image : image->ConvertTo(Image_RGBA);
    // The extra reference lets the releases below treat a shared RGB image like a converted one,
    // without taking the caller's reference.
    if (rgb)
        source->AddRef();
    if (source && source->GetPixels() && mode != kRescaleNone &&
        (width != source->GetWidth() || height != source->GetHeight()))
    {
        QvxImage* rescaled = RescaleCopy(source, mode, options.rescaleFilter);
        source->Release();
        source = rescaled;
    }
    if (!source || !source->GetPixels())
    {
        if (source)
            source->Release();
        SetLastDdsError(kDdsErrorInvalidInput);
        return false;
    }
    width = source->GetWidth();
    height = source->GetHeight();
    // Blocks are 4 x 4 pixels.
    if ((width < 4 || height < 4) && IsCompressed(format))
        format = kDdsRgba;

    // The library takes B, G, R, A rows without padding.
    VScratchBuffer<uint8_t> bgra;
    // Multiplied in 64 bits, since 65536 x 65536 x 4 would wrap to 0 in 32 bits and pass the limit
    // check.
    const uint64_t bytes = uint64_t(width) * height * 4;
    bool ok = bytes <= UINT32_MAX && bgra.Reserve(uint32_t(bytes));
    if (ok)
    {
        uint8_t* out = bgra.Data();
        const bool opaque = source->GetFormat() == Image_RGB;
        const uint32_t step = opaque ? 3 : 4;
        for (uint32_t y = 0; y < height; ++y)
        {
            const uint8_t* in = source->Row(y);
            for (uint32_t x = 0; x < width; ++x, in += step, out += 4)
            {
                // Red and blue trade places; RGB pixels, which advance by 3 bytes instead of 4,
                // get full alpha.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = opaque ? 0xFF : in[3];
            }
        }
    }
    source->Release();
    if (!ok)
    {
        SetLastDdsError(kDdsErrorInvalidInput);
        return false;
    }

    DdsCompression compression;
    compression.format = format;
    compression.quality = options.quality;
    compression.mipFilter = options.mipFilter;
    compression.mipmaps = options.mipmaps;
    DdsOutputHandler output(file);
    ok = CompressDds(bgra.Data(), width, height, compression, &output);
    // Flush comes first in the condition so that it runs even after a failed compression. Its
    // failure sets the error only when compression succeeded, which keeps the library's own code
    // otherwise.
    if (!output.Flush() && ok)
    {
        SetLastDdsError(kDdsErrorFileWrite);
        ok = false;
    }
    return ok;
}
