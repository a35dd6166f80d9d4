/*
 * Answers glyph, code, layout and kerning queries from tables that are filled through the setters.
 * A code leads to a glyph index through m_codes, and that index then selects entries in the shape,
 * bounds and layout arrays. Shapes and bounds are resized together, but layout and glyph codes
 * have lengths of their own, so an index valid for one array may lie past the end of another.
 * Missing data gets a default value, not an error.
 */
#include "fonts/QvxSwfTypeface.h"

#include <cstring>

#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "render/shape/QvxPackedShape.h"

namespace
{
// Layout boxes are stored in twentieths, so a stored 250 is 12.5 font units.
float Twentieths(int16_t value)
{
    return float(value) / 20.0f;
}
} // namespace

QvxSwfTypeface::QvxSwfTypeface(const char* name, uint32_t flags)
{
    if (name)
    {
        size_t length = std::strlen(name);
        if (char* copy = static_cast<char*>(VMemory::GlobalHeap->Alloc(length + 1, &VAllocInfo::General)))
        {
            std::memcpy(copy, name, length + 1);
            m_name = copy;
        }
    }
    SetFlags(flags | kQvxFontHasLayout);
}

QvxSwfTypeface::~QvxSwfTypeface()
{
    m_shapes.Clear();
    if (m_name)
        VMemory::Free(m_name);
    if (m_texGlyphSet)
        m_texGlyphSet->Release();
}

void QvxSwfTypeface::SetTexGlyphSet(QvxTexGlyphSet* set)
{
    // The new set is referenced before the old one is released, so passing the set already held
    // cannot destroy it.
    if (set)
        set->AddRef();
    if (m_texGlyphSet)
        m_texGlyphSet->Release();
    m_texGlyphSet = set;
}

// The typeface owns the block from here on. The old name is freed first, so the current name must
// not be passed back in.
void QvxSwfTypeface::SetName(char* name)
{
    if (m_name)
        VMemory::Free(m_name);
    m_name = name;
}

// Keeps m_outlineBounds as long as m_shapes, because other methods check an index against m_shapes
// alone before they read the bounds. When either step fails, the bounds return to the length of
// the shapes.
bool QvxSwfTypeface::ResizeGlyphs(uint32_t count)
{
    if (!m_outlineBounds.Resize(count))
    {
        m_outlineBounds.Resize(m_shapes.Size());
        return false;
    }
    if (!m_shapes.Resize(count))
    {
        m_outlineBounds.Resize(m_shapes.Size());
        return false;
    }
    return true;
}

void QvxSwfTypeface::SetGlyphShape(uint32_t glyph, QvxPackedShape* shape)
{
    VRectF bounds;
    if (shape)
        shape->ComputeBound(&bounds);
    SetGlyphShape(glyph, shape, bounds);
}

void QvxSwfTypeface::SetGlyphShape(uint32_t glyph, QvxPackedShape* shape, const VRectF& bounds)
{
    if (glyph >= m_shapes.Size())
        return;
    VCountedPtrTraits<QvxPackedShape>::Assign(m_shapes[glyph], shape);
    m_outlineBounds[glyph] = bounds;
}

// Records the mapping in both directions. On an empty font, AddCode(0x41, 3) grows m_glyphCodes to
// four entries, -1, -1, -1 and 0x41. A later AddCode(0x41, 5) makes the look-up give 5, while
// glyph 3 still reports 0x41.
bool QvxSwfTypeface::AddCode(uint32_t code, uint32_t glyph)
{
    if (!m_codes.Set(code, glyph))
        return false;
    // Glyph indices come from the glyph count of the tag, so the array stays bounded.
    if (glyph >= m_glyphCodes.Size())
    {
        uint32_t old = m_glyphCodes.Size();
        if (!m_glyphCodes.Resize(glyph + 1))
            return false;
        for (uint32_t i = old; i < glyph; ++i)
            m_glyphCodes[i] = -1;
    }
    m_glyphCodes[glyph] = int32_t(code);
    return true;
}

void QvxSwfTypeface::ClearCodes()
{
    m_codes.Clear();
    m_glyphCodes.Clear();
}

bool QvxSwfTypeface::ResizeLayout(uint32_t count)
{
    return m_layout.Resize(count);
}

bool QvxSwfTypeface::AddKerningPair(uint32_t code1, uint32_t code2, float adjustment)
{
    // The first code fills the low 16 bits and the second the high ones, so 0x41 before 0x56 has
    // the key 0x00560041 and the reverse order is a different pair.
    return m_kerning.Set(code1 | code2 << 16, adjustment);
}

// Asking for 100 pairs gives a capacity of 126, four fifths of which is just over 100. The product
// is taken in 64 bits so that a large count does not wrap.
bool QvxSwfTypeface::ReserveKerning(uint32_t count)
{
    // The table grows when it is four fifths full.
    return count == 0 || m_kerning.SetCapacity(uint32_t(uint64_t(count) * 5 / 4 + 1));
}

