#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "tool/formats/ImageResampler.h"
#include "tool/formats/ImageSizeEstimate.h"
#include "tool/formats/OutputFileFormat.h"

struct ExportedImage;
class ImageResampler;
class JpegSourceTable;
class QvxImage;
class VFile;

// The format codes under which the exporter files its image formats. TGA and DDS are the
// loader's file-format codes; ORIG keeps the stored data and is never written to a file.
enum : uint32_t
{
    kImageFormatTga = 13,
    kImageFormatDds = 14,
    kImageFormatOrig = 0xFFFF,
    // What MovieExporter::GetImageFormatCode answers when no format has the -i name.
    kImageFormatUnknown = 1,
};

// What an image is to the exporter.
enum ImageKind : int32_t
{
    kImageKindBitmap = 0,
    kImageKindGradient = 1,
    kImageKindFontTexture = 2,
    kImageKindCount = 3,
};

// The resource id's type (bits 16 to 27) of gradient images.
constexpr uint32_t kResourceTypeGradient = 5;
inline uint32_t ResourceIdType(uint32_t id) { return (id >> 16) & 0xFFF; }

// How one image is written. The image export resolves these from the export settings
// (ExportSettings::WriteOptionsFor) before the image goes to its format; a format reads
// nothing else of the run.
struct ImageWriteOptions
{
    uint32_t id = 0;                 // QvxResourceIdent
    int32_t kind = kImageKindBitmap; // ImageKind
    int32_t rescaleMode = 0;         // RescaleMode: the kind's -rescale mode
    int32_t rescaleFilter = 12;      // RescaleFilter
    // DDS compression.
    int32_t quality = 1;        // CompressionQuality
    int32_t mipFilter = 0;      // MipFilter
    int32_t dxtVariant = 3;     // 1 (DXT1a), 3 or 5 for images with alpha
    bool uncompressed = false;  // -d0; gradient images with -gi "dds32" or one pixel high
    bool mipmaps = false;       // -mipmap; font textures unless -fnomipmap
    bool dxt1Permitted = false; // -d1c
    // ORIG: the JPEG data the movie stored (not owned; null: none), looked up by id.
    const JpegSourceTable* jpegSources = nullptr;
    // The path the file has once in place; with -share_images the format writes into a
    // file beside it first. Empty when unknown.
    VString path;

    DdsWriteOptions Dds() const;
};

// An image file format (TGA, DDS, ORIG): its name, which -i selects without regard to
// case, its code, how it writes an image into an open file and reads one back (to find
// identical files for -share_images), and what the exporter must know of it. Everything
// that depends on the format is answered here, so a new format is one class and one
// factory line in ImageFileFormatFactory.cpp. A format holds nothing between calls.
class ImageFileFormat : public OutputFileFormat
{
public:
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual uint32_t GetFormatCode() = 0;

    // What one image's file is called and which format code its record takes; by default
    // the format's own extension and the code the format was chosen by.
    virtual VString ImageFileName(const char* name, const ImageWriteOptions& options);
    virtual VString ImageExtension(const ImageWriteOptions& options);
    virtual uint32_t RecordFormatCode(uint32_t chosenCode, const ImageWriteOptions& options);

    // What -info prints for the image instead of writing it. By default the image's size
    // unchanged, in the kind's pixel format.
    virtual ImageSizeEstimate EstimateFile(const ImageEstimateInput& input);
    // True when the file is written through a buffer, flushed (and checked) before it
    // is committed: for formats that hand the file many small writes.
    virtual bool WritesBuffered() { return false; }
    // True when font textures and gradient images take this format when -i names it and
    // -fi or -gi does not.
    virtual bool HoldsTextures() { return false; }
    // True when the format needs the JPEG data the movie stores, read again from the
    // source file (ImageWriteOptions::jpegSources).
    virtual bool KeepsStoredJpeg() { return false; }

    // True when the exporter rescales the image itself before WriteImage.
    virtual bool RescalesBeforeWrite() = 0;
    // True when the exporter must convert the image to `format` before WriteImage.
    virtual bool NeedsConversion(QvxImage* image, uint32_t format) = 0;
    // Writes the image into the open file; false (after a message on standard error) when
    // it could not be written whole. The resampler (may be null) is the exporter's, whose
    // filter table is built once per run.
    virtual bool WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options,
                            ImageResampler* resampler) = 0;
    // Reads a file of this format; a new image with one reference, or null.
    virtual QvxImage* ReadImage(const char* path) = 0;
};
