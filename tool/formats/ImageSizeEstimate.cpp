#include "tool/formats/ImageSizeEstimate.h"

#include <cstdio>

#include "loader/image/QvxImage.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/DdsOutput.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/RescaleFilterShape.h"

ImageSizeEstimate EstimateImageFile(uint32_t formatCode, uint32_t width, uint32_t height, uint32_t pixelFormat,
                                    int32_t rescaleMode, const ExportSettings& settings)
{
    ImageSizeEstimate estimate;
    switch (formatCode)
    {
    case kImageFormatTga:
        ComputeRescaledSize(width, height, rescaleMode, &estimate.width, &estimate.height);
        estimate.bytes = QvxImage::PitchFor(pixelFormat, estimate.width) * estimate.height;
        break;
    case kImageFormatDds:
    {
        ComputeRescaledSize(width, height, rescaleMode != kRescaleNone ? rescaleMode : int32_t(kRescaleHi),
                            &estimate.width, &estimate.height);
        const int64_t bytes = EstimateDdsSize(estimate.width, estimate.height, pixelFormat, settings.alphaDxtVariant,
                                              settings.uncompressedDds, settings.mipMap, settings.dxt1ForOpaque);
        estimate.bytes = bytes > 0 ? uint64_t(bytes) : 0;
        break;
    }
    default:
        estimate.width = width;
        estimate.height = height;
        estimate.bytes = QvxImage::PitchFor(pixelFormat, width) * height;
        break;
    }
    return estimate;
}

VString GroupDigits(uint64_t value)
{
    char digits[32];
    const int count = std::snprintf(digits, sizeof(digits), "%llu", (unsigned long long)value);
    char grouped[48];
    int out = 0;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0 && (count - i) % 3 == 0)
            grouped[out++] = ',';
        grouped[out++] = digits[i];
    }
    return VString(grouped, out);
}

VString FormatImageSizeLine(uint32_t formatCode, const ImageSizeEstimate& estimate)
{
    char line[160];
    std::snprintf(line, sizeof(line), formatCode == kImageFormatTga ? "%4d x%4d  " : "%4dx%4d  ", int(estimate.width),
                  int(estimate.height));
    VString text(line);
    std::snprintf(line, sizeof(line), "estimated size (bytes) : %9s\n", GroupDigits(estimate.bytes).ToCStr());
    text += VString(line);
    return text;
}
