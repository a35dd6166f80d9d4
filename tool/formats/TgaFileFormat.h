#pragma once

#include "tool/formats/ImageFileFormat.h"

// Truevision TGA files: uncompressed true colour, alpha images as 8-bit colour-mapped
// images with a grey palette. The exporter rescales and converts images itself before
// they come here.
class TgaFileFormat : public ImageFileFormat
{
public:
    VString GetExtension() override { return VString("tga"); }
    const char* GetName() override { return "TGA"; }
    const char* GetDescription() override { return "Truevision (Targa or TGA)"; }
    uint32_t GetFormatCode() override { return kImageFormatTga; }

    // The image rescaled by its mode, in the kind's pixel format; "%4d x%4d".
    ImageSizeEstimate EstimateFile(const ImageEstimateInput& input) override;
    // Written a row at a time: buffered, the system sees the file in a few large writes,
    // and a failed write shows at the flush.
    bool WritesBuffered() override { return true; }
    bool HoldsTextures() override { return true; }

    bool RescalesBeforeWrite() override { return true; }
    bool NeedsConversion(QvxImage* image, uint32_t format) override;
    bool WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options, ImageResampler* resampler) override;
    QvxImage* ReadImage(const char* path) override;

    // Writes an image into an open file as TGA; false, after "Error: Can't write to '%s'
    // file", when it could not be written whole. Shared with the ORIG format.
    static bool WriteTgaFile(QvxImage* image, VFile* file);
    // Opens a path for reading; null when it cannot be opened.
    static VFile* OpenForReading(const char* path);
};
