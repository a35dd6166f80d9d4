#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

class QvxImageHolder;

// The exported movie's image tags hold 16-bit sizes: a wider or taller image cannot be
// described by them, and its bitmap keeps its source tag instead.
constexpr uint32_t kLargestExportedImageSide = 0xFFFF;

// The record of one written image (a bitmap, a packed texture, a font texture or a
// gradient image), filed under its resource id; the exported movie's image tags are made
// from it.
struct ExportedImage
{
    QvxImageHolder* holder = nullptr; // not owned
    // Name and extension as written (after -lwr / -upr), or the shared file's name, or the
    // plug-in's translation.
    VString fileName;
    VString exportName; // empty when none
    VString baseName;
    uint32_t id = 0;     // the texture's id in a texture record
    uint32_t width = 0;  // of the image as held, before rescaling
    uint32_t height = 0;
    uint32_t formatCode = 0; // 13 TGA, 14 DDS, 10 JPEG kept by ORIG
    // The image's rectangle inside its packed texture.
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t textureId = 0;  // the packed texture holding the image; 0 when not packed
    bool isTexture = false;  // the record describes a whole packed texture
    // No file was written for the bitmap (its write failed, or the exporter's tags cannot
    // describe its size): the exported movie keeps the source's bitmap tag.
    bool keepSourceTag = false;
};

// The loader's file-format code of JPEG data kept as it was stored.
constexpr uint32_t kExportedFormatJpeg = 10;
