/*
 * Glyph outlines are packed into texture images, and each packed glyph is then rasterised a second
 * time and compared with the texture pixel by pixel. That comparison, ExpectTexturesHoldTheGlyphs,
 * serves fonts built in the test, fonts taken from corpus movies and fonts packed while a movie is
 * bound. Further tests pin down size correction, sharing of images and textures, overflow and the
 * cases left unpacked. The fixture owns the configuration, the fonts and the contexts they were
 * read through. A font that already has a glyph set is not packed again, so each packing needs a
 * new font.
 */
#include "fonts/QvxFontTextureBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/glyphs/QvxGlyphPackConfig.h"
#include "fonts/glyphs/QvxGlyphPacker.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagWalk.h"
#include "render/QvxCoverageRasterizer.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/fonts/FontLoadTestContext.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// The point (x, y) is the top left corner, with y pointing down: Square('B', 17, -650, 500) covers
// x 17 to 517 and y -650 to -150, which is above the baseline.
SwfTestGlyph Square(uint16_t code, int32_t x, int32_t y, int32_t side)
{
    SwfTestGlyph g;
    g.code = code;
    g.advance = uint16_t(side + 100);
    g.contours.push_back(SwfTestGlyph::Polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}));
    return g;
}

// A font of a few glyphs: two squares with the same outline, a triangle with a curve-free
// slant, a bowl with a curve and a space without outline.
SwfTestFont GeneratedFont(uint16_t id, const std::string& name)
{
    // Tests refer to the glyphs by index: triangle 0, 'B' 1, bowl 2, space 3, 'C' 4. Four of the
    // five have ink.
    SwfTestFont font;
    font.id = id;
    font.name = name;
    SwfTestGlyph tri;
    tri.code = 'A';
    tri.advance = 600;
    tri.contours.push_back(SwfTestGlyph::Polygon({{0, 0}, {311, -713}, {597, 0}}));
    SwfTestGlyph bowl;
    bowl.code = 'U';
    bowl.advance = 580;
    SwfTestGlyph::Contour c;
    c.x = 13;
    c.y = -700;
    // Edges are relative. From (13, -700) the curve has its control point at (303, 0) and ends at
    // (593, -700), and the line of -580 then closes the contour at x 13.
    c.edges.push_back({true, 290, 700, 290, -700});
    c.edges.push_back({false, -580, 0});
    bowl.contours.push_back(c);
    SwfTestGlyph space;
    // No contours are added, so this glyph has an advance but nothing to rasterise.
    space.code = ' ';
    space.advance = 250;
    font.glyphs = {tri, Square('B', 17, -650, 500), bowl, space, Square('C', 17, -650, 500)};
    return font;
}

