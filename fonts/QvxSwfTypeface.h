#pragma once

#include <cstdint>

#include "fonts/QvxTypeface.h"
#include "kernel/VStatRegistry.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VContainerPolicies.h"
#include "kernel/containers/VHashSet.h"
#include "render/shape/QvxPackedShape.h"

// A font as a SWF movie defines it (DefineFont, DefineFont2, DefineFont3, completed by
// DefineFontInfo and DefineFontInfo2): glyph outlines as packed SWF shape records, a
// character-code table, per-glyph layout and kerning pairs, all answered in font units
// of a 1024-unit em (DefineFont3 values are scaled by 1/20 while they are read).
//
// The readers (QvxFontTagReaders.h) fill it once while the movie loads; afterwards it is
// only read. Glyph outlines live in the movie's path pages: the typeface belongs to the
// movie that loaded it.
class QvxSwfTypeface : public QvxTypeface
{
public:
    // The layout of one glyph: its advance and its box in twentieths of a font unit.
    struct GlyphLayout
    {
        float advance = 0.0f;
        int16_t left = 0;
        int16_t top = 0;
        int16_t width = 0;
        int16_t height = 0;
    };

    // An empty font.
    QvxSwfTypeface() = default;
    // A font of that name without glyphs (the name copied into the global heap); the flags
    // gain "has layout".
    QvxSwfTypeface(const char* name, uint32_t flags);

    QvxTexGlyphSet* TexGlyphSet() const override { return m_texGlyphSet; }
    void SetTexGlyphSet(QvxTexGlyphSet* set) override;
    int32_t GlyphIndexOf(uint32_t code) const override;
    QvxShapeBase* GlyphShapeAt(int32_t glyph) const override;
    void GlyphOutlineBoundsOf(int32_t glyph, const QvxShapeBase* shape, VRectF* out) const override;
    float AdvanceOf(int32_t glyph) const override;
    float KerningBetween(uint32_t code1, uint32_t code2) const override;
    float GlyphWidthOf(int32_t glyph) const override;
    float GlyphHeightOf(int32_t glyph) const override;
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override;
    int32_t CodeOfGlyph(int32_t glyph) const override;
    uint32_t GlyphCount() const override { return m_shapes.Size(); }
    const char* Name() const override { return m_name; }
    bool HasOutlines() const override { return !m_codes.IsEmpty(); }
    void CodeRangesText(VString* out) const override;

    // --- What the readers fill ---------------------------------------------------------
    // Takes a block from a heap (freed through the global heap); null for none.
    void SetName(char* name);
    // Sets the number of glyph entries: new ones are null, removed ones released.
    bool ResizeGlyphs(uint32_t count);
    // Stores a glyph outline (a reference is taken) and its bounds, which ComputeBound
    // finds when they are not given; ignored past the glyph count.
    void SetGlyphShape(uint32_t glyph, QvxPackedShape* shape);
    void SetGlyphShape(uint32_t glyph, QvxPackedShape* shape, const VRectF& bounds);
    QvxPackedShape* PackedShapeAt(uint32_t glyph) const { return glyph < m_shapes.Size() ? m_shapes[glyph] : nullptr; }
    // Maps a code to a glyph: the latest mapping of a code wins the look-up by code, while
    // each glyph keeps the code it was given.
    bool AddCode(uint32_t code, uint32_t glyph);
    void ClearCodes();
    uint32_t CodeCount() const { return m_codes.Size(); }
    bool ResizeLayout(uint32_t count);
    uint32_t LayoutCount() const { return m_layout.Size(); }
    GlyphLayout* LayoutAt(uint32_t glyph) { return glyph < m_layout.Size() ? &m_layout[glyph] : nullptr; }
    bool AddKerningPair(uint32_t code1, uint32_t code2, float adjustment);
    // Room for `count` pairs, so that adding them does not grow the table step by step.
    bool ReserveKerning(uint32_t count);
    uint32_t KerningCount() const { return m_kerning.Size(); }

protected:
    ~QvxSwfTypeface() override;

private:
    using ShapeArray = VArray<QvxPackedShape*, VCountedPtrTraits<QvxPackedShape>, VOwnerStorage<VStatId::Fonts>>;
    using BoundsArray = VArray<VRectF, VElementTraits<VRectF>, VOwnerStorage<VStatId::Fonts>>;
    using CodeTable =
        VHashSet<uint32_t, uint32_t, VIdentityHashTraits<uint32_t>, VElementTraits<uint32_t>, VOwnerStorage<VStatId::Fonts>>;
    using GlyphCodeArray = VArray<int32_t, VElementTraits<int32_t>, VOwnerStorage<VStatId::Fonts>>;
    using LayoutArray = VArray<GlyphLayout, VElementTraits<GlyphLayout>, VOwnerStorage<VStatId::Fonts>>;
    using KerningTable =
        VHashSet<uint32_t, float, VHashTraits<uint32_t>, VElementTraits<float>, VOwnerStorage<VStatId::Fonts>>;

    char* m_name = nullptr;
    QvxTexGlyphSet* m_texGlyphSet = nullptr;
    ShapeArray m_shapes;
    // The outline bounds of each glyph of m_shapes (meaningless where it has none).
    BoundsArray m_outlineBounds;
    CodeTable m_codes;
    // The code of each glyph, -1 for none.
    GlyphCodeArray m_glyphCodes;
    LayoutArray m_layout;
    KerningTable m_kerning;
};
