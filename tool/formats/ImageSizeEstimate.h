#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

// What -info prints for an image instead of writing it: the size the file's image would
// have, the file's estimated bytes, and how the line spells the size (TGA puts a space
// before the "x").
struct ImageSizeEstimate
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t bytes = 0;
    bool spacedDimensions = false;
};

// What an image format needs to estimate one image's file (ImageFileFormat::EstimateFile).
struct ImageEstimateInput
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t storedPixelFormat = 0; // QvxImageFormat of the image as the movie holds it
    uint32_t targetPixelFormat = 0; // QvxImageFormat of the image's kind, before writing
    int32_t rescaleMode = 0;        // RescaleMode: the kind's -rescale mode
    // DDS compression as the run's options give it: -d0, -mipmap, the DXT variant for
    // images with alpha and -d1c.
    bool uncompressed = false;
    bool mipmaps = false;
    int32_t dxtVariant = 3;
    bool dxt1Permitted = false;
};

// The estimate of a file that holds the image as it is in the given pixel format: its
// size unchanged, the pixel format's rows (padded as the image pads them).
ImageSizeEstimate EstimateUnchangedImage(uint32_t width, uint32_t height, uint32_t pixelFormat);

// The -info text after the file name: "%4d x%4d  " (spaced) or "%4dx%4d  ", then
// "estimated size (bytes) : ", the bytes right-aligned in 9 characters with commas
// between groups of three digits, and a line end.
VString FormatImageSizeLine(const ImageSizeEstimate& estimate);

// A number with commas between groups of three digits: 1234567 -> "1,234,567".
VString GroupDigits(uint64_t value);
