/*
 * Checks system typefaces against the font files they come from, with FreeType as the reference.
 * The fixture gives the provider a regular and a bold DejaVu Sans file, and typefaces created from
 * them are compared with FreeType's unscaled metrics, brought to 1024 units per em. Other tests
 * cover name and style matching, the family list and the resolver's faked italic. Two tests need
 * no fixture: one searches a program's binary for library names, the other measures how far
 * quadratic pieces stray from the cubic they replace.
 */
#include "fonts/QvxSystemFontProvider.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontSources.h"
#include "fonts/QvxSystemTypeface.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/support/KernelFixture.h"

namespace
{
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class QvxSystemFontProviderTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_provider = new QvxSystemFontProvider;
        // The test fonts come with the test command; their absence is a failure.
        ASSERT_TRUE(m_provider->AddFontFile(kSans)) << kSans;
        ASSERT_TRUE(m_provider->AddFontFile(kSansBold)) << kSansBold;
        ASSERT_EQ(FT_Init_FreeType(&m_library), 0);
    }
    void TearDown() override
    {
        FT_Done_FreeType(m_library);
        m_provider->Release();
        KernelTest::TearDown();
    }

    QvxSystemFontProvider* m_provider = nullptr;
    FT_Library m_library = nullptr;
};

// Compares a typeface with FreeType's unscaled values of the file, times 1024 / em.
void ExpectMatchesFile(FT_Library library, QvxTypeface* typeface, const char* path)
{
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
    // FreeType reports the file's own units. For an em of 2048 the factor is 0.5, so an advance of
    // 1400 is expected as 700.
    const float scale = 1024.0f / float(face->units_per_EM);
    EXPECT_STREQ(typeface->Name(), face->family_name);
    EXPECT_FLOAT_EQ(typeface->Ascent(), float(face->ascender) * scale);
    // FreeType's y axis points up and a descender below the baseline is negative there, while the
    // typeface answers a positive descent.
    EXPECT_FLOAT_EQ(typeface->Descent(), float(-face->descender) * scale);
    for (char c : std::string("AVWagjy1%"))
    {
        SCOPED_TRACE(c);
        FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(c));
        // FreeType answers 0 for a character the file lacks; going on would compare the missing
        // glyph.
        ASSERT_NE(glyph, 0u);
        EXPECT_EQ(typeface->GlyphIndexOf(uint32_t(c)), int32_t(glyph));
        // FT_LOAD_NO_SCALE gives metrics in font units and needs no pixel size. They live in the
        // face's glyph slot, so `m` holds good until the next FT_Load_Glyph.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        EXPECT_FLOAT_EQ(typeface->AdvanceOf(int32_t(glyph)), float(m.horiAdvance) * scale);
        VRectF bounds;
        typeface->GlyphBoundsOf(int32_t(glyph), &bounds);
        EXPECT_FLOAT_EQ(bounds.left, float(m.horiBearingX) * scale);
        // The y axis flips: a glyph 1200 high whose top lies 1000 above the baseline runs from
        // -1000 to 1200 - 1000 = 200 before scaling.
        EXPECT_FLOAT_EQ(bounds.top, -float(m.horiBearingY) * scale);
        EXPECT_FLOAT_EQ(bounds.right, float(m.horiBearingX + m.width) * scale);
        EXPECT_FLOAT_EQ(bounds.bottom, float(m.height - m.horiBearingY) * scale);

        // The outline's own extent agrees with the box (within the curves' control points
        // a box from edges is at most as large, and at least within one unit of it).
        QvxShapeBase* shape = typeface->GlyphShapeAt(int32_t(glyph));
        ASSERT_NE(shape, nullptr);
        VRectF drawn;
        shape->ComputeBound(&drawn);
        EXPECT_NEAR(drawn.left, bounds.left, 1.0f);
        EXPECT_NEAR(drawn.top, bounds.top, 1.0f);
        EXPECT_NEAR(drawn.right, bounds.right, 1.0f);
        EXPECT_NEAR(drawn.bottom, bounds.bottom, 1.0f);
        shape->Release();
    }
    const char* pairs[] = {"AV", "VA", "To", "Ay", "ab"};
    bool anyKerning = false;
    for (const char* pair : pairs)
    {
        // Starts at zero, so a failed call counts as no kerning.
        FT_Vector kerning{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(pair[0])), FT_Get_Char_Index(face, FT_ULong(pair[1])),
                       FT_KERNING_UNSCALED, &kerning);
        anyKerning = anyKerning || kerning.x != 0;
        EXPECT_FLOAT_EQ(typeface->KerningBetween(uint32_t(pair[0]), uint32_t(pair[1])), float(kerning.x) * scale)
            << pair;
    }
    // If the face has a kerning table, at least one of the five pairs must use it; otherwise the
    // loop has compared nothing but zeros.
    EXPECT_EQ(anyKerning, FT_HAS_KERNING(face) != 0);
    FT_Done_Face(face);
}