// Re-rasterises every glyph of a font where its texture record says it lies and compares
// the texture's pixels inside the record's box with that image; the glyph's coverage must
// lie wholly inside its box. Also checks that boxes of different images on one texture do
// not overlap. Answers the number of glyphs that have a texture.
uint32_t ExpectTexturesHoldTheGlyphs(QvxFontResource* font, const std::string& what)
{
    QvxTexGlyphSet* set = font->TexGlyphSet();
    // A function that returns a value cannot use ASSERT, so the failure is recorded and the
    // function left by hand.
    EXPECT_NE(set, nullptr) << what;
    if (!set)
        return 0;
    QvxTypeface* typeface = font->Typeface();
    // Pixels for each glyph unit, on an em of 1536 units: at nominal size 48 this is 1/32, so 700
    // units make 21.875 pixels.
    const float scale = float(set->NominalSize()) / 1536.0f;
    QvxFlatPathSet paths;
    QvxCoverageRasterizer rasterizer;
    std::vector<uint8_t> row;
    std::set<std::tuple<QvxImage*, int, int, int, int>> boxes;
    uint32_t textured = 0;
    for (uint32_t g = 0; g < typeface->GlyphCount(); ++g)
    {
        const std::string at = what + " glyph " + std::to_string(g);
        QvxShapeBase* shape = typeface->GlyphShapeAt(int32_t(g));
        // Starts inverted, so that a glyph without a shape counts as having no ink.
        VRectF bounds{1, 1, 0, 0};
        if (shape)
            shape->ComputeBound(&bounds);
        const bool ink = shape && bounds.right > bounds.left && bounds.bottom > bounds.top;
        const QvxTexGlyph& record = set->TexGlyphAt(g);
        if (!ink)
        {
            // A glyph without ink must not take up texture space. Its shape reference, if there is
            // one, still has to be released before moving on.
            EXPECT_FALSE(record.HasTexture()) << at;
            if (shape)
                shape->Release();
            continue;
        }
        EXPECT_TRUE(record.HasTexture()) << at;
        QvxImage* texture = record.ResolveImage(nullptr);
        if (!texture)
        {
            ADD_FAILURE() << at << ": no texture image";
            shape->Release();
            continue;
        }
        ++textured;
        // A8 is one byte a pixel, which lets the rows below be compared directly with coverage
        // bytes.
        EXPECT_EQ(texture->GetFormat(), uint32_t(Image_A8)) << at;
        const float w = float(texture->GetWidth());
        const float h = float(texture->GetHeight());
        // Boxes and origins are whole pixels.
        auto pixel = [&](float uv, float side, const char* name) {
            // The record stores fractions of the texture's sides. Multiplied back they must be
            // whole: 0.359375 of a side of 64 is pixel 23.
            float p = uv * side;
            EXPECT_NEAR(p, std::round(p), 1e-3f) << at << " " << name;
            return int(std::lround(p));
        };
        const int x1 = pixel(record.left, w, "left"), y1 = pixel(record.top, h, "top");
        const int x2 = pixel(record.right, w, "right"), y2 = pixel(record.bottom, h, "bottom");
        const int ox = pixel(record.originX, w, "origin x"), oy = pixel(record.originY, h, "origin y");
        EXPECT_TRUE(x1 >= 0 && y1 >= 0 && x2 <= int(w) && y2 <= int(h) && x1 < x2 && y1 < y2) << at;
        // Glyphs that share an image insert the same tuple, which the set keeps once, so sharing
        // is not mistaken for overlap later.
        boxes.insert({texture, x1, y1, x2, y2});

        // Starts at zero, so the padding around the glyph is required to be empty in the texture
        // too.
        std::vector<uint8_t> expected(size_t(x2 - x1) * size_t(y2 - y1), 0);
        // Half a pixel expressed in glyph units, 16 at nominal size 48. The comparison below is
        // exact, so curves have to be flattened here just as they were when packed.
        shape->CollectPaths(&paths, 0.5f / scale);
        // One rasterizer serves all glyphs, so the cells of the previous one must go first.
        rasterizer.Reset();
        rasterizer.AddPathSetScaled(paths, scale, -1);
        uint32_t outside = 0;
        if (rasterizer.SortCells())
        {
            row.assign(rasterizer.Width(), 0);
            for (uint32_t r = 0; r < rasterizer.RowCount(); ++r)
            {
                // The row buffer is reused, so the last scanline's coverage is wiped before the
                // next sweep.
                std::fill(row.begin(), row.end(), 0);
                rasterizer.SweepScanline(r, row.data(), 1);
                for (uint32_t c = 0; c < row.size(); ++c)
                {
                    if (!row[c])
                        continue;
                    // The rasterizer counts from the glyph's own origin, and adding the record's
                    // origin moves a pixel to its place in the texture. With MinX 0 and an origin
                    // 3 pixels right of the box, the first column lands just inside the pad.
                    const int x = rasterizer.MinX() + int(c) + ox;
                    const int y = rasterizer.MinY() + int(r) + oy;
                    if (x < x1 || x >= x2 || y < y1 || y >= y2)
                        ++outside;
                    else
                        expected[size_t(y - y1) * size_t(x2 - x1) + size_t(x - x1)] = row[c];
                }
            }
        }
        EXPECT_EQ(outside, 0u) << at << ": coverage outside its box";
        uint32_t differing = 0;
        // EXPECT does not end the function, so the extra bounds stop the loops at the texture's
        // right and bottom edges even after a failed box check.
        for (int y = y1; y < y2 && y < int(h); ++y)
            for (int x = x1; x < x2 && x < int(w); ++x)
                if (texture->Row(uint32_t(y))[x] != expected[size_t(y - y1) * size_t(x2 - x1) + size_t(x - x1)])
                    ++differing;
        EXPECT_EQ(differing, 0u) << at << ": pixels differ from the glyph at box (" << x1 << "," << y1 << ")-(" << x2
                                 << "," << y2 << "), origin (" << ox << "," << oy << ")";
        shape->Release();
    }
    // Distinct images never share texture space.
    std::vector<std::tuple<QvxImage*, int, int, int, int>> list(boxes.begin(), boxes.end());
    // Each pair is visited once. Boxes are half open, so 0 to 23 and 23 to 46 touch without
    // overlapping, and boxes on different textures are not compared.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
        {
            auto [ti, ax1, ay1, ax2, ay2] = list[i];
            auto [tj, bx1, by1, bx2, by2] = list[j];
            if (ti == tj)
                EXPECT_FALSE(ax1 < bx2 && bx1 < ax2 && ay1 < by2 && by1 < ay2) << what << ": boxes overlap";
        }
    return textured;
}

