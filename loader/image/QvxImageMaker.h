#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxFileOpener;
class QvxImage;
class QvxImageInfo;
class QvxJpegSystem;
class QvxLogState;
class QvxPNGState;
class QvxTextureState;
class VFile;
class VMemoryHeap;

// What an image creation record asks for.
enum QvxImageCreationKind : uint32_t
{
    // An image holder without an image (a bitmap whose data could not be read).
    kQvxImageCreateEmpty = 0,
    kQvxImageCreateFromImage = 1,
    kQvxImageCreateFromFile = 2,
};

// The file an image is read from (kind 2): its path, its detected-format code (10 JPEG,
// 11 PNG, 13 TGA, 14 DDS) and a width and height that replace the image's own when not 0.
struct QvxImageFileDesc
{
    const char* path = nullptr;
    uint32_t format = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Everything the image creator is told about one image that a load produces.
struct QvxImageCreationRecord
{
    uint32_t kind = kQvxImageCreateEmpty;
    // What the image is for (QvxImageUse); a TGA file read for use 3 becomes an A8 image.
    uint32_t use = 1;
    QvxImage* image = nullptr;  // kind 1; the record holds no reference
    QvxImageFileDesc file;      // kind 2
    const char* exportName = nullptr;
    // Bit 0 of the flags of the exporter tag that named the file.
    bool fileFlag = false;
    QvxFileOpener* fileOpener = nullptr;
    QvxTextureState* rendererState = nullptr;
    QvxLogState* log = nullptr;
    QvxJpegSystem* jpegSystem = nullptr;
    QvxPNGState* pngState = nullptr;
    // Where the image and its holder are made; null for the global heap.
    VMemoryHeap* heap = nullptr;
    // The load runs as a task on a loading thread: textures can wait for first use.
    bool onLoadingThread = false;
};

// The image creator (state id 12): every image a load produces becomes an image holder
// through it. It decides whether the holder keeps the image, drops it once its texture
// exists, or gets its texture at once. The loader installs one that does not keep image
// data; the converter installs one that does, and never asks a renderer for anything.
class QvxImageMaker : public QvxState
{
public:
    explicit QvxImageMaker(bool keepImageData);

    // An image holder with one reference, or null. The creator takes its own reference
    // on a given image and lets go of it (and of an image it read) on every path; the
    // caller's references are untouched.
    virtual QvxImageInfo* MakeImage(const QvxImageCreationRecord& record);

    bool KeepsImageData() const { return m_keepImageData; }

protected:
    ~QvxImageMaker() override = default;

private:
    bool m_keepImageData;
};

// Reads an image file by its detected-format code: JPEG through the JPEG system, PNG
// through the PNG state, TGA (as A8 for use 3) and DDS through the codecs. A missing
// JPEG system or PNG state, and a format without a reader, are reported on the log (when
// one is given) as a message naming the file. An image with one reference, or null.
QvxImage* Qvx_LoadImageDefault(VFile* file, uint32_t format, uint32_t use, QvxLogState* log,
                               QvxJpegSystem* jpegSystem, QvxPNGState* pngState, VMemoryHeap* heap);
