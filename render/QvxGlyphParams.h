#pragma once

#include <cstdint>

// The look of a text's raster glyphs as the font cache builds them. A text fills it from
// its filter (QvxTextFilterParams::CopyToGlyphParams); a line buffer keeps the one it
// built its glyph batch with and rebuilds when it changes.

// A raster key template: the look a text pass asks of its glyphs, in the fields of
// QvxGlyphKey. Flags: kQvxGlyphExactSize (bit 0, unquantised sizes), kQvxGlyphGridFit
// (bit 1), bit 3 faux bold, bit 4 faux italic, and the filter bits 5-7 (knock-out, hide
// the text, Gaussian blur). Blurs in 1/16 pixel, strength with 16 = 1. Extra: bit 0
// forbids oversampling, bits 1-4 an outline width.
struct QvxGlyphTemplate
{
    uint8_t flags = 0;
    uint8_t blurX = 0;
    uint8_t blurY = 0;
    uint8_t strength = 16;
    uint8_t extra = 0;

    bool operator==(const QvxGlyphTemplate& o) const
    {
        return flags == o.flags && blurX == o.blurX && blurY == o.blurY && strength == o.strength &&
               extra == o.extra;
    }
    bool operator!=(const QvxGlyphTemplate& o) const { return !(*this == o); }
};

// Bits of QvxGlyphTemplate::extra.
enum : uint8_t
{
    kQvxGlyphNoOversampling = 0x01,
};

// Shadow template flags that hide the text: only the shadow pass is drawn.
constexpr uint8_t kQvxGlyphHidesText = 0x60;

// The glyph parameters of a line buffer: the text pass's and the shadow pass's key
// templates, the shadow colour (non-zero switches the shadow pass on), the glow colour,
// the shadow offset (twips), the glow's blur, whether clipping makes room for blur (filter-clip byte) and
// whether the text has been still long enough to be drawn in static mode.
struct QvxGlyphParams
{
    QvxGlyphTemplate text;
    QvxGlyphTemplate shadow;
    uint32_t shadowColor = 0;
    uint32_t glowColor = 0;
    int16_t shadowOffsetX = 0;
    int16_t shadowOffsetY = 0;
    uint8_t glowBlur = 0;
    uint8_t filterClip = 0;
    bool isStatic = false;

    bool ShadowOn() const { return shadowColor != 0; }
    // The outline width of vector glyphs (the text template's extra bits 1-4).
    uint32_t OutlineWidth() const { return uint32_t(text.extra >> 1) & 0xFu; }

    bool operator==(const QvxGlyphParams& o) const
    {
        return text == o.text && shadow == o.shadow && shadowColor == o.shadowColor && glowColor == o.glowColor &&
               shadowOffsetX == o.shadowOffsetX && shadowOffsetY == o.shadowOffsetY && glowBlur == o.glowBlur &&
               filterClip == o.filterClip && isStatic == o.isStatic;
    }
    bool operator!=(const QvxGlyphParams& o) const { return !(*this == o); }
};