// The ids of the textures a font's set files.
std::set<uint32_t> TextureIds(QvxFontResource* font)
{
    std::set<uint32_t> ids;
    // A font that was not packed has no glyph set and gives an empty result.
    if (font->TexGlyphSet())
        font->TexGlyphSet()->VisitTextures([&](uint32_t id, QvxResource*) { ids.insert(id); }, nullptr);
    return ids;
}

class QvxFontTextureBuilderTest : public KernelTest
{
protected:
    // Fonts go first, then the contexts they were read through, then the configuration, and the
    // kernel last.
    void TearDown() override
    {
        for (QvxFontResource* f : m_fonts)
            f->Release();
        m_fonts.clear();
        m_contexts.clear();
        if (m_config)
            m_config->Release();
        KernelTest::TearDown();
    }

    // Created on first use and kept for the whole test, so settings made for one Pack also apply
    // to later ones. A test that never calls Set works with nominal size 48 and pad 3.
    QvxGlyphPackConfig* Config()
    {
        if (!m_config)
            m_config = new QvxGlyphPackConfig;
        return m_config;
    }

    // A font resource over a DefineFont2 read from the test font.
    QvxFontResource* MakeFont(const SwfTestFont& font)
    {
        // The context is appended to m_contexts and lives until TearDown. The font returned is
        // owned by m_fonts, so tests do not release it.
        QvxFontResource* resource = ReadTestFontResource(font, m_contexts);
        m_fonts.push_back(resource);
        return resource;
    }

    // Returns the number of textures made. When a counter is given it advances by one for each
    // texture, and the ids are taken from it.
    uint32_t Pack(std::vector<QvxFontResource*> fonts, uint32_t* counter = nullptr)
    {
        QvxFontTextureTarget target;
        target.idCounter = counter;
        return QvxFontTextureBuilder::PackMovieFonts(fonts.data(), uint32_t(fonts.size()), Config(), target);
    }

    QvxGlyphPackConfig* m_config = nullptr;
    // One reference for each font, released in TearDown.
    std::vector<QvxFontResource*> m_fonts;
    std::vector<std::unique_ptr<ShapeLoadTestContext>> m_contexts;
};

TEST_F(QvxFontTextureBuilderTest, ConfigurationCorrectsSizesThePackerCannotUse)
{
    struct Case
    {
        int32_t nominal, pad;
        uint32_t width, height;
        // The answer of Set is the largest nominal size the texture allows, half its smaller side:
        // 1024 x 128 gives 64, so 100 is cut to 64. Sizes below 4 are raised to 4, a pad of zero
        // or less becomes 4, and sides of zero answer as 1024 does.
        uint32_t wantNominal, wantPad, wantAnswer;
    } cases[] = {
        {48, 3, 1024, 1024, 48, 3, 512},   {700, 3, 1024, 1024, 512, 3, 512}, {2, 3, 1024, 1024, 4, 3, 512},
        {-5, 0, 1024, 1024, 4, 4, 512},    {48, -1, 1024, 1024, 48, 4, 512},  {100, 3, 1024, 128, 64, 3, 64},
        {48, 3, 0, 0, 48, 3, 512},
    };
    for (const Case& c : cases)
    {
        // A new configuration for each case, so that no correction carries over from the one
        // before.
        QvxGlyphPackConfig* config = new QvxGlyphPackConfig;
        EXPECT_EQ(config->Set(c.nominal, c.pad, c.width, c.height), c.wantAnswer) << c.nominal;
        EXPECT_EQ(config->NominalSize(), c.wantNominal) << c.nominal;
        EXPECT_EQ(config->Pad(), c.wantPad) << c.pad;
        config->Release();
    }
}

