#pragma once

#include <cstdint>

#include "loader/image/QvxImageResample.h"
#include "tool/formats/RescaleFilterShape.h"

class QvxImage;
class VFile;

// The filter code that asks for bilinear sampling (what -rescale without a filter name
// gives the DDS writer's own rescale).
constexpr int32_t kFilterBilinear = 18;

// What ImageResampler::WriteDds needs to know of the options and the image.
struct DdsWriteOptions
{
    int32_t quality = 1;       // CompressionQuality
    int32_t rescaleMode = 0;   // RescaleMode
    int32_t rescaleFilter = 12; // RescaleFilter, or kFilterBilinear
    int32_t mipFilter = 0;     // MipFilter
    int32_t dxtVariant = 3;    // 1 (DXT1a), 3 or 5 for images with alpha
    bool uncompressed = false; // -d0
    bool mipmaps = false;      // -mipmap
    bool dxt1Permitted = false; // -d1c: opaque images as DXT1
};

// Rescales images for the converter with one filter kernel, built once per run, and
// writes DDS files. One object lives in the exporter.
class ImageResampler
{
public:
    // Builds the weight table of a filter code: the kernels of codes 1 to 12; box (0),
    // bilinear and unknown codes keep an empty kernel. False when the table could not be
    // allocated (the kernel is then empty).
    bool SetFilter(int32_t filterCode);
    int32_t FilterCode() const { return m_filterCode; }
    const QvxResampleKernel& Kernel() const { return m_kernel; }

    // A new image: a copy for mode 0 and for a mode that keeps the size; otherwise an RGBA
    // image of the size the mode gives, sampled by nearest pixel (box), bilinearly
    // (kFilterBilinear) or through the kernel of the filter code (built here when
    // SetFilter was given another code). The source is converted to RGBA first when it
    // is not. Null when memory could not be had or the image has no pixels.
    QvxImage* Rescale(QvxImage* image, int32_t mode, int32_t filterCode);
    // The image converted to RGBA and rescaled as by Rescale; null on failure.
    QvxImage* RescaleCopy(QvxImage* image, int32_t mode, int32_t filterCode);

    // Writes an image as a DDS file into an open file: RGBA, RGB and A8 images in the
    // format ChooseDdsFormat gives; compressed or mipmapped images are first rescaled to
    // powers of two when no rescale mode is set; images with a side below 4 after that
    // are written uncompressed. False on any failure: LastDdsError() tells which.
    bool WriteDds(QvxImage* image, VFile* file, const DdsWriteOptions& options);

private:
    QvxResampleKernel m_kernel;
    int32_t m_filterCode = -1;
};
