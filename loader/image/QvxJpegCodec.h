#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/heap/VHeapObject.h"

class VFile;
struct jpeg_decompress_struct;
struct jpeg_compress_struct;
struct jvirt_barray_control;
struct QvxJpegDecoderState;
struct QvxJpegEncoderState;

// A JPEG decoder over a file or a memory block. Errors of the library are caught at a
// recovery point in every operation: the decoder then destroys the library state, is
// marked failed, and answers 0 to everything from then on. A decoder that has read a
// tables-only stream serves the images after it as independent reads: each image sees
// those tables and its own only, and an error loses only the image at hand (the decoder
// is not marked failed; the lost image has no size).
class QvxJpegDecoder : public VHeapObject
{
public:
    ~QvxJpegDecoder() override;

    // Drops the bytes the source holds, so that the next read starts at the file's current
    // position (a DefineBits tag after the tables of a JPEGTables tag).
    int DiscardInput();
    // Reads the header, an image required, unless a header has just been read and the
    // library is ready to decompress; then starts decompression into RGB, or with
    // `withAlpha` into RGBA rows whose alpha is 255 (the library writes the fourth byte
    // itself, so an RGBA image needs no pass of its own over the pixels).
    int StartImage(bool withAlpha = false);
    // Reads the header the same way without starting decompression.
    int ReadHeader(bool requireImage = true);
    int FinishImage();
    uint32_t GetHeight();
    uint32_t GetWidth();
    // Reads one scanline of width x 3 bytes (x 4 when started with alpha) into `row`.
    int ReadScanline(uint8_t* row);
    // Reads the next `count` scanlines into rows `pitch` bytes apart from `first`, as
    // many calls of ReadScanline would, but handing the library several rows a call: a
    // tall, narrow image costs a call per row otherwise. A row the library passes over
    // is written as zeros, so every row is written. 0 on failure (the rows read before
    // it are written).
    int ReadScanlines(uint8_t* first, uint32_t pitch, uint32_t count);
    // The coefficient arrays of the image, for lossless re-encoding.
    int ReadCoefficients(jvirt_barray_control*** coefficients);
    jpeg_decompress_struct* LibraryState();
    bool HasFailed() const { return m_failed; }
    // The library's last error text (empty when none).
    const char* GetErrorText() const;

private:
    friend class QvxJpegCodec;
    QvxJpegDecoder() = default;
    // Sets up the library state over a file (holding a reference) or a memory block and
    // reads the header; false when no memory could be had.
    bool Init(VFile* file, const uint8_t* data, size_t size, bool requireImage);
    void Fail();
    bool Usable() const { return !m_failed && m_state; }

    QvxJpegDecoderState* m_state = nullptr;
    bool m_started = false;
    bool m_failed = false;
};

// A JPEG encoder writing to a file. Unlike the original library's default, an error of
// the library never ends the process: it is caught, the encoder is marked failed and every
// later operation answers false.
class QvxJpegEncoder : public VHeapObject
{
public:
    // Finishes compression when that was not done, then destroys the library state.
    ~QvxJpegEncoder() override;

    // One row of width x 3 bytes, R, G, B.
    bool WriteScanline(const uint8_t* row);
    // Coefficient arrays read from a decoder; the parameters must have been copied first.
    bool WriteCoefficients(jvirt_barray_control** coefficients);
    // The decoder's critical parameters (sizes, colour spaces, quantisation tables).
    bool CopyParametersFrom(QvxJpegDecoder* decoder);
    // Writes what is left and the end of the stream; true when the whole file went out.
    bool Finish();
    jpeg_compress_struct* LibraryState();
    bool HasFailed() const { return m_failed; }

private:
    friend class QvxJpegCodec;
    QvxJpegEncoder() = default;
    bool Init(VFile* file);
    bool Start(uint32_t width, uint32_t height, int quality);
    void Fail();
    bool Usable() const { return !m_failed && m_state; }

    QvxJpegEncoderState* m_state = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
};

// Makes JPEG decoders and encoders over libjpeg. Decoders and encoders come from the heap
// that owns the codec.
class QvxJpegCodec : public VRefCounted
{
public:
    static QvxJpegCodec* Create();

    // A decoder over an open file that has read the header (an image required) and
    // started decompression; null when the file is not open or memory could not be had.
    // The decoder may have failed: check HasFailed.
    virtual QvxJpegDecoder* CreateDecoder(VFile* file);
    // A decoder over a memory block that has read the header, no image required. The
    // block must outlive the decoder.
    virtual QvxJpegDecoder* CreateMemoryDecoder(const void* data, size_t size);
    // A decoder over an open file that has read the header with no image required, so
    // that a stream of tables only is accepted.
    virtual QvxJpegDecoder* CreateHeaderDecoder(VFile* file);
    // An encoder with only its destination set up; null unless the file can be written.
    virtual QvxJpegEncoder* CreateTranscodeEncoder(VFile* file);
    // An encoder for RGB rows of that size, default parameters, the quality (with
    // baseline tables) and compression started with all tables written; null unless the
    // file can be written and the library accepted all of it.
    virtual QvxJpegEncoder* CreateEncoder(VFile* file, uint32_t width, uint32_t height, int quality);

protected:
    ~QvxJpegCodec() override = default;

private:
    QvxJpegDecoder* CreateHeaderDecoderFor(VFile* file, bool requireImage);
};