TEST_F(QvxFontTextureBuilderTest, EveryGlyphLiesInItsTextureWhereItsRecordSays)
{
    // Sizes such as 97 and 5 make scales that are not powers of two, so rounding of the boxes is
    // tested as well.
    const std::vector<std::tuple<int32_t, int32_t>> settings = {{48, 3}, {20, 1}, {97, 5}, {5, 2}};
    for (auto [nominal, pad] : settings)
    {
        Config()->Set(nominal, pad, 1024, 1024);
        // Made anew for each setting, since the glyph set from the previous round would keep the
        // font from being packed again.
        QvxFontResource* font = MakeFont(GeneratedFont(1, "Gen"));
        EXPECT_EQ(Pack({font}), 1u);
        // Four of five glyphs, because the space has no texture.
        EXPECT_EQ(ExpectTexturesHoldTheGlyphs(font, "nominal " + std::to_string(nominal)), 4u);
        EXPECT_EQ(font->TexGlyphSet()->NominalSize(), uint32_t(nominal));
        EXPECT_EQ(font->TexGlyphSet()->Pad(), uint32_t(pad));
    }
}

TEST_F(QvxFontTextureBuilderTest, IdenticalOutlinesShareOneImageAndTheSpaceHasNone)
{
    QvxFontResource* font = MakeFont(GeneratedFont(1, "Gen"));
    Pack({font});
    const QvxTexGlyphSet* set = font->TexGlyphSet();
    ASSERT_NE(set, nullptr);
    const QvxTexGlyph& b = set->TexGlyphAt(1);
    const QvxTexGlyph& c = set->TexGlyphAt(4);
    EXPECT_TRUE(b.HasTexture());
    EXPECT_EQ(b.texture, c.texture);
    // The whole record must agree, not just the texture: equal outlines point at the same box with
    // the same origin.
    EXPECT_EQ(std::make_tuple(b.left, b.top, b.right, b.bottom, b.originX, b.originY),
              std::make_tuple(c.left, c.top, c.right, c.bottom, c.originX, c.originY));
    EXPECT_FALSE(set->TexGlyphAt(3).HasTexture());
    // An index past the five glyphs answers a record without texture instead of failing.
    EXPECT_FALSE(set->TexGlyphAt(99).HasTexture());
}