TEST_F(QvxSystemFontProviderTest, RegularAndBoldFacesMatchFreeTypeUnscaledValues)
{
    QvxTypeface* regular = m_provider->CreateFont("dejavu sans", 0);
    ASSERT_NE(regular, nullptr);
    EXPECT_FALSE(regular->IsBold());
    ExpectMatchesFile(m_library, regular, kSans);
    QvxTypeface* bold = m_provider->CreateFont("DejaVu Sans", kQvxStyleBold);
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->IsBold());
    ExpectMatchesFile(m_library, bold, kSansBold);
    regular->Release();
    bold->Release();
}

TEST_F(QvxSystemFontProviderTest, NamesStylesAndFallbacks)
{
    // kQvxStyleDevice changes the outcome for an unknown name but not for a missing italic. The
    // last row shows that the beginning of a family name is no match.
    const struct
    {
        const char* name;
        uint32_t style;
        bool found;
        bool bold;
    } rows[] = {
        {"DEJAVU SANS", 0, true, false},
        {"DejaVu Sans", kQvxStyleBold | kQvxStyleDevice, true, true},
        // No italic face: nothing, the resolver fakes it.
        {"DejaVu Sans", kQvxStyleItalic, false, false},
        {"DejaVu Sans", kQvxStyleItalic | kQvxStyleDevice, false, false},
        {"_sans", 0, true, false},
        {"_sans", kQvxStyleBold, true, true},
        // An unknown device font gets the default sans-serif face, any other request nothing.
        {"No Such Font", kQvxStyleDevice, true, false},
        {"No Such Font", 0, false, false},
        {"DejaVu", 0, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.style));
        QvxTypeface* typeface = m_provider->CreateFont(row.name, row.style);
        EXPECT_EQ(typeface != nullptr, row.found);
        if (!typeface)
            continue;
        EXPECT_STREQ(typeface->Name(), "DejaVu Sans");
        EXPECT_EQ(typeface->IsBold(), row.bold);
        typeface->Release();
    }
}

TEST_F(QvxSystemFontProviderTest, CollectFontNamesListsTheGivenFilesFamilies)
{
    VArray<VString> names;
    m_provider->CollectFontNames(&names);
    // Two files of one family give one entry.
    ASSERT_EQ(names.Size(), 1u);
    EXPECT_STREQ(names[0].ToCStr(), "DejaVu Sans");
}

TEST_F(QvxSystemFontProviderTest, ResolverFakesItalicFromTheProvidersPlainFace)
{
    auto sources = new QvxFontSources(nullptr);
    sources->SetSources(nullptr, nullptr, m_provider, nullptr);
    auto resolver = new QvxFontResolver(nullptr, sources);
    QvxResolvedFont* font = resolver->FindFontByStyle("DejaVu Sans", false, true, false, false, nullptr);
    ASSERT_NE(font, nullptr);
    // The italic lives in the resolved font's style while the typeface below it stays the plain
    // face. Code that draws must take the slant from Style(), not from the typeface.
    EXPECT_EQ(font->Style(), uint32_t(kQvxStyleItalic));
    EXPECT_FALSE(font->FontResource()->Typeface()->IsItalic());
    EXPECT_STREQ(font->FontResource()->Typeface()->Name(), "DejaVu Sans");
    font->Release();
    resolver->Release();
    sources->Release();
}

