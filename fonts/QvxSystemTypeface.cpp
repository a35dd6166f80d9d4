/*
 * Reads outlines, metrics and kerning from one face of a font file and answers in units of a
 * 1024-unit em, y growing downward. Open has to succeed first, since it sets the scale and glyph
 * count the queries use. An outline flows from the face into ShapeSink, which splits cubics,
 * scales and flips the points and packs one contour at a time into a path shape. Calls on the face
 * run under m_lock, but GlyphShapeAt reads the scale and count outside it, so Open must finish
 * before other threads use the typeface.
 */
#include "fonts/QvxSystemTypeface.h"

#include <cmath>

#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"

namespace
{
// Path coordinates are kept in twentieths of a font unit.
constexpr float kSteps = 20.0f;
constexpr int kMaxCubicDepth = 16;

int32_t Steps(float v)
{
    float s = v * kSteps;
    // Written as a negation so that a NaN ends here too. Both limits fit in int32_t, so the
    // conversion cannot overflow; 1.26 units become 25.2 and are stored as 25.
    if (!(s > -1e9f))
        return -1000000000;
    return s > 1e9f ? 1000000000 : int32_t(std::lround(s));
}

// Builds a path shape from an outline in file units (y up).
class ShapeSink : public VPlatformFontFace::OutlineSink
{
public:
    ShapeSink(QvxPathShape* shape, float scale) : m_shape(shape), m_scale(scale) {}

    void MoveTo(float x, float y) override
    {
        // The contour before is closed and packed first; resetting the builder earlier would lose
        // it.
        Finish();
        m_builder.Reset();
        m_builder.m_fill0 = 1;
        m_x = x;
        m_y = y;
        m_builder.MoveTo(X(x), Y(y));
        m_open = true;
    }
    void LineTo(float x, float y) override
    {
        m_builder.LineTo(X(x), Y(y));
        m_x = x;
        m_y = y;
    }
    void QuadTo(float cx, float cy, float x, float y) override
    {
        m_builder.CurveTo(X(cx), Y(cy), X(x), Y(y));
        m_x = x;
        m_y = y;
    }
    void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override
    {
        // The start point is copied before any piece is emitted, because each QuadTo moves m_x and
        // m_y. Points and tolerance are both in file units: at 2048 units per em the scale is 0.5
        // and the tolerance 2.
        const VPointF cubic[4] = {{m_x, m_y}, {c1x, c1y}, {c2x, c2y}, {x, y}};
        // Within one unit of the 1024-unit em.
        Qvx_CubicToQuadratics(
            cubic, 1.0f / m_scale,
            [](void* self, VPointF c, VPointF end) { static_cast<ShapeSink*>(self)->QuadTo(c.x, c.y, end.x, end.y); },
            this);
    }
    void Finish()
    {
        // Without an open contour there is nothing to pack, so a repeated call adds nothing.
        if (!m_open)
            return;
        m_builder.ClosePath();
        m_builder.PackInto(m_shape->Pool(), m_shape->Paths());
        m_open = false;
    }

private:
    int32_t X(float x) const { return Steps(x * m_scale); }
    int32_t Y(float y) const { return Steps(-y * m_scale); }

