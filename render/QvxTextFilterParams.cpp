/*
 * Reduces filter descriptions to small fixed-point values and expands these into glyph parameters.
 * Assign is called once per description, and the order matters because the first shadow or glow
 * claims the shadow fields; CopyToGlyphParams then reads the result.
 */
#include "render/QvxTextFilterParams.h"

#include <algorithm>
#include <cmath>

#include "render/QvxFilterDesc.h"
#include "render/QvxGlyphParams.h"

void QvxTextFilterParams::Assign(const QvxFilterDesc& desc)
{
    const uint8_t kind = desc.Kind();
    if (kind == kQvxFilterBlur)
    {
        blurX = Qvx_FloatToFixed4(desc.blurX);
        blurY = Qvx_FloatToFixed4(desc.blurY);
        blurStrength = Qvx_FloatToFixed4(desc.strength);
        return;
    }
    if (kind != kQvxFilterDropShadow && kind != kQvxFilterGlow)
        return;
    // The default colour is 0, so the first description passes. A glow with distance 0 does not
    // occupy the slot, and a later shadow or glow replaces it.
    if (shadowColor != 0 && distance != 0)
    {
        if (kind == kQvxFilterGlow)
        {
            glowColor = desc.color;
            glowSize = std::max(shadowBlurX, shadowBlurY);
        }
        return;
    }
    // Overwrites the earlier flags, so no bit outside these three survives.
    flags = desc.kindFlags & (kQvxFilterKnockout | kQvxFilterHideObject | kQvxFilterHighQuality);
    shadowBlurX = Qvx_FloatToFixed4(desc.blurX);
    shadowBlurY = Qvx_FloatToFixed4(desc.blurY);
    shadowStrength = Qvx_FloatToFixed4(desc.strength);
    shadowAlpha = uint8_t(desc.color >> 24);
    angle = desc.angle;
    distance = desc.distance;
    shadowColor = desc.color;
    // Must follow the assignments of angle and distance, which it reads.
    UpdateShadowOffset();
}

void QvxTextFilterParams::UpdateShadowOffset()
{
    // 1800 tenths of a degree make pi. Angle 900 with distance 80 gives the offsets 0 and 80.
    const double a = double(angle) * 3.14159265358979323846 / 1800.0;
    // Truncated toward zero; |distance| fits 16 bits, so the products do too.
    shadowOffsetX = int16_t(std::cos(a) * distance);
    shadowOffsetY = int16_t(std::sin(a) * distance);
}

void QvxTextFilterParams::CopyToGlyphParams(QvxGlyphParams* out, uint8_t layerFlags) const
{
    *out = QvxGlyphParams();
    out->text.flags = uint8_t(0x80 | layerFlags);
    out->text.blurX = blurX;
    out->text.blurY = blurY;
    out->text.strength = blurStrength;
    if (!(flags & kShadowFromStyle))
    {
        out->shadow.flags = uint8_t(flags & ~kShadowFromStyle);
        out->shadow.blurX = shadowBlurX;
        out->shadow.blurY = shadowBlurY;
        out->shadow.strength = shadowStrength;
        out->shadowColor = shadowColor;
        out->shadowOffsetX = shadowOffsetX;
        out->shadowOffsetY = shadowOffsetY;
    }
    out->shadow.flags = uint8_t(out->shadow.flags | layerFlags);
    out->glowColor = glowColor;
    out->glowBlur = glowSize;
}