#ifdef VARARERAZ_PROGRAM
TEST(QvxSystemFontLinkTest, ConverterLinksNeitherFontconfigNorFreeType)
{
    std::ifstream file(VARARERAZ_PROGRAM, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file.good()) << VARARERAZ_PROGRAM;
    // The file was opened at its end, so tellg gives its size.
    std::string bytes(size_t(file.tellg()), '\0');
    file.seekg(0);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_GT(bytes.size(), 0u);
    // A short read sets the fail bit; searching a partly filled buffer could pass for the wrong
    // reason.
    ASSERT_TRUE(file.good());
    // A dynamically linked library is named in plain text in the executable, and the search also
    // matches versioned names such as libfreetype.so.6. NUL bytes don't end it, since std::string
    // keeps its length.
    EXPECT_EQ(bytes.find("libfontconfig.so"), std::string::npos);
    EXPECT_EQ(bytes.find("libfreetype.so"), std::string::npos);
}
#endif
}  // namespace

namespace
{
// Evaluates the cubic by its Bernstein weights. For the arch below at t = 0.5 they are 0.125,
// 0.375, 0.375 and 0.125, which gives x = 375 + 125 = 500 and y = 225 + 225 = 450.
VPointF CubicAt(const VPointF p[4], float t)
{
    float u = 1.0f - t;
    return {u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
            u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y};
}

TEST(QvxCubicToQuadraticsTest, QuadraticsStayWithinToleranceOfTheCubic)
{
    const VPointF cubics[][4] = {
        {{0, 0}, {0, 600}, {1000, 600}, {1000, 0}},       // an arch
        {{0, 0}, {1000, 1000}, {0, 1000}, {1000, 0}},     // a loop-like S
        {{0, 0}, {10, 0}, {20, 0}, {30, 0}},              // a straight line: one piece
    };
    for (const auto& cubic : cubics)
    {
        std::vector<std::pair<VPointF, VPointF>> quads;
        // The callback gets a control point and an end point; a piece starts where the previous
        // one ended, the first at cubic[0]. The vector travels through the void pointer, so the
        // lambda captures nothing.
        Qvx_CubicToQuadratics(
            cubic, 1.0f,
            [](void* out, VPointF c, VPointF end) {
                static_cast<std::vector<std::pair<VPointF, VPointF>>*>(out)->push_back({c, end});
            },
            &quads);
        ASSERT_FALSE(quads.empty());
        // The end must be met, not just approached within the tolerance, or a gap would open
        // before the next edge.
        EXPECT_FLOAT_EQ(quads.back().second.x, cubic[3].x);
        EXPECT_FLOAT_EQ(quads.back().second.y, cubic[3].y);
        // Every point of every quadratic lies within the tolerance of the cubic.
        VPointF start = cubic[0];
        for (const auto& q : quads)
        {
            // 0.125 is exact in binary, so t reaches 1.0 and both ends are among the nine points.
            for (float t = 0.0f; t <= 1.0f; t += 0.125f)
            {
                float u = 1.0f - t;
                VPointF p{u * u * start.x + 2 * u * t * q.first.x + t * t * q.second.x,
                          u * u * start.y + 2 * u * t * q.first.y + t * t * q.second.y};
                float best = 1e9f;
                for (int k = 0; k <= 4000; ++k)
                {
                    VPointF c = CubicAt(cubic, float(k) / 4000.0f);
                    best = std::min(best, std::hypot(c.x - p.x, c.y - p.y));
                }
                // The nearest of the 4001 samples can lie a little beside the true nearest point,
                // which makes `best` slightly too large; the 0.05 above the tolerance of 1 leaves
                // room for that.
                EXPECT_LE(best, 1.05f);
            }
            start = q.second;
        }
    }
}
}  // namespace
