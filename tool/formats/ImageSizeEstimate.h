#pragma once

#include <cstdint>

#include "kernel/VString.h"

struct ExportSettings;

// What -info prints for an image instead of writing it: the size the file's image would
// have and the file's estimated bytes.
struct ImageSizeEstimate
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t bytes = 0;
};

// The estimate for an image of that size and pixel format (QvxImageFormat) in the image
// format of `formatCode`: TGA rescales by the image's rescale mode and counts the pixel
// format's rows; DDS rescales by the mode (to the next higher power of two when none is
// set) and asks the texture library with -d0, -mipmap, the DXT variant and -d1c; ORIG
// counts the image as it is.
ImageSizeEstimate EstimateImageFile(uint32_t formatCode, uint32_t width, uint32_t height, uint32_t pixelFormat,
                                    int32_t rescaleMode, const ExportSettings& settings);

// The -info text after the file name: "%4d x%4d  " (TGA) or "%4dx%4d  " (DDS, ORIG), then
// "estimated size (bytes) : ", the bytes right-aligned in 9 characters with commas
// between groups of three digits, and a line end.
VString FormatImageSizeLine(uint32_t formatCode, const ImageSizeEstimate& estimate);

// A number with commas between groups of three digits: 1234567 -> "1,234,567".
VString GroupDigits(uint64_t value);
