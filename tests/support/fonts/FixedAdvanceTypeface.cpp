/*
 * Implements a typeface backed by per-glyph tables, and a font library that finds such fonts by
 * name. The constructor numbers the characters in the order given and builds a reverse table from
 * code to glyph. The setters and GlyphIndexOf go through that table, while advances and bounds are
 * then read by glyph index. Kerning is kept apart, keyed by character codes rather than glyphs.
 */
#include "tests/support/fonts/FixedAdvanceTypeface.h"

#include "fonts/QvxFontResource.h"
#include "kernel/text/VString.h"

FixedAdvanceTypeface::FixedAdvanceTypeface(const char* name, const std::u16string& codes, float advance,
                                           uint32_t flags)
    : m_name(name), m_codes(codes.begin(), codes.end()), m_advances(codes.size(), advance),
      m_emptyBounds(codes.size(), false), m_glyphOfCode(0x10000, kQvxNoGlyph)
{
    // Runs backwards so that the first position wins if a code is repeated: for "aba", 'a' is set
    // to 2 and then overwritten with 0. CodeOfGlyph still answers 'a' for glyph 2.
    for (size_t i = m_codes.size(); i-- > 0;)
        m_glyphOfCode[m_codes[i]] = int32_t(i);
    SetFlags(flags | kQvxFontWideCodes);
    // 768 + 256 units: at 20 pixels the ascent is 300 twips and the descent 100.
    SetMetrics(768.0f, 256.0f, 0.0f);
    for (size_t i = 0; i < m_codes.size(); ++i)
        if (m_codes[i] == u' ' || m_codes[i] == u'\u3000')
            m_emptyBounds[i] = true;
}

std::u16string FixedAdvanceTypeface::DefaultCodes()
{
    std::u16string codes;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        codes += c;
    codes += u'\u00A0';
    codes += u'\u2022';
    codes += u'\u3000';
    codes += u'\u3001';
    return codes;
}

void FixedAdvanceTypeface::SetAdvance(char16_t code, float advance)
{
    // A code the font lacks is ignored; no glyph is added for it.
    int32_t glyph = GlyphIndexOf(code);
    if (glyph >= 0)
        m_advances[size_t(glyph)] = advance;
}

void FixedAdvanceTypeface::SetKerning(char16_t first, char16_t second, float adjustment)
{
    // The pair is ordered, so "AV" and "VA" are separate, and setting a pair again replaces its
    // value.
    m_kerning[{first, second}] = adjustment;
}

void FixedAdvanceTypeface::SetEmptyBounds(char16_t code)
{
    int32_t glyph = GlyphIndexOf(code);
    if (glyph >= 0)
        m_emptyBounds[size_t(glyph)] = true;
}

int32_t FixedAdvanceTypeface::GlyphIndexOf(uint32_t code) const
{
    // The table covers 16-bit codes only; the size check sends anything from 0x10000 up to the
    // missing glyph.
    return code < m_glyphOfCode.size() ? m_glyphOfCode[code] : kQvxNoGlyph;
}

float FixedAdvanceTypeface::AdvanceOf(int32_t glyph) const
{
    if (glyph < 0 || size_t(glyph) >= m_advances.size())
        return kQvxMissingGlyphAdvance;
    return m_advances[size_t(glyph)];
}

float FixedAdvanceTypeface::KerningBetween(uint32_t code1, uint32_t code2) const
{
    auto it = m_kerning.find({code1, code2});
    return it == m_kerning.end() ? 0.0f : it->second;
}

float FixedAdvanceTypeface::GlyphWidthOf(int32_t glyph) const
{
    return AdvanceOf(glyph);
}

VRectF* FixedAdvanceTypeface::GlyphBoundsOf(int32_t glyph, VRectF* rect) const
{
    if (glyph < 0 || size_t(glyph) >= m_codes.size())
        return MissingGlyphBounds(rect);
    bool empty = m_emptyBounds[size_t(glyph)];
    rect->left = 0.0f;
    // Heights above the baseline are negative: with the constructor's metrics and an advance of
    // 512 the box runs from -768 to 256 and from 0 to 512.
    rect->top = empty ? 0.0f : -Ascent();
    rect->right = empty ? 0.0f : m_advances[size_t(glyph)];
    rect->bottom = empty ? 0.0f : Descent();
    return rect;
}

int32_t FixedAdvanceTypeface::CodeOfGlyph(int32_t glyph) const
{
    if (glyph < 0 || size_t(glyph) >= m_codes.size())
        return -1;
    return m_codes[size_t(glyph)];
}

void FixedAdvanceTypeface::CodeRangesText(VString* out) const
{
    std::vector<uint16_t> codes(m_codes.begin(), m_codes.end());
    Qvx_FormatCodeRanges(codes.data(), uint32_t(codes.size()), out);
}

QvxFontResource* NewFixedAdvanceFont(const char* name, const std::u16string& codes, float advance)
{
    FixedAdvanceTypeface* typeface = new FixedAdvanceTypeface(name, codes, advance);
    QvxFontResource* font = new QvxFontResource(typeface, nullptr);
    // Drops the creator's reference, leaving the typeface to be kept alive by the font resource.
    typeface->Release();
    return font;
}

FixedAdvanceFontLib::~FixedAdvanceFontLib()
{
    for (QvxFontResource* font : m_fonts)
        font->Release();
}

FixedAdvanceTypeface* FixedAdvanceFontLib::Add(const char* name, const std::u16string& codes, float advance)
{
    FixedAdvanceTypeface* typeface = new FixedAdvanceTypeface(name, codes, advance);
    m_fonts.push_back(new QvxFontResource(typeface, nullptr));
    typeface->Release();
    // This pointer carries no reference of its own; the font held in m_fonts keeps the typeface
    // alive, so it should not be released by the test.
    return typeface;
}

bool FixedAdvanceFontLib::FindFont(QvxFontLibResult* out, const char* name, uint32_t style, QvxMovieDefinition*,
                                   QvxStateSet*, QvxResourceTable*)
{
    (void)style;
    // Counts every lookup, including those that find nothing.
    ++calls;
    for (QvxFontResource* font : m_fonts)
    {
        if (VString::CompareNoCase(font->Typeface()->Name(), name) == 0)
        {
            out->font = font;
            // The result gets its own reference, separate from the one the library releases in its
            // destructor. When two fonts share a name, the one added first is found.
            font->AddRef();
            return true;
        }
    }
    return false;
}

void FixedAdvanceFontLib::CollectFontNames(VArray<VString>* names)
{
    for (QvxFontResource* font : m_fonts)
        names->PushBack(VString(font->Typeface()->Name()));
}
