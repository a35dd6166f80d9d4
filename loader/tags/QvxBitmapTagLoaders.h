#pragma once

#include <cstdint>

class QvxImage;
class QvxJpegDecoder;
class QvxJpegSystem;
class QvxPNGState;
class QvxStream;
class QvxTagBodyFile;
class QvxZlibState;
class VMemoryHeap;
class QvxLoadProcess;
struct QvxTagInfo;

// The bitmap tag loaders: JPEGTables (8), DefineBits (6), DefineBitsJPEG2 (21),
// DefineBitsJPEG3 (35), DefineBitsLossless (20) and DefineBitsLossless2 (36).
void Qvx_JpegTablesTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
void Qvx_DefineBitsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
void Qvx_DefineBitsJpeg2Loader(QvxLoadProcess* process, const QvxTagInfo& tag);
void Qvx_DefineBitsJpeg3Loader(QvxLoadProcess* process, const QvxTagInfo& tag);
void DefBitsLossless2(QvxLoadProcess* process, const QvxTagInfo& tag);

// What the bitmap decoders work with: the stream of the tag being read (over the movie
// file, at the tag's data behind the character id), the codec states of the load (each
// may be null) and the heap the images go to (null: the global heap). Messages go to
// the stream's log. With an image side limit (the parse options'), PNG data declaring a
// larger picture gives an image of its size without pixels instead of being decoded.
struct QvxBitmapDecodeContext
{
    QvxStream* stream = nullptr;
    QvxZlibState* zlib = nullptr;
    QvxJpegSystem* jpeg = nullptr;
    QvxPNGState* png = nullptr;
    VMemoryHeap* heap = nullptr;
    uint32_t imageSideLimit = 0;
};

// The shared tables of a JPEGTables tag: a decoder that has read them, over a view of the
// movie file that each DefineBits tag moves to its own data.
class QvxJpegTables
{
public:
    // Reads the tables at the stream's position (the data of a JPEGTables tag); null when
    // the stream has no file or the tables cannot be read.
    static QvxJpegTables* Create(QvxJpegSystem* jpeg, QvxStream* stream);
    ~QvxJpegTables();
    QvxJpegTables(const QvxJpegTables&) = delete;
    QvxJpegTables& operator=(const QvxJpegTables&) = delete;

    // The image of a DefineBits tag at the stream's position, decoded with these tables.
    QvxImage* ReadImage(const QvxBitmapDecodeContext& context);

private:
    QvxJpegTables(QvxTagBodyFile* file, QvxJpegDecoder* decoder) : m_file(file), m_decoder(decoder) {}

    QvxTagBodyFile* m_file;
    QvxJpegDecoder* m_decoder;
};

// The image of a DefineBits tag without tables: a complete JPEG stream (Image_RGB).
QvxImage* Qvx_ReadDefineBitsImage(const QvxBitmapDecodeContext& context);

// The image data of a DefineBitsJPEG2 tag: JPEG (Image_RGB, tables of its own allowed
// before the image), or PNG through the PNG state. GIF data is not decoded. Null, with
// the reason logged, when the data cannot be decoded.
QvxImage* Qvx_ReadJpeg2Image(const QvxBitmapDecodeContext& context, uint32_t id);

// The rest of a DefineBitsJPEG3 tag: the alpha data offset, the JPEG data read as an
// Image_RGBA image and the zlib-compressed alpha plane, un-premultiplied. PNG data in
// place of the JPEG is decoded as it is (its alpha plane, if any, is not used).
QvxImage* Qvx_ReadJpeg3Image(const QvxBitmapDecodeContext& context, uint32_t id);

// The rest of a DefineBitsLossless (20) or DefineBitsLossless2 (36) tag: format, width,
// height and the zlib data. Tag 20 gives Image_RGB, tag 36 Image_RGBA (un-premultiplied
// for the 32-bit format). Null, with the reason logged, for a size of 0, a size above
// the image limit or the data can not hold, and without a zlib state.
QvxImage* Qvx_ReadLosslessImage(const QvxBitmapDecodeContext& context, uint32_t tagCode, uint32_t id);

// Turns premultiplied colours of an Image_RGBA image into straight ones. Pixels of alpha
// above 15 are divided by their alpha; the colour of a nearly or fully transparent pixel
// is the alpha-weighted mean of its 3 x 3 neighbourhood, so that filtering at the edges
// of transparent areas does not pull in black. False when scratch memory could not be
// had (the image is then unchanged).
bool Qvx_UnpremultiplyAlpha(QvxImage* image);

// Whether a zlib block of `compressedBytes` can inflate to `size` bytes (deflate packs at
// most 1032 bytes into one), so that a hostile size is refused before anything is
// allocated for it.
bool Qvx_InflatedSizeFits(uint64_t size, int64_t compressedBytes);
