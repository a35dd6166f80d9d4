#pragma once

#include "loader/states/QvxState.h"

class QvxImage;
class QvxJpegCodec;
class QvxJpegDecoder;
class VFile;
class VMemoryHeap;

// The JPEG support of the loader (state id 29), put in by the host: the bitmap tag loaders,
// the default image loader and the converter decode and encode JPEG data through it.
class QvxJpegSystem : public QvxState
{
public:
    // Holds a reference to `codec`.
    explicit QvxJpegSystem(QvxJpegCodec* codec);
    // A state over a new libjpeg codec; null when memory could not be had.
    static QvxJpegSystem* Create();

    // A decoder that has read a stream of tables (or a whole header) from the file, for
    // the DefineBits tags that follow a JPEGTables tag; null when it failed.
    virtual QvxJpegDecoder* CreateTablesDecoder(VFile* file);
    // An Image_RGB image from a stream whose first header has an image.
    virtual QvxImage* ReadImage(VFile* file, VMemoryHeap* heap);
    // Writes an image (converted to RGB); false without an image or when writing failed.
    virtual bool WriteImage(VFile* file, int quality, QvxImage* image);
    // An Image_RGB image from a stream that may begin with tables of its own (or an empty
    // stream) before the image.
    virtual QvxImage* ReadImageFromFile(VFile* file, VMemoryHeap* heap);
    // An Image_RGB image read through a decoder that stays the caller's: the header is
    // read with the tables the decoder holds, the image decoded and finished, and the
    // decoder is ready for the next image.
    virtual QvxImage* ReadImageFromDecoder(QvxJpegDecoder* decoder, VMemoryHeap* heap);
    // An Image_RGBA image with alpha 255, for DefineBitsJPEG3 whose loader fills the alpha.
    virtual QvxImage* ReadImageRGBA(VFile* file, VMemoryHeap* heap);

    QvxJpegCodec* GetCodec() const { return m_codec; }

protected:
    ~QvxJpegSystem() override;

private:
    QvxJpegCodec* m_codec;
};