    QvxPathShape* m_shape;
    QvxPathBuilder m_builder;
    float m_scale;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_open = false;
};
// Emits one quadratic if it is close enough, else halves the curve and handles the first half
// before the second, which keeps the pieces in order. For (0,0), (0,100), (100,100), (100,0) the
// error is about 9.6; with a tolerance of 2 the curve is halved once, each half having an eighth
// of that error, about 1.2.
void CubicStep(const VPointF p[4], float tolerance, void (*emit)(void*, VPointF, VPointF), void* context, int depth)
{
    float dx = p[3].x - 3.0f * p[2].x + 3.0f * p[1].x - p[0].x;
    float dy = p[3].y - 3.0f * p[2].y + 3.0f * p[1].y - p[0].y;
    // The largest distance between the cubic and its mid-point quadratic.
    float error = std::sqrt(3.0f) / 36.0f * std::sqrt(dx * dx + dy * dy);
    // The depth limit ends the halving even if the tolerance is never met.
    if (error <= tolerance || depth >= kMaxCubicDepth)
    {
        VPointF q{(3.0f * (p[1].x + p[2].x) - p[0].x - p[3].x) * 0.25f,
                  (3.0f * (p[1].y + p[2].y) - p[0].y - p[3].y) * 0.25f};
        emit(context, q, p[3]);
        return;
    }
    auto mid = [](VPointF a, VPointF b) { return VPointF{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
    VPointF a = mid(p[0], p[1]), b = mid(p[1], p[2]), c = mid(p[2], p[3]);
    VPointF ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    const VPointF first[4] = {p[0], a, ab, m};
    const VPointF second[4] = {m, bc, c, p[3]};
    CubicStep(first, tolerance, emit, context, depth + 1);
    CubicStep(second, tolerance, emit, context, depth + 1);
}
}  // namespace

void Qvx_CubicToQuadratics(const VPointF cubic[4], float tolerance,
                           void (*emit)(void* context, VPointF control, VPointF end), void* context)
{
    // A tolerance of zero would drive nearly every real cubic to the depth limit, so 1 takes its
    // place.
    CubicStep(cubic, tolerance > 0.0f ? tolerance : 1.0f, emit, context, 0);
}

bool QvxSystemTypeface::Open(const char* path, int32_t faceIndex, uint32_t style)
{
    VLockGuard guard(m_lock);
    if (!m_face.Open(path, faceIndex))
        return false;
    m_name = m_face.FamilyName();
    m_glyphCount = m_face.GlyphCount();
    m_scale = kQvxFontUnitsPerEm / float(m_face.UnitsPerEm());
    SetFlags((style & (kQvxFontItalic | kQvxFontBold)) | kQvxFontHasLayout | kQvxFontWideCodes);
    // The file gives a descender below the baseline as a negative number; -400 at a scale of 0.5
    // becomes 200.
    SetMetrics(float(m_face.Ascender()) * m_scale, float(-m_face.Descender()) * m_scale, 0.0f);
    return true;
}

int32_t QvxSystemTypeface::GlyphIndexOf(uint32_t code) const
{
    VLockGuard guard(m_lock);
    uint32_t glyph = m_face.GlyphIndexOf(code);
    // Glyph 0 is the font's missing-glyph entry, so it counts as not found.
    return glyph == 0 ? kQvxNoGlyph : int32_t(glyph);
}

QvxShapeBase* QvxSystemTypeface::GlyphShapeAt(int32_t glyph) const
{
    if (!ValidGlyph(glyph))
        return nullptr;
    auto shape = new QvxPathShape();
    shape->AddFlags(kQvxShapeScaled | kQvxShapeNonZero);
    ShapeSink sink(shape, m_scale);
    bool read;
    {
        VLockGuard guard(m_lock);
        read = m_face.Outline(uint32_t(glyph), &sink);
    }
    // No MoveTo follows the last contour, so it is packed here, before a failed read drops the
    // whole shape.
    sink.Finish();
    if (!read)
    {
        shape->Release();
        return nullptr;
    }
    return shape;
}

float QvxSystemTypeface::AdvanceOf(int32_t glyph) const
{
    VLockGuard guard(m_lock);
    int32_t advance = 0;
    if (!ValidGlyph(glyph) || !m_face.Advance(uint32_t(glyph), &advance))
        return kQvxMissingGlyphAdvance;
    return float(advance) * m_scale;
}

float QvxSystemTypeface::KerningBetween(uint32_t code1, uint32_t code2) const
{
    VLockGuard guard(m_lock);
    // Asks the face directly, because this class's own GlyphIndexOf would take m_lock again.
    uint32_t a = m_face.GlyphIndexOf(code1);
    uint32_t b = m_face.GlyphIndexOf(code2);
    if (a == 0 || b == 0)
        return 0.0f;
    return float(m_face.Kerning(a, b)) * m_scale;
}

VRectF* QvxSystemTypeface::GlyphBoundsOf(int32_t glyph, VRectF* rect) const
{
    VLockGuard guard(m_lock);
    int32_t left, top, right, bottom;
    if (!ValidGlyph(glyph) || !m_face.Box(uint32_t(glyph), &left, &top, &right, &bottom))
        return MissingGlyphBounds(rect);
    // Negating y turns the box over: at a scale of 0.5, top 1400 and bottom -400 become -700 and
    // 200, a height of 900.
    rect->left = float(left) * m_scale;
    rect->top = -float(top) * m_scale;
    rect->right = float(right) * m_scale;
    rect->bottom = -float(bottom) * m_scale;
    return rect;
}

float QvxSystemTypeface::GlyphWidthOf(int32_t glyph) const
{
    // No lock is taken here, as GlyphBoundsOf takes it.
    VRectF r;
    GlyphBoundsOf(glyph, &r);
    return r.right - r.left;
}

float QvxSystemTypeface::GlyphHeightOf(int32_t glyph) const
{
    VRectF r;
    GlyphBoundsOf(glyph, &r);
    return r.bottom - r.top;
}
