#pragma once

#include <cstdint>

#include "fonts/QvxTypeface.h"
#include "kernel/math/VPointF.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VLock.h"
#include "platform/VPlatformFontFace.h"

// A typeface over one face of a system font file: advances, kerning, boxes and outlines
// scaled from the file's units to the 1024-unit em, y growing downward. Outlines become
// path shapes of lines and quadratic curves; cubic curves are split into quadratics that
// stay within one font unit of them. The face is read under a lock, so the typeface may
// be used from any thread like the others.
class QvxSystemTypeface : public QvxTypeface
{
public:
    QvxSystemTypeface() = default;

    // False when the file cannot be read as a scalable font. `style` (bit 0 italic,
    // bit 1 bold) becomes the typeface's style flags.
    bool Open(const char* path, int32_t faceIndex, uint32_t style);

    const char* Name() const override { return m_name.ToCStr(); }
    uint32_t GlyphCount() const override { return m_glyphCount; }
    int32_t GlyphIndexOf(uint32_t code) const override;
    QvxShapeBase* GlyphShapeAt(int32_t glyph) const override;
    float AdvanceOf(int32_t glyph) const override;
    float KerningBetween(uint32_t code1, uint32_t code2) const override;
    float GlyphWidthOf(int32_t glyph) const override;
    float GlyphHeightOf(int32_t glyph) const override;
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override;

    // Font units of the file to the 1024-unit em.
    float UnitScale() const { return m_scale; }

protected:
    ~QvxSystemTypeface() override = default;

private:
    bool ValidGlyph(int32_t glyph) const { return glyph >= 0 && uint32_t(glyph) < m_glyphCount; }

    mutable VLock m_lock;
    VPlatformFontFace m_face;
    VString m_name;
    uint32_t m_glyphCount = 0;
    float m_scale = 1.0f;
};

// Splits the cubic curve p0 c1 c2 p3 into quadratics that stay within `tolerance` of it
// (halving it until each half's mid-point quadratic is close enough, at most 16 times);
// `emit` gets each quadratic's control and end point in order.
void Qvx_CubicToQuadratics(const VPointF cubic[4], float tolerance,
                           void (*emit)(void* context, VPointF control, VPointF end), void* context);
