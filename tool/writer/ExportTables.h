#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"

class QvxImageHolder;

// The per-file tables that the resource exporters fill and the stripped-movie writer
// reads, besides the written-image and sound tables.

// One glyph of a font texture: its box and origin in texture coordinates (0 to 1).
struct TexGlyphUv
{
    float left = 0, top = 0, right = 0, bottom = 0;
    float originX = 0, originY = 0;
};

// A glyph of a font that lies on a texture: its index in the font and its index in the
// texture's glyph list.
struct FontGlyphPair
{
    uint32_t glyphIndex = 0;
    uint32_t textureGlyphIndex = 0;
};

// A font that has glyphs on a texture.
struct FontTextureFont
{
    uint32_t fontId = 0; // resource id; the font tags carry its low 16 bits
    VArray<FontGlyphPair> pairs;
    // For the -info lines: the font's name and the glyph shapes of its typeface.
    VString name;
    uint32_t glyphShapeCount = 0;
};

// One font texture, filed under its resource id with the exporter's type (id AND
// 0xF006FFFF OR 0x60000). Its FontTextureInfo tag follows the last font tag of the movie
// that uses it.
struct FontTextureEntry
{
    QvxImageHolder* holder = nullptr; // the texture image's holder, not owned here
    uint32_t width = 0;               // of the texture image
    uint32_t height = 0;
    VArray<FontTextureFont> fonts;    // in the order the fonts reached the texture
    VArray<TexGlyphUv> glyphs;        // the texture's glyphs, in collection order
};
using FontTextureTable = VHashSet<uint32_t, FontTextureEntry>;

// The key of a font texture in the font texture table and in the written-image table.
inline uint32_t FontTextureKey(uint32_t textureId) { return (textureId & 0xF006FFFFu) | 0x60000u; }

// One gradient image and the gradient ids (type 5, numbered from 0x50000) that show it.
struct GradientEntry
{
    QvxImageHolder* holder = nullptr; // not owned here
    uint32_t id = 0;                  // the first id; the image's file is filed under it
    VArray<uint32_t> sharedIds;       // further ids showing the same image
};
// In the order the gradient images were met.
using GradientTable = VArray<GradientEntry>;
