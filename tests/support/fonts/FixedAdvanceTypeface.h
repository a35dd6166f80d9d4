#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fonts/QvxFontLib.h"
#include "fonts/QvxTypeface.h"

class QvxFontResource;

// A typeface for layout tests whose numbers make every rounding exact: each character it
// has gets the same advance (512 font units, half an em, unless set otherwise), so at 20
// pixels a character is 200 twips wide. Glyph indices follow the order in which codes
// were given. Kerning pairs, per-code advances and metrics are set by the test.
class FixedAdvanceTypeface : public QvxTypeface
{
public:
    // `codes` lists the characters the font has (each UTF-16 unit once).
    FixedAdvanceTypeface(const char* name, const std::u16string& codes, float advance = 512.0f,
                         uint32_t flags = kQvxFontHasLayout);

    // The usual test alphabet: space, printable ASCII, U+00A0, U+2022, U+3000, U+3001.
    static std::u16string DefaultCodes();

    void SetAdvance(char16_t code, float advance);
    void SetKerning(char16_t first, char16_t second, float adjustment);
    // A glyph whose bounds are empty (like a space's).
    void SetEmptyBounds(char16_t code);

    const char* Name() const override { return m_name.c_str(); }
    uint32_t GlyphCount() const override { return uint32_t(m_codes.size()); }
    int32_t GlyphIndexOf(uint32_t code) const override;
    float AdvanceOf(int32_t glyph) const override;
    float KerningBetween(uint32_t code1, uint32_t code2) const override;
    float GlyphWidthOf(int32_t glyph) const override;
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override;
    int32_t CodeOfGlyph(int32_t glyph) const override;
    void CodeRangesText(VString* out) const override;

private:
    std::string m_name;
    std::vector<char16_t> m_codes;
    std::vector<float> m_advances;
    std::vector<bool> m_emptyBounds;
    std::vector<int32_t> m_glyphOfCode; // 65536 entries, -1 for codes the font lacks
    std::map<std::pair<uint32_t, uint32_t>, float> m_kerning;
};

// A font resource over a new fixed-advance typeface; the caller holds the one reference.
QvxFontResource* NewFixedAdvanceFont(const char* name, const std::u16string& codes = FixedAdvanceTypeface::DefaultCodes(),
                                     float advance = 512.0f);

// A font library of fixed-advance fonts found by name (any case) in every style, so that
// a font resolver over it answers the names a test adds and nothing else.
class FixedAdvanceFontLib : public QvxFontLib
{
public:
    ~FixedAdvanceFontLib() override;
    // The typeface of the new font, for the test to adjust (advances, kerning).
    FixedAdvanceTypeface* Add(const char* name, const std::u16string& codes = FixedAdvanceTypeface::DefaultCodes(),
                              float advance = 512.0f);
    bool FindFont(QvxFontLibResult* out, const char* name, uint32_t style, QvxMovieDefinition* movie,
                  QvxStateSet* states, QvxResourceTable* table) override;
    void CollectFontNames(VArray<VString>* names) override;

    int calls = 0;

private:
    std::vector<QvxFontResource*> m_fonts;
};
