#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VRectF.h"
#include "loader/QvxFontFace.h"

class QvxImage;
class QvxShapeBase;
class QvxTexGlyphSet;
class VString;

// Style flags of font resolution (bits 0 and 1 agree with the typeface flags).
enum QvxFontStyle : uint32_t
{
    kQvxStyleItalic = 0x01,
    kQvxStyleBold = 0x02,
    kQvxStyleDevice = 0x10,
};

// The glyph index of a character the font lacks.
constexpr int32_t kQvxNoGlyph = -1;
// What every typeface answers for the missing glyph, in font units.
constexpr float kQvxMissingGlyphAdvance = 512.0f;
constexpr float kQvxMissingGlyphWidth = 512.0f;
constexpr float kQvxMissingGlyphHeight = 1024.0f;
// Font units per em.
constexpr float kQvxFontUnitsPerEm = 1024.0f;

// The abstract font of a movie: character codes to glyph indices, advances, kerning,
// glyph boxes, outlines and texture glyphs, all in font units of a 1024-unit em square.
// Typefaces are built once while a movie loads and then only read, from any thread;
// they are shared through an atomic count.
//
// Glyph index -1 (kQvxNoGlyph) is the missing glyph throughout; indices at or past the
// glyph count are treated like it where a typeface says so.
class QvxTypeface : public QvxFontFace
{
public:
    // The texture glyph set, or null; no reference is added.
    virtual QvxTexGlyphSet* TexGlyphSet() const { return nullptr; }
    // Stores a texture glyph set (plain reference); the base keeps none.
    virtual void SetTexGlyphSet(QvxTexGlyphSet* set) { (void)set; }
    // The glyph of a 16-bit character code, or -1.
    virtual int32_t GlyphIndexOf(uint32_t code) const
    {
        (void)code;
        return kQvxNoGlyph;
    }
    virtual bool VectorGlyphIsSized(int32_t glyph, float size) const
    {
        (void)glyph;
        (void)size;
        return false;
    }
    virtual bool RasterGlyphIsSized(int32_t glyph, float size) const
    {
        (void)glyph;
        (void)size;
        return false;
    }
    // The outline of a glyph with one reference for the caller, or null.
    virtual QvxShapeBase* GlyphShapeAt(int32_t glyph) const
    {
        (void)glyph;
        return nullptr;
    }
    // The bounds of `shape`, the outline GlyphShapeAt gave for `glyph`, as its
    // ComputeBound finds them. Typefaces that keep the bounds of their outlines answer
    // them without walking the outline again.
    virtual void GlyphOutlineBoundsOf(int32_t glyph, const QvxShapeBase* shape, VRectF* out) const;
    virtual QvxImage* GlyphImageAt(int32_t glyph) const
    {
        (void)glyph;
        return nullptr;
    }
    virtual float AdvanceOf(int32_t glyph) const
    {
        (void)glyph;
        return kQvxMissingGlyphAdvance;
    }
    // The kerning adjustment of a pair of character codes, 0 when the font has none.
    virtual float KerningBetween(uint32_t code1, uint32_t code2) const
    {
        (void)code1;
        (void)code2;
        return 0.0f;
    }
    virtual float GlyphWidthOf(int32_t glyph) const
    {
        (void)glyph;
        return kQvxMissingGlyphWidth;
    }
    virtual float GlyphHeightOf(int32_t glyph) const
    {
        (void)glyph;
        return kQvxMissingGlyphHeight;
    }
    // Fills {left, top, right, bottom} and returns `rect`.
    virtual VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const
    {
        (void)glyph;
        return MissingGlyphBounds(rect);
    }
    // The character code of a glyph, or -1.
    virtual int32_t CodeOfGlyph(int32_t glyph) const
    {
        (void)glyph;
        return -1;
    }
    // The font's code ranges as text for logs ("0x41-0x5a, 0x61"); the base has none.
    virtual void CodeRangesText(VString* out) const;

    bool IsBold() const { return (m_flags & kQvxFontBold) != 0; }
    bool IsItalic() const { return (m_flags & kQvxFontItalic) != 0; }
    float Ascent() const { return m_ascent; }
    float Descent() const { return m_descent; }
    float Leading() const { return m_leading; }
    void SetMetrics(float ascent, float descent, float leading)
    {
        m_ascent = ascent;
        m_descent = descent;
        m_leading = leading;
    }

    // {0, 0, 512, 1024}.
    static VRectF* MissingGlyphBounds(VRectF* rect);

protected:
    ~QvxTypeface() override = default;

    float m_ascent = 0.0f;
    float m_descent = 0.0f;
    float m_leading = 0.0f;
};

// The code-range text of a list of character codes in the order a font keeps them:
// runs of consecutive codes, sorted and merged where they touch or overlap, printed as
// "0x{first:x}" or "0x{first:x}-0x{last:x}" joined by ", "; after five ranges the rest
// is cut with " (truncated)". At most 511 characters.
void Qvx_FormatCodeRanges(const uint16_t* codes, uint32_t count, VString* out);