TEST_F(QvxFontTextureBuilderTest, GlyphBoxIsItsPixelBoundsWidenedByThePad)
{
    // At 48 / 1536 pixels a unit the square runs from 0.53 to 16.16 pixels: whole pixels
    // 0 to 17, widened by 3 on each side.
    QvxFontResource* font = MakeFont(GeneratedFont(1, "Gen"));
    Pack({font});
    const QvxTexGlyph& b = font->TexGlyphSet()->TexGlyphAt(1);
    QvxImage* texture = b.ResolveImage(nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_FLOAT_EQ((b.right - b.left) * float(texture->GetWidth()), 17.0f + 6.0f);
    // Top -650 units is -20.3 pixels: floor -21, minus the pad.
    EXPECT_FLOAT_EQ((b.originY - b.top) * float(texture->GetHeight()), 24.0f);
    // The left edge of the bounds is pixel 0, so the origin lies exactly one pad to the right of
    // the box's edge.
    EXPECT_FLOAT_EQ((b.originX - b.left) * float(texture->GetWidth()), 3.0f);
}

TEST_F(QvxFontTextureBuilderTest, SmallFontGetsPowerOfTwoTextureInsteadOfTheWholeSize)
{
    QvxFontResource* font = MakeFont(GeneratedFont(1, "Gen"));
    Pack({font});
    QvxImage* texture = font->TexGlyphSet()->TexGlyphAt(0).ResolveImage(nullptr);
    ASSERT_NE(texture, nullptr);
    // Four boxes of about 23 x 30 pixels.
    EXPECT_LE(texture->GetWidth(), 128u);
    EXPECT_LE(texture->GetHeight(), 64u);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    EXPECT_EQ(texture->GetWidth() & (texture->GetWidth() - 1), 0u);
    EXPECT_EQ(texture->GetHeight() & (texture->GetHeight() - 1), 0u);
}

TEST_F(QvxFontTextureBuilderTest, FontsShareTexturesUnlessEachAsksForItsOwn)
{
    for (bool separate : {false, true})
    {
        Config()->SetSeparateTextures(separate);
        QvxFontResource* one = MakeFont(GeneratedFont(1, "One"));
        QvxFontResource* two = MakeFont(GeneratedFont(2, "Two"));
        uint32_t counter = 0x90000;
        // Shared, both fonts fit on one texture and one id is used; separate, each font gets a
        // texture and the counter moves by two.
        EXPECT_EQ(Pack({one, two}, &counter), separate ? 2u : 1u);
        EXPECT_EQ(counter, separate ? 0x90002u : 0x90001u);
        std::set<uint32_t> a = TextureIds(one), b = TextureIds(two);
        EXPECT_EQ(a.size(), 1u);
        // With sharing both sets name the same id, without it the ids differ.
        EXPECT_EQ(a == b, !separate);
        ExpectTexturesHoldTheGlyphs(one, "one");
        ExpectTexturesHoldTheGlyphs(two, "two");
    }
}

TEST_F(QvxFontTextureBuilderTest, GlyphsThatFillOneTextureOverflowIntoTheNext)
{
    // 64 x 64 textures, nominal 32: a square glyph of 700 units is 15 pixels plus the pad.
    Config()->Set(32, 3, 64, 64);
    SwfTestFont many;
    // Shifting each square by i units makes every outline distinct. Equal outlines would share one
    // image and all fit in the first texture.
    for (uint16_t i = 0; i < 20; ++i)
        many.glyphs.push_back(Square(uint16_t('a' + i), i, -700 - i, 700));
    QvxFontResource* font = MakeFont(many);
    // Each box is 15 + 6 = 21 pixels wide and high, so a 64 x 64 texture holds at most 3 x 3 = 9
    // of them and twenty glyphs cannot do with one.
    EXPECT_GT(Pack({font}), 1u);
    EXPECT_GT(TextureIds(font).size(), 1u);
    EXPECT_EQ(ExpectTexturesHoldTheGlyphs(font, "overflow"), 20u);
}

TEST_F(QvxFontTextureBuilderTest, GlyphLargerThanTheTextureKeepsItsOutline)
{
    // At 16 / 1536 a side of 4000 units is about 42 pixels, more than the texture's 32 even
    // without the pad. The side of 500 is about 5 pixels and fits.
    Config()->Set(16, 3, 32, 32);
    SwfTestFont font;
    font.glyphs = {Square('s', 0, -500, 500), Square('L', 0, -4000, 4000)};
    QvxFontResource* resource = MakeFont(font);
    EXPECT_EQ(Pack({resource}), 1u);
    EXPECT_TRUE(resource->TexGlyphSet()->TexGlyphAt(0).HasTexture());
    // The large glyph is passed over without failing the font: its record stays without texture
    // and the small one is still packed.
    EXPECT_FALSE(resource->TexGlyphSet()->TexGlyphAt(1).HasTexture());
}

TEST_F(QvxFontTextureBuilderTest, FontWithGlyphSetIsNotPackedAgainAndLimitSkipsLargeFonts)
{
    QvxFontResource* packed = MakeFont(GeneratedFont(1, "Packed"));
    // An empty set is enough to mark the font as done. The pointer stays usable after Release
    // because the font holds the set.
    QvxTexGlyphSet* given = new QvxTexGlyphSet(5, 1);
    packed->SetTexGlyphSet(given);
    given->Release();
    EXPECT_EQ(Pack({packed}), 0u);
    EXPECT_EQ(packed->TexGlyphSet(), given);
    // The given set must be left as it was, not filled in by the packer.
    EXPECT_FALSE(given->TexGlyphAt(0).HasTexture());

    // The generated font has five glyphs, one more than the limit, so it gets neither a texture
    // nor a glyph set.
    Config()->SetGlyphCountLimit(4);
    QvxFontResource* large = MakeFont(GeneratedFont(2, "Large"));
    EXPECT_EQ(Pack({large}), 0u);
    EXPECT_EQ(large->TexGlyphSet(), nullptr);
}

TEST_F(QvxFontTextureBuilderTest, SizeLimitOfTextureGlyphsIsTwoThirdsOfTheNominalSize)
{
    QvxFontResource* font = MakeFont(GeneratedFont(1, "Gen"));
    // Before packing there is no glyph set to ask, and the limit is that of size 48: 48 * 2 / 3 =
    // 32.
    EXPECT_FLOAT_EQ(font->TextureGlyphSizeLimit(), 32.0f);
    Config()->Set(96, 3, 1024, 1024);
    Pack({font});
    EXPECT_FLOAT_EQ(font->TextureGlyphSizeLimit(), 64.0f);
    // Glyph units for each texture pixel, 1536 / 96, the inverse of the scale used for
    // rasterising.
    EXPECT_FLOAT_EQ(font->TexGlyphSet()->GlyphScale(), 16.0f);
}

// --- Through the bind-time packer ------------------------------------------------------

// The bodies of the DefineFont, DefineFont2 and DefineFont3 tags of a movie file.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> FontTagsOf(const std::string& path)
{
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tags;
    CapturingLog* log = new CapturingLog;
    QvxZlibState* zlib = new QvxZlibState;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        // The block ends the stream before the file and the zlib state that the header reading was
        // given are released.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.log = log;
        record.zlib = zlib;
        // A file that cannot be opened or has no readable header gives an empty list rather than a
        // failure.
        if (file->IsOpen() && Qvx_ReadMovieHeader(&record))
            Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool) {
                if (info.TagType == 10 || info.TagType == 48 || info.TagType == 75)
                {
                    // The body is copied out, since the file is closed before the caller uses it.
                    std::vector<uint8_t> body(size_t(info.TagLength));
                    s.ReadBytes(body.data(), body.size());
                    tags.push_back({uint16_t(info.TagType), std::move(body)});
                }
                return true;
            });
    }
    file->Release();
    zlib->Release();
    log->Release();
    return tags;
}

