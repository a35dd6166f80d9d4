// PNG reading and writing through libpng, with input and output over the file interface.
// libpng reports errors by jumping back to a recovery point; every call into it runs inside
// Protected, whose frame holds nothing but the jump, so that no local state is lost.

#include <png.h>

#include <cstring>

#include "kernel/VScratchBuffer.h"
#include "kernel/file/VFile.h"
#include "loader/image/QvxImage.h"

namespace
{
struct PngContext
{
    VFile* file = nullptr;
    char message[100] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Reading
    VMemoryHeap* heap = nullptr;
    uint32_t sideLimit = 0;
    QvxImage* image = nullptr;
    // Writing
    const QvxImage* source = nullptr;
    int colourType = 0;
    VScratchBuffer<png_bytep> rows;
};

void OnPngError(png_structp png, png_const_charp message)
{
    PngContext* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::strncpy(context->message, message ? message : "", sizeof(context->message) - 1);
    context->message[sizeof(context->message) - 1] = 0;
    png_longjmp(png, 1);
}

// Warnings would go to the console otherwise; images never speak there.
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep data, size_t length)
{
    PngContext* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > size_t(INT32_MAX) || context->file->ReadBytes(data, int32_t(length)) != int32_t(length))
        png_error(png, "Read Error.");
}

void OnPngWrite(png_structp png, png_bytep data, size_t length)
{
    PngContext* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > size_t(INT32_MAX) || context->file->WriteBytes(data, int32_t(length)) != int32_t(length))
        png_error(png, "Write Error.");
}

void OnPngFlush(png_structp png)
{
    PngContext* context = static_cast<PngContext*>(png_get_io_ptr(png));
    context->file->FlushBuffers();
}

// Runs `step` with a recovery point; false when libpng raised an error.
__attribute__((noinline)) bool Protected(PngContext* context, bool (*step)(PngContext*))
{
    if (setjmp(png_jmpbuf(context->png)))
        return false;
    return step(context);
}

bool ReadSteps(PngContext* c)
{
    png_structp png = c->png;
    png_infop info = c->info;
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    if (c->sideLimit != 0)
    {
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        if (width > c->sideLimit || height > c->sideLimit)
        {
            // The header and the chunks before the pixel data have been read and checked
            // as for decoding. The transforms below give alpha exactly when the file has
            // an alpha channel or a transparency chunk.
            const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
            c->image = QvxImage::CreateWithoutPixels(alpha ? Image_RGBA : Image_RGB, width, height, c->heap);
            return c->image != nullptr;
        }
    }
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.2, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int resultType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8 ||
        (resultType != PNG_COLOR_TYPE_RGB && resultType != PNG_COLOR_TYPE_RGB_ALPHA))
        return false;
    c->image = QvxImage::Create(resultType == PNG_COLOR_TYPE_RGB ? Image_RGB : Image_RGBA, width, height, c->heap);
    if (!c->image)
        return false;
    if (png_get_rowbytes(png, info) > c->image->GetPitch())
        return false;
    // Row by row, as png_read_image does, but without its table of row pointers: a tall
    // image would need one pointer per row, megabytes of fresh memory for a few pixels.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
    {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, c->image->Row(y), nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

bool WriteSteps(PngContext* c)
{
    png_structp png = c->png;
    png_infop info = c->info;
    const QvxImage* image = c->source;
    png_set_write_fn(png, c, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, image->GetWidth(), image->GetHeight(), 8, c->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng takes rows as writable pointers but only reads them.
    png_write_image(png, c->rows.Data());
    png_write_end(png, info);
    return true;
}
}

QvxImage* QvxImage::ReadPng(VFile* file, VMemoryHeap* heap, uint32_t sideLimit)
{
    if (!file || !file->IsOpen())
        return nullptr;
    uint8_t signature[8];
    if (file->ReadBytes(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return nullptr;

    PngContext context;
    context.file = file;
    context.heap = heap;
    context.sideLimit = sideLimit;
    context.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    if (!context.png)
        return nullptr;
    context.info = png_create_info_struct(context.png);
    bool ok = false;
    if (context.info)
    {
        png_set_read_fn(context.png, &context, OnPngRead);
        ok = Protected(&context, ReadSteps);
    }
    png_destroy_read_struct(&context.png, context.info ? &context.info : nullptr, nullptr);
    if (!ok && context.image)
    {
        context.image->Release();
        context.image = nullptr;
    }
    return context.image;
}

bool QvxImage::WritePng(VFile* file)
{
    if (!file || !file->CanWrite() || !m_desc.pixels)
        return false;
    QvxImage* source = this;
    int colourType;
    switch (m_desc.format)
    {
    case Image_RGBA:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case Image_RGB:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case Image_L8:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    default:
        source = ConvertTo(Image_RGBA);
        if (!source)
            return false;
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    }

    PngContext context;
    context.file = file;
    context.source = source;
    context.colourType = colourType;
    bool ok = context.rows.Reserve(source->GetHeight());
    if (ok)
    {
        for (uint32_t y = 0; y < source->GetHeight(); ++y)
            context.rows[y] = source->Row(y);
        context.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
        ok = context.png != nullptr;
    }
    if (ok)
    {
        context.info = png_create_info_struct(context.png);
        ok = context.info && Protected(&context, WriteSteps);
    }
    if (context.png)
        png_destroy_write_struct(&context.png, context.info ? &context.info : nullptr);
    if (source != this)
        source->Release();
    return ok;
}
