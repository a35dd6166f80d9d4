#pragma once

#include <cstdint>

class QvxFontResource;

// Bits of QvxGlyphKey::flags.
enum : uint8_t
{
    kQvxGlyphExactSize = 0x01,   // also one of the two grid-fitting bits
    kQvxGlyphGridFit = 0x02,     // cleared by text formats that forbid grid fitting
    kQvxGlyphOversample = 0x04,  // rasterised three times wider
    kQvxGlyphFauxBold = 0x08,
    kQvxGlyphFauxItalic = 0x10,
    kQvxGlyphKnockOut = 0x20,
    kQvxGlyphGaussian = 0x80,    // Gaussian instead of stack blur
};

// Bits 1-4 of QvxGlyphKey::extra: an outline width, which also switches grid fitting off.
constexpr uint8_t kQvxGlyphOutlineMask = 0x1E;

// What names one raster glyph image: the font, the glyph, the size in whole pixels and
// the look (flags, blur in 1/16 pixel, strength with 16 = 1.0, extra). Keys live in
// memory only, so the font is a plain address; the size has 16 bits so that sizes
// above 255 get keys of their own.
struct QvxGlyphKey
{
    QvxFontResource* font = nullptr;
    uint16_t glyphIndex = 0;
    uint16_t size = 0;
    uint8_t flags = 0;
    uint8_t blurX = 0;
    uint8_t blurY = 0;
    uint8_t strength = 16;
    uint8_t extra = 0;

    bool IsEmpty() const { return font == nullptr; }

    // Every field in bits of its own before the mix: a plain XOR of the fields would make
    // glyph index and size cancel out, and a font's glyphs at a few sizes fill a handful of
    // chains.
    uint32_t Hash() const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(font);
        const uint32_t folded = uint32_t(uint64_t(address) ^ (uint64_t(address) >> 32));
        uint32_t h = (uint32_t(glyphIndex) | uint32_t(size) << 16) ^ (folded >> 6) ^ folded;
        h = h * 0x9E3779B1u ^ (uint32_t(flags) | uint32_t(blurX) << 8 | uint32_t(blurY) << 16 |
                               uint32_t(strength) << 24);
        h = (h ^ extra) * 0x85EBCA6Bu;
        return h ^ (h >> 15);
    }
    bool operator==(const QvxGlyphKey& other) const
    {
        return font == other.font && glyphIndex == other.glyphIndex && size == other.size && flags == other.flags &&
               blurX == other.blurX && blurY == other.blurY && strength == other.strength && extra == other.extra;
    }
    bool operator!=(const QvxGlyphKey& other) const { return !(*this == other); }
};

// Hash traits of the glyph table.
struct QvxGlyphKeyHashTraits
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(const QvxGlyphKey& key) { return key.Hash(); }
    static bool Equal(const QvxGlyphKey& stored, const QvxGlyphKey& key) { return stored == key; }
};
