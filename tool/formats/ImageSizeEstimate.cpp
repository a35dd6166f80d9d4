/*
 * Computes the size estimate of an image stored unchanged and formats estimates as the text that
 * -info prints.
 */
#include "tool/formats/ImageSizeEstimate.h"

#include <cstdio>

#include "loader/image/QvxImage.h"

ImageSizeEstimate EstimateUnchangedImage(uint32_t width, uint32_t height, uint32_t pixelFormat)
{
    ImageSizeEstimate estimate;
    estimate.width = width;
    estimate.height = height;
    estimate.bytes = QvxImage::PitchFor(pixelFormat, width) * height;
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
        // A comma goes in wherever the digits left are a multiple of three, except at the start:
        // 1234567 has 7 digits, so commas precede index 1 (6 left) and index 4 (3 left).
        if (i > 0 && (count - i) % 3 == 0)
            grouped[out++] = ',';
        grouped[out++] = digits[i];
    }
    return VString(grouped, out);
}

VString FormatImageSizeLine(const ImageSizeEstimate& estimate)
{
    char line[160];
    std::snprintf(line, sizeof(line), estimate.spacedDimensions ? "%4d x%4d  " : "%4dx%4d  ", int(estimate.width),
                  int(estimate.height));
    VString text(line);
    // The temporary string from GroupDigits lives until the end of this statement, so its
    // characters stay valid during the call.
    std::snprintf(line, sizeof(line), "estimated size (bytes) : %9s\n", GroupDigits(estimate.bytes).ToCStr());
    text += VString(line);
    return text;
}
