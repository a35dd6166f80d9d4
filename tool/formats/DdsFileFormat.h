#pragma once

#include "tool/formats/ImageFileFormat.h"

// DirectDraw Surface files through the texture library: DXT1, DXT1a, DXT3, DXT5,
// uncompressed RGBA or 8-bit alpha, optionally with mipmaps, as the write options say.
// The DDS writer rescales the image itself.
class DdsFileFormat : public ImageFileFormat
{
public:
    VString GetExtension() override { return VString("dds"); }
    const char* GetName() override { return "DDS"; }
    const char* GetDescription() override { return "DirectDraw Surface (DDS)"; }
    uint32_t GetFormatCode() override { return kImageFormatDds; }

    // The image rescaled by its mode (to the next higher power of two when none is set),
    // in the kind's pixel format, as the texture library would compress it.
    ImageSizeEstimate EstimateFile(const ImageEstimateInput& input) override;
    bool HoldsTextures() override { return true; }

    bool RescalesBeforeWrite() override { return false; }
    bool NeedsConversion(QvxImage*, uint32_t) override { return false; }
    bool WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options, ImageResampler* resampler) override;
    QvxImage* ReadImage(const char* path) override;
};
