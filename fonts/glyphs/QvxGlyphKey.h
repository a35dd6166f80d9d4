#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

    // Glyph index, size, flags, blur and strength as one word (8 bytes without padding),
    // so that keys compare in a few loads.
    uint64_t Word() const
    {
        uint64_t word;
        std::memcpy(&word, &glyphIndex, sizeof(word));
        return word;
    }
    // The same without the glyph index.
    uint64_t LookWord() const
    {
        return uint64_t(size) | uint64_t(flags) << 16 | uint64_t(blurX) << 24 | uint64_t(blurY) << 32 |
               uint64_t(strength) << 40;
    }

    // The look of a glyph (font, size, flags, blur, strength, extra) is mixed through a
    // multiply, and the glyph index is added after the mix: the glyphs of one font at
    // one size and look have neighbouring homes, so the lookups of a line of text stay
    // in a few cache lines, while two fonts or sizes land far apart and no field can
    // cancel another.
    uint32_t Hash() const
    {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(font));
        uint64_t look = address ^ ((LookWord() | uint64_t(extra) << 48) * 0x9E3779B97F4A7C15ull);
        look ^= look >> 32;
        look *= 0xD6E8FEB86659FD93ull;
        return uint32_t(look >> 32) + glyphIndex;
    }
    bool operator==(const QvxGlyphKey& other) const
    {
        return font == other.font && Word() == other.Word() && extra == other.extra;
    }
    bool operator!=(const QvxGlyphKey& other) const { return !(*this == other); }
};

static_assert(offsetof(QvxGlyphKey, strength) - offsetof(QvxGlyphKey, glyphIndex) == 7,
              "glyph index to strength must be one padding-free word");

// Hash traits of the glyph table. The entries keep the hash: it costs no room (the key's padding holds it) and spares
// hashing the stored key again on every lookup.
struct QvxGlyphKeyHashTraits
{
    static constexpr bool kStoresHash = true;
    static uint32_t Hash(const QvxGlyphKey& key) { return key.Hash(); }
    static bool Equal(const QvxGlyphKey& stored, const QvxGlyphKey& key) { return stored == key; }
};
