#pragma once

#include "tool/formats/ImageFileFormat.h"

// DirectDraw Surface files through the texture library: DXT1, DXT1a, DXT3, DXT5,
// uncompressed RGBA or 8-bit alpha, optionally with mipmaps. The DDS writer rescales the
// image itself.
class DdsFileFormat : public ImageFileFormat
{
public:
    VString GetExtension() override { return VString("dds"); }
    const char* GetName() override { return "DDS"; }
    const char* GetDescription() override { return "DirectDraw Surface (DDS)"; }
    uint32_t GetFormatCode() override { return kImageFormatDds; }

    // Also sets the flags: -d0 and -mipmap; font textures have mipmaps unless -fnomipmap;
    // gradient images are uncompressed with -gi "dds32" (the default) and when one
    // pixel high.
    ImageWriteState* PrepareImage(uint32_t id, MovieExporter* exporter, ExportedImage* record, QvxImage* image,
                                  VFile* file, int32_t kind) override;
    bool RescalesBeforeWrite() override { return false; }
    bool NeedsConversion(QvxImage*, uint32_t) override { return false; }
    bool WriteImage(ImageResampler* processor) override;
    QvxImage* ReadImage(const char* path) override;

    bool Uncompressed() const { return m_uncompressed; }
    bool Mipmaps() const { return m_mipmaps; }

private:
    bool m_uncompressed = false;
    bool m_mipmaps = false;
};
