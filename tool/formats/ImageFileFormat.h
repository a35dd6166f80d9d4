#pragma once

#include <cstdint>

#include "tool/formats/OutputFileFormat.h"

struct ExportedImage;
class ImageResampler;
class MovieExporter;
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
};

// The resource id's type (bits 16 to 27) of gradient images.
constexpr uint32_t kResourceTypeGradient = 5;
inline uint32_t ResourceIdType(uint32_t id) { return (id >> 16) & 0xFFF; }

// The image a format is about to write, one at a time; the format object keeps it from
// PrepareImage to the next PrepareImage or ReleaseImage.
struct ImageWriteState
{
    uint32_t id = 0;                   // QvxResourceIdent
    MovieExporter* exporter = nullptr; // not owned
    QvxImage* image = nullptr;         // one reference held
    ExportedImage* record = nullptr;   // not owned
    VFile* file = nullptr;             // one reference held; the open output file
    int32_t rescaleMode = 0;           // RescaleMode
    int32_t kind = kImageKindBitmap;   // ImageKind

    ImageWriteState() = default;
    ImageWriteState(const ImageWriteState&) = delete;
    ImageWriteState& operator=(const ImageWriteState&) = delete;
    ~ImageWriteState();

    // Take a reference to the new object and give back the one held.
    void SetImage(QvxImage* newImage);
    void SetFile(VFile* newFile);
    // The output file's path, or "" without one.
    const char* FilePath() const;
};

// An image file format (TGA, DDS, ORIG): its name, which -i selects without regard to
// case, its code, and how it writes an image into an open file and reads one back (to
// find identical files for -share_images).
class ImageFileFormat : public OutputFileFormat
{
public:
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual uint32_t GetFormatCode() = 0;

    // Holds the image to write next (and its file, when already open; the exporter may
    // set it later through the state), takes the exporter's -rescale mode, applies the
    // format's own rules and answers the state.
    virtual ImageWriteState* PrepareImage(uint32_t id, MovieExporter* exporter, ExportedImage* record,
                                          QvxImage* image, VFile* file, int32_t kind);
    // True when the exporter rescales the image itself before WriteImage.
    virtual bool RescalesBeforeWrite() = 0;
    // True when the exporter must convert the image to `format` before WriteImage.
    virtual bool NeedsConversion(QvxImage* image, uint32_t format) = 0;
    // Writes the state's image into the state's open file; false (after a message on
    // standard error) when it could not be written whole.
    virtual bool WriteImage(ImageResampler* processor) = 0;
    // Reads a file of this format; a new image with one reference, or null.
    virtual QvxImage* ReadImage(const char* path) = 0;
    // Gives back the image and the file of the state.
    void ReleaseImage() override;

    ImageWriteState& State() { return m_state; }

protected:
    ImageWriteState m_state;
};