int32_t QvxSwfTypeface::GlyphIndexOf(uint32_t code) const
{
    const uint32_t* glyph = m_codes.Find(code);
    return glyph ? int32_t(*glyph) : kQvxNoGlyph;
}

QvxShapeBase* QvxSwfTypeface::GlyphShapeAt(int32_t glyph) const
{
    if (glyph < 0 || uint32_t(glyph) >= m_shapes.Size() || !m_shapes[uint32_t(glyph)])
        return nullptr;
    QvxPackedShape* shape = m_shapes[uint32_t(glyph)];
    // The caller gets a reference of its own and must release it.
    shape->AddRef();
    return shape;
}

void QvxSwfTypeface::GlyphOutlineBoundsOf(int32_t glyph, const QvxShapeBase* shape, VRectF* out) const
{
    // The stored bounds hold only for the glyph's own outline; another shape passed with the same
    // index is measured afresh.
    if (glyph >= 0 && uint32_t(glyph) < m_shapes.Size() && shape && m_shapes[uint32_t(glyph)] == shape)
        *out = m_outlineBounds[uint32_t(glyph)];
    else
        QvxTypeface::GlyphOutlineBoundsOf(glyph, shape, out);
}

float QvxSwfTypeface::AdvanceOf(int32_t glyph) const
{
    // A font with no layout at all gives the default advance, but a glyph past the end of an
    // existing layout gives 0.
    if (glyph < 0 || m_layout.IsEmpty())
        return kQvxMissingGlyphAdvance;
    if (uint32_t(glyph) >= m_layout.Size())
        return 0.0f;
    return m_layout[uint32_t(glyph)].advance;
}

float QvxSwfTypeface::KerningBetween(uint32_t code1, uint32_t code2) const
{
    // A larger code would spill into the other half of the key: 0x10041 with 0x56 would find the
    // pair 0x41, 0x57.
    if (code1 > 0xFFFF || code2 > 0xFFFF)
        return 0.0f;
    const float* adjustment = m_kerning.Find(code1 | code2 << 16);
    return adjustment ? *adjustment : 0.0f;
}

float QvxSwfTypeface::GlyphWidthOf(int32_t glyph) const
{
    if (glyph < 0)
        return kQvxMissingGlyphWidth;
    if (uint32_t(glyph) < m_layout.Size() && m_layout[uint32_t(glyph)].width != 0)
        return Twentieths(m_layout[uint32_t(glyph)].width);
    return AdvanceOf(glyph);
}

float QvxSwfTypeface::GlyphHeightOf(int32_t glyph) const
{
    if (glyph < 0 || m_layout.IsEmpty())
        return kQvxMissingGlyphHeight;
    if (uint32_t(glyph) >= m_layout.Size())
        return 0.0f;
    return Twentieths(m_layout[uint32_t(glyph)].height);
}

// Prefers the layout box, then the stored outline bounds, then an empty box. A layout with left
// 20, top -400, width 0, height 500 and advance 12 gives left 1, top -20, right 13 and bottom 5,
// the advance standing in for the zero width.
VRectF* QvxSwfTypeface::GlyphBoundsOf(int32_t glyph, VRectF* rect) const
{
    if (glyph < 0)
    {
        *rect = VRectF{0.0f, 0.0f, GlyphWidthOf(-1), GlyphHeightOf(-1)};
        return rect;
    }
    if (uint32_t(glyph) < m_layout.Size())
    {
        const GlyphLayout& layout = m_layout[uint32_t(glyph)];
        float left = Twentieths(layout.left);
        float top = Twentieths(layout.top);
        float width = layout.width != 0 ? Twentieths(layout.width) : layout.advance;
        *rect = VRectF{left, top, left + width, top + Twentieths(layout.height)};
        return rect;
    }
    *rect = VRectF{};
    if (uint32_t(glyph) < m_shapes.Size() && m_shapes[uint32_t(glyph)])
    {
        const VRectF& bounds = m_outlineBounds[uint32_t(glyph)];
        // Inverted bounds are not passed on; the box stays empty.
        if (bounds.left <= bounds.right && bounds.top <= bounds.bottom)
            *rect = bounds;
    }
    return rect;
}

int32_t QvxSwfTypeface::CodeOfGlyph(int32_t glyph) const
{
    if (glyph < 0 || uint32_t(glyph) >= m_glyphCodes.Size())
        return -1;
    return m_glyphCodes[uint32_t(glyph)];
}

void QvxSwfTypeface::CodeRangesText(VString* out) const
{
    VArray<uint16_t> codes;
    if (!codes.Reserve(m_glyphCodes.Size()))
    {
        out->Clear();
        return;
    }
    // Codes are gathered in glyph order, which need not be ascending; the formatter sorts them.
    for (int32_t code : m_glyphCodes)
        if (code >= 0)
            codes.PushBack(uint16_t(code));
    Qvx_FormatCodeRanges(codes.Data(), codes.Size(), out);
}