TEST_F(QvxFontTextureBuilderTest, CorpusFontsRasteriseIntoTexturesThatHoldEveryGlyph)
{
    QvxGlyphPacker packer;
    uint32_t movies = 0, fonts = 0, glyphs = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        if (!entry.tagCounts.count(10) && !entry.tagCounts.count(48) && !entry.tagCounts.count(75))
            continue;
        std::vector<QvxResource*> resources;
        for (auto& [code, body] : FontTagsOf(Corpus::Dir() + "/" + entry.file))
        {
            // Each body is wrapped in a tag list of its own, so the font reader finds it behind a
            // regular tag header.
            SwfTags tags;
            tags.Add(code, body, true);
            tags.End();
            // The context stays in m_contexts until TearDown, as the fonts read through it are
            // used after this loop.
            m_contexts.emplace_back(new ShapeLoadTestContext(tags.Data()));
            QvxStream* stream = m_contexts.back()->Stream();
            QvxTagInfo info;
            stream->EnterTag(&info);
            // The font id comes before the part that Qvx_ReadDefineFont reads, so it has to be
            // consumed here. Its value is not needed.
            stream->ReadU16();
            QvxSwfTypeface* typeface = new QvxSwfTypeface;
            Qvx_ReadDefineFont(typeface, m_contexts.back().get(), info);
            stream->LeaveTag();
            QvxFontResource* font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
            // The resource keeps the typeface alive from here on.
            typeface->Release();
            // The fixture owns the font. The resources list only borrows it for the request.
            m_fonts.push_back(font);
            resources.push_back(font);
        }
        // What binding hands the packer for a frame: the frame's fonts and state 17.
        uint32_t counter = 0x90000;
        QvxFontPackRequest request;
        request.fonts = resources.data();
        request.fontCount = uint32_t(resources.size());
        request.fontPackParams = Config();
        request.idCounter = &counter;
        packer.PackMovieFonts(request);
        ++movies;
        for (QvxResource* resource : resources)
        {
            QvxFontResource* font = static_cast<QvxFontResource*>(resource);
            // A font without glyphs must come out without a glyph set. It is not counted, so the
            // totals below stand for fonts that were really compared.
            if (font->Typeface()->GlyphCount() == 0)
            {
                EXPECT_EQ(font->TexGlyphSet(), nullptr) << entry.file;
                continue;
            }
            ++fonts;
            // Only the font tags were read, not the info tags, so a DefineFont typeface may have
            // no name.
            const char* name = font->Typeface()->Name();
            glyphs += ExpectTexturesHoldTheGlyphs(font, entry.file + " " + (name ? name : "(no name)"));
        }
    }
    // The lower bounds make sure that the corpus supplied enough material for the comparison to
    // mean something.
    EXPECT_GE(movies, 20u);
    EXPECT_GE(fonts, 20u);
    EXPECT_GE(glyphs, 500u);
}

