#pragma once

#include <cstdint>

struct QvxFilterDesc;
struct QvxGlyphParams;

// The compact filter of a text's glyphs: one blur of the glyphs themselves and one drop
// shadow or glow drawn under them, in the byte-sized units the glyph cache keys on. Blur
// sizes and strengths are 4.4 fixed point (1/16 units); the angle is in tenths of a
// degree, distance and offsets in twips. A text builds it from its filter descriptions
// with Assign, starting from the defaults below.
struct QvxTextFilterParams
{
    // Bits of flags besides the description's high kind bits.
    static constexpr uint8_t kShadowFromStyle = 0x01;

    uint8_t blurX = 0;
    uint8_t blurY = 0;
    uint8_t blurStrength = 16;
    uint8_t flags = 0x80;
    uint8_t shadowBlurX = 64;
    uint8_t shadowBlurY = 64;
    uint8_t shadowStrength = 16;
    uint8_t shadowAlpha = 255;
    uint8_t glowSize = 0;
    int16_t angle = 450;
    int16_t distance = 80;
    int16_t shadowOffsetX = 57;
    int16_t shadowOffsetY = 57;
    uint32_t shadowColor = 0; // 0xAARRGGBB
    uint32_t glowColor = 0;

    // Folds one filter description in: a blur sets the glyph blur; the first drop shadow
    // or glow sets the shadow; once there is a shadow (a colour and a distance), a glow
    // only adds its colour as the glow colour, and a second drop shadow is ignored. Other
    // kinds change nothing.
    void Assign(const QvxFilterDesc& desc);
    // Recomputes the shadow offsets from the angle and the distance.
    void UpdateShadowOffset();
    // The font cache's glyph parameters for this filter, written over `out` from its
    // defaults. The glyph layer is high quality with the glyph blur; the shadow layer takes
    // the shadow blur, flags and place unless the shadow comes from a shadow style; the
    // glow is always copied. `layerFlags` (the caller's anti-aliasing bits) go into both
    // layers.
    void CopyToGlyphParams(QvxGlyphParams* out, uint8_t layerFlags = 0) const;
};