// --- At bind time ----------------------------------------------------------------------

struct FontCollector : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        // A visited resource may be null or of another type, so both are checked before the cast.
        // The pointers gathered are borrowed and must not be used after the definition is
        // released.
        if (resource && resource->TypeCode() == kQvxResourceFont)
            fonts.push_back({id, static_cast<QvxFontResource*>(resource)});
    }
    std::vector<std::pair<uint32_t, QvxFontResource*>> fonts;
};

TEST_F(QvxFontTextureBuilderTest, FontsOfEachFrameArePackedWhenTheMovieIsBound)
{
    QvxLoader* loader = NewFileLoader();
    // Unlike the other states, the log keeps its creation reference until the end of the test, so
    // its text can be read even when loading fails.
    CapturingLog* log = new CapturingLog;
    loader->PutState(0, log);
    QvxImageMaker* keeping = new QvxImageMaker(true);
    loader->PutState(0, keeping);
    keeping->Release();
    // The fixture still owns its reference to the configuration and releases it in TearDown.
    loader->PutState(0, Config());
    // The packer is installed for the whole process and has to be in place before loading, since
    // binding is what calls it.
    QvxGlyphPacker::Install();

    TempDir dir;
    SwfMovie movie;
    movie.frameCount = 2;
    // One font in each frame, the first as DefineFont2 and the second as DefineFont3, so that
    // packing happens once for each frame.
    movie.tags.Add(48, GeneratedFont(1, "First").DefineFont2(48), true);
    movie.tags.ShowFrame();
    movie.tags.Add(75, GeneratedFont(2, "Second").DefineFont2(75), true);
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(WriteBytesToFile(dir / "fonts.swf", movie.Build()));
    QvxMovieDefinition* definition = loader->LoadMovie((dir / "fonts.swf").c_str(), 0);
    // Taken out before the assertion below, so that a failed load cannot leave the packer
    // installed for other tests.
    QvxFontTexturePacker::Install(nullptr);
    ASSERT_NE(definition, nullptr) << log->Text();
    FontCollector collector;
    definition->ForEachResource(&collector, QvxMovieDefinition::kVisitFonts);
    EXPECT_EQ(collector.fonts.size(), 2u);
    std::set<uint32_t> ids;
    for (auto& [id, font] : collector.fonts)
    {
        EXPECT_EQ(ExpectTexturesHoldTheGlyphs(font, "font " + std::to_string(id)), 4u);
        for (uint32_t t : TextureIds(font))
        {
            // Ids of textures made while binding start at 0x90000, apart from the small character
            // ids of the movie.
            EXPECT_GE(t, 0x90000u);
            ids.insert(t);
        }
    }
    // The fonts of the two frames are packed by two calls, on textures of their own.
    EXPECT_EQ(ids.size(), 2u);
    // The definition is released while its loader still exists, after the last use of the borrowed
    // fonts.
    definition->Release();
    log->Release();
    delete loader;
}
} // namespace
