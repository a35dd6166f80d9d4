#include "fonts/glyphs/QvxGlyphTexturePool.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/glyphs/QvxGlyphFilters.h"
#include "loader/image/QvxImage.h"
#include "render/shape/QvxShapePathWalker.h"
#include "tests/fonts/FontLoadTestContext.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/support/swf/MovieTags.h"
#include "tests/support/swf/SwfFontWriter.h"

namespace
{
// Everything the pool tells its listener, with copies of the staged pixels.
struct RecordingListener : QvxGlyphRasterListener
{
    struct Raster
    {
        QvxGlyphKey key;
        const QvxGlyphNode* node;
        VRectF rect;
        uint32_t texture;
        uint32_t width, height;
        std::vector<uint8_t> pixels;
    };
    void OnGlyphRasterized(const QvxGlyphNode* node, const VRectF& rect, uint32_t texture, const uint8_t* pixels,
                           uint32_t width, uint32_t height, uint32_t pitch) override
    {
        Raster r{node->key, node, rect, texture, width, height, {}};
        for (uint32_t y = 0; y < height; ++y)
            r.pixels.insert(r.pixels.end(), pixels + size_t(y) * pitch, pixels + size_t(y) * pitch + width);
        rasterized.push_back(std::move(r));
    }
    void OnGlyphDidNotFit(const QvxGlyphKey& key, uint32_t width, uint32_t height) override
    {
        notFit.push_back({key, width, height});
    }
    void OnGlyphEvicted(const QvxGlyphNode* node) override
    {
        evicted.push_back(node->key);
        if (node->slot->IsLocked() && !insideTextureEvent)
            ++lockedEvictions;
        if (onEvict)
            onEvict(node);
    }
    void OnGlyphsUploaded(uint32_t texture, uint32_t glyphs) override { uploads.push_back({texture, glyphs}); }

    std::vector<Raster> rasterized;
    std::vector<std::tuple<QvxGlyphKey, uint32_t, uint32_t>> notFit;
    std::vector<QvxGlyphKey> evicted;
    std::vector<std::pair<uint32_t, uint32_t>> uploads;
    uint32_t lockedEvictions = 0;
    bool insideTextureEvent = false;
    std::function<void(const QvxGlyphNode*)> onEvict;
};

SwfTestGlyph BoxesGlyph(uint16_t code, const std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>& boxes)
{
    SwfTestGlyph g;
    g.code = code;
    g.advance = 600;
    for (auto [x0, y0, x1, y1] : boxes)
        g.contours.push_back(SwfTestGlyph::Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
    return g;
}

// Glyphs of boxes in font units (y down, baseline 0): 'H' gives the cap height 700 and
// 'x' the x-height 500 for hinting; 'B', 'W' and 'I' are a square, a wide and a tall bar;
// 'F' is a square far above the baseline.
enum : uint16_t
{
    kGlyphH = 0,
    kGlyphX,
    kGlyphB,
    kGlyphW,
    kGlyphI,
    kGlyphE,
    kGlyphFar,
};
SwfTestFont BoxesFont()
{
    SwfTestFont font;
    font.name = "Boxes";
    font.glyphs = {
        BoxesGlyph('H', {{0, 0, 300, -700}, {500, 0, 800, -700}, {300, -390, 500, -310}}),
        BoxesGlyph('x', {{0, 0, 400, -500}}),
        BoxesGlyph('B', {{0, 0, 500, -500}}),
        BoxesGlyph('W', {{0, 0, 900, -300}}),
        BoxesGlyph('I', {{0, 0, 150, -700}}),
        BoxesGlyph('E', {{0, 0, 300, -700}, {300, -700, 600, -630}, {300, -390, 520, -320}, {300, -70, 600, 0}}),
        BoxesGlyph('F', {{0, -20000, 500, -19500}}),
    };
    return font;
}

class QvxGlyphTexturePoolTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_renderer = RecordingRenderer::Create();
    }
    void TearDown() override
    {
        m_pool.reset();
        for (QvxFontResource* font : m_fonts)
            font->Release();
        m_fonts.clear();
        m_contexts.clear();
        m_renderer->Release();
        KernelTest::TearDown();
    }

    QvxGlyphTexturePool& Pool(const QvxFontCacheConfig& config)
    {
        m_pool.reset(new QvxGlyphTexturePool);
        m_pool->Init(config);
        m_pool->SetRasterListener(&m_listener);
        return *m_pool;
    }
    QvxFontResource* Font(const SwfTestFont& font)
    {
        m_fonts.push_back(ReadTestFontResource(font, m_contexts));
        return m_fonts.back();
    }
    QvxFontResource* FontFromTag(uint32_t code, const std::vector<uint8_t>& body)
    {
        SwfTags tags;
        tags.Add(uint16_t(code), body, true);
        tags.End();
        m_contexts.emplace_back(new ShapeLoadTestContext(tags.Data()));
        QvxStream* stream = m_contexts.back()->Stream();
        QvxTagInfo info;
        stream->EnterTag(&info);
        stream->ReadU16();
        QvxSwfTypeface* typeface = new QvxSwfTypeface;
        Qvx_ReadDefineFont(typeface, m_contexts.back().get(), info);
        stream->LeaveTag();
        QvxFontResource* font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
        typeface->Release();
        m_fonts.push_back(font);
        return font;
    }
    // Rasterises a glyph at a size in 1/16 pixel; the shape reference is dropped after.
    QvxGlyphNode* Get(QvxFontResource* font, uint16_t glyph, uint32_t size16, uint8_t flags = 0,
                      uint8_t blurX = 0, uint8_t blurY = 0, uint8_t strength = 16)
    {
        QvxGlyphKey key;
        key.font = font;
        key.glyphIndex = glyph;
        // The test's keys carry the size in sixteenths, so that fractional sizes stay apart.
        key.size = uint16_t(size16);
        key.flags = flags;
        key.blurX = blurX;
        key.blurY = blurY;
        key.strength = strength;
        QvxShapeBase* shape = font->Typeface()->GlyphShapeAt(glyph);
        QvxGlyphNode* node = m_pool->GetGlyph(m_renderer, key, false, shape, size16);
        if (shape)
            shape->Release();
        return node;
    }
    RecordingTexture* Texture(uint32_t index)
    {
        return static_cast<RecordingTexture*>(m_pool->TextureAt(index));
    }
    // The pixels of a node's rectangle as its texture holds them.
    std::vector<uint8_t> NodePixels(const QvxGlyphNode* node)
    {
        std::vector<uint8_t> pixels;
        RecordingTexture* texture = static_cast<RecordingTexture*>(m_pool->TextureOf(node));
        for (uint32_t y = node->y; y < uint32_t(node->y + node->h); ++y)
            for (uint32_t x = node->x; x < uint32_t(node->x + node->w); ++x)
                pixels.push_back(texture ? texture->PixelAt(x, y) : 0);
        return pixels;
    }

    RecordingRenderer* m_renderer = nullptr;
    RecordingListener m_listener;
    std::unique_ptr<QvxGlyphTexturePool> m_pool;
    std::vector<QvxFontResource*> m_fonts;
    std::vector<std::unique_ptr<ShapeLoadTestContext>> m_contexts;
};

QvxFontCacheConfig Config(int32_t w, int32_t h, int32_t count, int32_t glyphHeight, int32_t margin, int32_t sw,
                          int32_t sh)
{
    return QvxFontCacheConfig{w, h, count, glyphHeight, margin, sw, sh};
}

// --- FreeType reference -----------------------------------------------------------------

// The paths of a shape with their conic control points, in the direction that puts the
// fill on the left, as the coverage rasterizer takes them.
struct ShapeOutline
{
    struct Point
    {
        float x, y;
        bool on;
    };
    std::vector<std::vector<Point>> contours;
};

struct OutlineVisitor
{
    struct Run
    {
        uint32_t fill0, fill1;
        std::vector<ShapeOutline::Point> points;
    };
    std::vector<Run> paths;
    void Group() {}
    void Path(uint32_t fill0, uint32_t fill1, uint32_t, float x, float y, int32_t, int32_t)
    {
        paths.push_back({fill0, fill1, {{x, y, true}}});
    }
    void Edge(const QvxShapeEdge& e, const QvxRawEdge&)
    {
        if (e.curve)
            paths.back().points.push_back({e.controlX, e.controlY, false});
        paths.back().points.push_back({e.anchorX, e.anchorY, true});
    }
};

ShapeOutline OutlineOf(const QvxShapeBase* shape)
{
    OutlineVisitor visitor;
    Qvx_WalkShapePaths(shape, visitor);
    ShapeOutline outline;
    for (const OutlineVisitor::Run& path : visitor.paths)
    {
        if (path.fill0 == path.fill1 || path.points.size() < 2)
            continue;
        if (path.fill0 >= 1)
            outline.contours.push_back(path.points);
        if (path.fill1 >= 1)
            outline.contours.emplace_back(path.points.rbegin(), path.points.rend());
    }
    return outline;
}

using Coverage = std::map<std::pair<int, int>, int>;

void SpanSink(int y, int count, const FT_Span* spans, void* user)
{
    Coverage* coverage = static_cast<Coverage*>(user);
    for (int i = 0; i < count; ++i)
        for (int x = spans[i].x; x < spans[i].x + int(spans[i].len); ++x)
            (*coverage)[{x, -y - 1}] += spans[i].coverage;
}

// FreeType's rendering of the outline scaled by (sx, sy) pixels per unit, y down.
Coverage RenderWithFreeType(FT_Library library, const ShapeOutline& outline, double sx, double sy)
{
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    // FreeType's own conic flattening allows a quarter of a pixel; the curves are cut
    // into 32 lines here so that the reference is the exact outline.
    auto add = [&](double x, double y) {
        points.push_back(FT_Vector{FT_Pos(std::lround(x * sx * 64)), FT_Pos(-std::lround(y * sy * 64))});
        tags.push_back(FT_CURVE_TAG_ON);
    };
    for (const auto& contour : outline.contours)
    {
        for (size_t i = 0; i < contour.size(); ++i)
        {
            const ShapeOutline::Point& p = contour[i];
            if (p.on || i == 0 || i + 1 >= contour.size())
            {
                if (p.on)
                    add(p.x, p.y);
                continue;
            }
            const ShapeOutline::Point& a = contour[i - 1];
            const ShapeOutline::Point& b = contour[i + 1];
            for (int k = 1; k < 32; ++k)
            {
                const double t = k / 32.0, u = 1 - t;
                add(u * u * a.x + 2 * u * t * p.x + t * t * b.x, u * u * a.y + 2 * u * t * p.y + t * t * b.y);
            }
        }
        ends.push_back(short(points.size() - 1));
    }
    Coverage coverage;
    if (points.empty())
        return coverage;
    FT_Outline ft{};
    ft.n_points = decltype(ft.n_points)(points.size());
    ft.n_contours = decltype(ft.n_contours)(ends.size());
    ft.points = points.data();
    ft.tags = reinterpret_cast<decltype(ft.tags)>(tags.data());
    ft.contours = reinterpret_cast<decltype(ft.contours)>(ends.data());
    ft.flags = FT_OUTLINE_NONE;
    FT_Raster_Params params{};
    params.source = &ft;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = SpanSink;
    params.user = &coverage;
    EXPECT_EQ(FT_Outline_Render(library, &ft, &params), 0);
    for (auto& [at, value] : coverage)
        value = value > 255 ? 255 : value;
    return coverage;
}

// --- Coverage ---------------------------------------------------------------------------

// For glyphs of corpus fonts at 8 to 48 pixels, with and without oversampling, the pixels
// that reach the texture are FreeType's rendering of the same outline (oversampled
// glyphs: FreeType at three times the width, spread by an exact 5-tap convolution).
TEST_F(QvxGlyphTexturePoolTest, TexturePixelsOfCorpusGlyphsAreFreeTypesRendering)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    QvxGlyphTexturePool& pool = Pool(Config(1024, 1024, 2, 96, 2, 512, 512));
    const double weights[] = {0.05263158, 0.2222222, 0.5, 0.2222222, 0.05263158};
    const double weightSum = weights[0] * 2 + weights[1] * 2 + weights[2];
    uint32_t fonts = 0, glyphs = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        if (fonts >= 10)
            break;
        if (!entry.tagCounts.count(48) && !entry.tagCounts.count(75))
            continue;
        for (MovieTag& tag : ReadMovieTags(Corpus::Dir() + "/" + entry.file))
        {
            if ((tag.code != 48 && tag.code != 75) || fonts >= 10)
                continue;
            QvxFontResource* font = FontFromTag(tag.code, tag.body);
            const uint32_t count = font->Typeface()->GlyphCount();
            if (count == 0)
                continue;
            ++fonts;
            const uint32_t sizes[] = {8, 11, 16, 23, 32, 48};
            for (uint32_t pick = 0; pick < 6; ++pick)
            {
                const uint16_t glyph = uint16_t((pick * 7919u + fonts) % count);
                QvxShapeBase* shape = font->Typeface()->GlyphShapeAt(glyph);
                if (!shape)
                    continue;
                const ShapeOutline outline = OutlineOf(shape);
                shape->Release();
                for (int oversample = 0; oversample < 2; ++oversample)
                {
                    const uint32_t px = sizes[(pick + uint32_t(oversample)) % 6];
                    QvxGlyphNode* node = Get(font, glyph, px * 16, oversample ? kQvxGlyphOversample : 0);
                    const std::string what =
                        entry.file + " glyph " + std::to_string(glyph) + " at " + std::to_string(px) +
                        (oversample ? " oversampled" : "");
                    if (!node)
                    {
                        // Only a glyph too large for the cache may be refused.
                        ASSERT_FALSE(m_listener.notFit.empty()) << what;
                        EXPECT_TRUE(std::get<2>(m_listener.notFit.back()) > 96u ||
                                    std::get<1>(m_listener.notFit.back()) > 512u)
                            << what;
                        continue;
                    }
                    pool.Flush(m_renderer);
                    const double scale = px / 1024.0;
                    Coverage ft = RenderWithFreeType(library, outline, scale * (oversample ? 3 : 1), scale);
                    // Rows narrower than 5 samples are not spread.
                    int minX = INT32_MAX, maxX = INT32_MIN;
                    for (auto& [at, value] : ft)
                    {
                        minX = at.first < minX ? at.first : minX;
                        maxX = at.first > maxX ? at.first : maxX;
                    }
                    const bool spread = oversample && int64_t(maxX) - minX + 1 >= 5;
                    auto reference = [&](int x, int y) -> double {
                        if (!spread)
                        {
                            auto found = ft.find({x, y});
                            return found == ft.end() ? 0.0 : found->second;
                        }
                        // The spread adds whole levels: each tap is floored.
                        double sum = 0;
                        for (int k = -2; k <= 2; ++k)
                        {
                            auto found = ft.find({x + k, y});
                            if (found != ft.end())
                                sum += std::floor(found->second * weights[k + 2] / weightSum);
                        }
                        return sum;
                    };
                    const std::vector<uint8_t> pixels = NodePixels(node);
                    double ours = 0, theirs = 0;
                    int worst = 0;
                    for (uint32_t y = 0; y < node->h; ++y)
                        for (uint32_t x = 0; x < node->w; ++x)
                        {
                            const int gx = int(node->x + x) - node->originX;
                            const int gy = int(node->y + y) - node->originY;
                            const double expected = reference(gx, gy);
                            const int got = pixels[y * node->w + x];
                            ours += got;
                            theirs += expected;
                            const int diff = std::abs(got - int(std::lround(expected)));
                            worst = diff > worst ? diff : worst;
                        }
                    // Everything FreeType inked lies inside the node.
                    double inside = 0, all = 0;
                    for (auto& [at, value] : ft)
                    {
                        all += value;
                        const int tx = at.first + node->originX, ty = at.second + node->originY;
                        if (tx >= node->x && tx < node->x + node->w && ty >= node->y && ty < node->y + node->h)
                            inside += value;
                    }
                    EXPECT_EQ(inside, all) << what;
                    // Curves are flattened to a tolerance of half a pixel of the largest
                    // glyph (chords within about 1/32 pixel of the curve at 48 pixels): pixels
                    // on curved edges may differ by a few levels more than on straight ones.
                    EXPECT_LE(worst, 16) << what;
                    EXPECT_NEAR(ours, theirs, 0.01 * theirs + 64.0) << what;
                    ++glyphs;
                }
            }
        }
    }
    FT_Done_FreeType(library);
    EXPECT_GE(fonts, 5u);
    EXPECT_GE(glyphs, 40u);
}

// --- Grid fitting -----------------------------------------------------------------------

// The rows of a column through a glyph's stem: with the horizontal edges on whole pixels
// every pixel is empty or full.
std::vector<uint8_t> Column(const std::vector<uint8_t>& pixels, const QvxGlyphNode* node, int32_t glyphX)
{
    std::vector<uint8_t> column;
    const int32_t x = glyphX + node->originX - node->x;
    for (uint32_t y = 0; y < node->h; ++y)
        column.push_back(pixels[y * node->w + uint32_t(x)]);
    return column;
}

TEST_F(QvxGlyphTexturePoolTest, GridFittedGlyphsHaveBaselineXHeightAndCapHeightOnWholePixels)
{
    QvxGlyphTexturePool& pool = Pool(Config(1024, 1024, 1, 64, 2, 512, 512));
    QvxFontResource* font = Font(BoxesFont());
    uint32_t partialUnfitted = 0;
    for (uint32_t size16 = 97; size16 <= 40 * 16; size16 += 23)
    {
        const double px = size16 / 16.0;
        for (uint16_t glyph : {kGlyphH, kGlyphX, kGlyphE})
        {
            const std::string what = "glyph " + std::to_string(glyph) + " at " + std::to_string(px);
            QvxGlyphNode* fitted = Get(font, glyph, size16, kQvxGlyphExactSize | kQvxGlyphGridFit);
            QvxGlyphNode* plain = Get(font, glyph, size16, 0);
            ASSERT_TRUE(fitted && plain) << what;
            pool.Flush(m_renderer);
            const int32_t stemX = int32_t(std::floor(150 * px / 1024.0));
            const std::vector<uint8_t> column = Column(NodePixels(fitted), fitted, stemX);
            int32_t top = -1, bottom = -1;
            for (uint32_t y = 0; y < column.size(); ++y)
            {
                EXPECT_TRUE(column[y] == 0 || column[y] == 255) << what << " row " << y << ": " << int(column[y]);
                if (column[y] && top < 0)
                    top = int32_t(y);
                if (column[y])
                    bottom = int32_t(y);
            }
            // The baseline is the lower edge of the origin's row.
            EXPECT_EQ(bottom + fitted->y + 1, fitted->originY) << what;
            // The top is the cap height (700) or the x-height (500) rounded up to the pixel
            // grid of the fitter (a pixel of r / size units).
            const int32_t r = int32_t(size16 * 4 < 2048 ? size16 * 4 : 2048);
            const int32_t step = r / int32_t(size16 / 16);
            const int32_t height = glyph == kGlyphX ? 500 : 700;
            const int32_t units = int32_t(std::lround(height * r / 1024.0));
            const int32_t snapped = step * ((step + step * (r / step) + units) / step) - step * (r / step);
            EXPECT_EQ(fitted->originY - (top + int32_t(fitted->y)), snapped / step) << what;
            for (uint8_t v : Column(NodePixels(plain), plain, stemX))
                partialUnfitted += v != 0 && v != 255;
        }
    }
    // Unfitted, the same glyphs have edges inside pixels.
    EXPECT_GT(partialUnfitted, 0u);
}

TEST_F(QvxGlyphTexturePoolTest, GlyphsBelow97SixteenthsAndFarOutlinesAreNotFitted)
{
    Pool(Config(1024, 1024, 1, 64, 2, 512, 512));
    QvxFontResource* font = Font(BoxesFont());
    struct Row
    {
        const char* what;
        uint16_t glyph;
        uint32_t size16;
        bool fitted;
    } rows[] = {
        {"below 97/16 pixel", kGlyphH, 96, false},
        {"at 97/16 pixel", kGlyphH, 97, true},
        // Scaled for the fitter the outline lies beyond 16 bits: drawn unfitted, whole.
        {"far from the origin", kGlyphFar, 32 * 16, false},
        {"near the origin at that size", kGlyphB, 32 * 16, true},
    };
    for (const Row& row : rows)
    {
        QvxGlyphNode* fitted = Get(font, row.glyph, row.size16, kQvxGlyphExactSize | kQvxGlyphGridFit);
        QvxGlyphNode* plain = Get(font, row.glyph, row.size16, 0);
        ASSERT_TRUE(fitted && plain) << row.what;
        m_pool->Flush(m_renderer);
        const bool same = NodePixels(fitted) == NodePixels(plain) && fitted->w == plain->w && fitted->h == plain->h;
        EXPECT_EQ(!same, row.fitted) << row.what;
        // The far glyph keeps all its ink.
        uint32_t ink = 0;
        for (uint8_t v : NodePixels(fitted))
            ink += v;
        EXPECT_GT(ink, 0u) << row.what;
    }
}

// --- Params -----------------------------------------------------------------------------

TEST_F(QvxGlyphTexturePoolTest, GlyphParamsKeepGlyphsInsideTheLargestHeightAndBlursWhole)
{
    QvxGlyphTexturePool& pool = Pool(QvxFontCacheConfig());  // 48 high, margin 2: limit 42
    struct Row
    {
        const char* what;
        float scale;
        uint32_t size;
        float blurFactor, heightFactor;
        uint8_t flags, blurX, blurY;
        uint8_t keyFlags, keyBlurX, keyBlurY;
        uint32_t size16, scale256;
    } rows[] = {
        {"small glyph as it is", 20, 20, 1, 1024, 3, 0, 0, 3, 0, 0, 320, 256},
        {"too tall: shrunk, not grid fitted", 60, 60, 1, 1024, 3, 0, 0, 1, 0, 0, 672, 179},
        {"whole blur keeps the size", 20, 20, 1, 1024, 0, 0, 40, 0, 0, 40, 320, 256},
        {"blur 2.25 runs as 2: glyph shrinks by 2/2.25", 20, 20, 1, 1024, 0, 0, 36, 0, 0, 36, 284, 227},
        {"exact sizes keep fractional blurs", 20, 20, 1, 1024, 1, 0, 36, 1, 0, 36, 320, 256},
        {"blur grows with the display scale and stops at 15.75", 20, 20, 2, 1024, 1, 200, 0, 1, 252, 0, 320,
         256},
        {"quantised size above the pixel size grows the blur", 16, 20, 1, 512, 0x80, 32, 0, 0x80, 40, 0, 320, 256},
    };
    for (const Row& row : rows)
    {
        QvxGlyphKey filter;
        filter.flags = row.flags;
        filter.blurX = row.blurX;
        filter.blurY = row.blurY;
        filter.strength = 20;
        QvxGlyphKey key;
        uint32_t size16 = 0, scale256 = 0;
        pool.ComputeGlyphParams(row.scale, row.size, row.blurFactor, row.heightFactor, filter, &key, &size16,
                                &scale256);
        EXPECT_EQ(key.size, row.size) << row.what;
        EXPECT_EQ(key.strength, 20) << row.what;
        EXPECT_EQ(key.flags, row.keyFlags) << row.what;
        EXPECT_EQ(key.blurX, row.keyBlurX) << row.what;
        EXPECT_EQ(key.blurY, row.keyBlurY) << row.what;
        EXPECT_EQ(size16, row.size16) << row.what;
        EXPECT_EQ(scale256, row.scale256) << row.what;
    }
}

// --- Filters through the cache ------------------------------------------------------------

// The staged pixels of a square glyph with and without a look: blur in one axis widens the
// glyph only across that axis (with its own margin), knock-out leaves the halo without the
// glyph, strength 16 changes nothing.
TEST_F(QvxGlyphTexturePoolTest, BlurStrengthAndKnockOutFlagsShapeTheStagedGlyph)
{
    Pool(Config(512, 512, 1, 64, 2, 256, 256));
    QvxFontResource* font = Font(BoxesFont());
    auto ink = [](const QvxGlyphNode* node, const std::vector<uint8_t>& pixels, int32_t gx, int32_t gy) {
        const int32_t x = gx + node->originX - node->x, y = gy + node->originY - node->y;
        return x >= 0 && y >= 0 && x < node->w && y < node->h ? pixels[size_t(y) * node->w + size_t(x)] : 0;
    };
    // 'B' at 20.5 pixels: about 10 x 10 pixels, columns 0-10, rows -11 to -1.
    const uint32_t size16 = 20 * 16 + 8;
    QvxGlyphNode* plain = Get(font, kGlyphB, size16);
    QvxGlyphNode* strength16 = Get(font, kGlyphB, size16, kQvxGlyphGaussian, 0, 0, 16);
    QvxGlyphNode* blurredY = Get(font, kGlyphB, size16, 0, 0, 48);  // 3 pixels, stack blur
    QvxGlyphNode* gaussianX = Get(font, kGlyphB, size16, kQvxGlyphGaussian, 48, 0);
    QvxGlyphNode* knocked = Get(font, kGlyphB, size16, kQvxGlyphKnockOut, 48, 48);
    ASSERT_TRUE(plain && strength16 && blurredY && gaussianX && knocked);
    m_pool->Flush(m_renderer);
    const std::vector<uint8_t> p0 = NodePixels(plain), p1 = NodePixels(strength16), pY = NodePixels(blurredY),
                               pX = NodePixels(gaussianX), pK = NodePixels(knocked);
    EXPECT_EQ(p0, p1);
    EXPECT_EQ(blurredY->w, plain->w);
    EXPECT_EQ(blurredY->h, plain->h + 6);
    EXPECT_EQ(gaussianX->w, plain->w + 6);
    EXPECT_EQ(gaussianX->h, plain->h);
    std::set<int32_t> inkColumns, inkRows;
    for (int32_t gx = -8; gx < 18; ++gx)
        for (int32_t gy = -18; gy < 8; ++gy)
            if (ink(plain, p0, gx, gy))
                inkColumns.insert(gx), inkRows.insert(gy);
    EXPECT_EQ(ink(plain, p0, 5, -5), 255);
    for (int32_t gx = -8; gx < 18; ++gx)
        for (int32_t gy = -18; gy < 8; ++gy)
        {
            // Blurred across one axis only: nothing beside the ink of the other.
            if (!inkColumns.count(gx))
                EXPECT_EQ(ink(blurredY, pY, gx, gy), 0) << gx << "," << gy;
            if (!inkRows.count(gy))
                EXPECT_EQ(ink(gaussianX, pX, gx, gy), 0) << gx << "," << gy;
        }
    EXPECT_GT(ink(blurredY, pY, 5, 1), 0);   // below the glyph
    EXPECT_GT(ink(blurredY, pY, 5, -12), 0); // above it
    EXPECT_GT(ink(gaussianX, pX, -2, -5), 0);
    EXPECT_GT(ink(gaussianX, pX, 11, -5), 0);
    // Knock-out: the glyph's own area is cut out of its blur, the halo stays.
    EXPECT_EQ(ink(knocked, pK, 5, -5), 0);
    EXPECT_GT(ink(knocked, pK, 5, 1), 0);
    EXPECT_GT(ink(knocked, pK, -1, -5), 0);
}

// --- Allocation -------------------------------------------------------------------------

TEST_F(QvxGlyphTexturePoolTest, GlyphTallerThanTheBandIsRefusedAndReported)
{
    QvxGlyphTexturePool& pool = Pool(Config(256, 256, 1, 20, 1, 128, 128));
    QvxFontResource* font = Font(BoxesFont());
    // 'I' is 700 units tall: 26 pixels of ink plus the margins.
    EXPECT_EQ(Get(font, kGlyphI, 26 * 16), nullptr);
    ASSERT_EQ(m_listener.notFit.size(), 1u);
    EXPECT_EQ(std::get<0>(m_listener.notFit[0]).glyphIndex, kGlyphI);
    EXPECT_GT(std::get<2>(m_listener.notFit[0]), 20u);
    EXPECT_EQ(pool.GlyphCount(), 0u);
    // One that fits the band is kept.
    EXPECT_NE(Get(font, kGlyphI, 20 * 16), nullptr);
    EXPECT_EQ(m_listener.notFit.size(), 1u);
}

TEST_F(QvxGlyphTexturePoolTest, MoreGlyphsThanTheScratchHoldsForceAFlushAndAllReachTheTexture)
{
    QvxGlyphTexturePool& pool = Pool(Config(256, 256, 1, 24, 2, 64, 64));
    QvxFontResource* font = Font(BoxesFont());
    std::vector<QvxGlyphNode*> nodes;
    for (uint32_t px = 10; px < 30; ++px)
        nodes.push_back(Get(font, kGlyphB, px * 16 + 5));
    for (QvxGlyphNode* node : nodes)
        ASSERT_NE(node, nullptr);
    // 20 glyphs of 9 to 19 pixels plus margins do not fit a 64 x 64 scratch image at once.
    ASSERT_NE(Texture(0), nullptr);
    EXPECT_GE(Texture(0)->UpdateCount(), 1u);
    pool.Flush(m_renderer);
    EXPECT_EQ(pool.PendingUploads(), 0u);
    ASSERT_EQ(m_listener.rasterized.size(), nodes.size());
    uint32_t uploaded = 0;
    for (auto [texture, count] : m_listener.uploads)
        uploaded += count;
    EXPECT_EQ(uploaded, nodes.size());
    for (const RecordingListener::Raster& raster : m_listener.rasterized)
    {
        EXPECT_EQ(NodePixels(raster.node), raster.pixels) << "glyph of " << raster.key.size;
        uint32_t ink = 0;
        for (uint8_t v : raster.pixels)
            ink += v;
        EXPECT_GT(ink, 0u);
    }
}

TEST_F(QvxGlyphTexturePoolTest, ContentLostDropsTheTexturesGlyphsAndTheNextRequestRasterisesAgain)
{
    QvxGlyphTexturePool& pool = Pool(Config(256, 256, 1, 24, 2, 128, 128));
    QvxFontResource* font = Font(BoxesFont());
    QvxGlyphNode* node = Get(font, kGlyphB, 16 * 16);
    ASSERT_NE(node, nullptr);
    const QvxGlyphKey key = node->key;
    pool.Flush(m_renderer);
    const std::vector<uint8_t> before = NodePixels(node);
    RecordingTexture* texture = Texture(0);
    ASSERT_NE(texture, nullptr);
    // Held here so that the test can look at it after the pool lets it go.
    texture->AddRef();
    EXPECT_EQ(texture->LastUsage(), kQvxTextureUsageUpdatable);
    EXPECT_EQ(texture->LastFormat(), uint32_t(Image_A8));
    EXPECT_EQ(texture->GetWidth(), 256u);

    // A second glyph still waiting for its upload goes with the contents.
    ASSERT_NE(Get(font, kGlyphW, 12 * 16), nullptr);
    EXPECT_EQ(pool.PendingUploads(), 1u);
    texture->SignalEvent(kQvxTextureContentLost);
    EXPECT_EQ(pool.FindGlyph(key), nullptr);
    EXPECT_EQ(pool.GlyphCount(), 0u);
    EXPECT_EQ(pool.PendingUploads(), 0u);
    EXPECT_EQ(m_listener.evicted.size(), 2u);
    // The host restores the texture: made again, empty.
    EXPECT_EQ(texture->AskReupload(), 1);
    EXPECT_EQ(texture->PixelAt(node->x + node->w / 2, node->y + node->h / 2), 0);

    const size_t rasterized = m_listener.rasterized.size();
    QvxGlyphNode* again = Get(font, kGlyphB, 16 * 16);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(m_listener.rasterized.size(), rasterized + 1);
    pool.Flush(m_renderer);
    EXPECT_EQ(NodePixels(again), before);

    // Destroyed: the same, and the pool lets the texture go; the next glyph makes a new one.
    texture->SignalEvent(kQvxTextureDestroyed);
    EXPECT_EQ(pool.TextureAt(0), nullptr);
    EXPECT_EQ(texture->ListenerCount(), 0u);
    ASSERT_NE(Get(font, kGlyphB, 16 * 16), nullptr);
    ASSERT_NE(pool.TextureAt(0), nullptr);
    EXPECT_NE(pool.TextureAt(0), texture);
    texture->Release();
}

TEST_F(QvxGlyphTexturePoolTest, FailedUpdateDropsTheGlyphsInsteadOfKeepingThemUnuploaded)
{
    QvxGlyphTexturePool& pool = Pool(Config(256, 256, 1, 24, 2, 128, 128));
    QvxFontResource* font = Font(BoxesFont());
    ASSERT_NE(Get(font, kGlyphB, 16 * 16), nullptr);
    m_renderer->FailUpdates(true);
    pool.Flush(m_renderer);
    EXPECT_EQ(pool.GlyphCount(), 0u);
    EXPECT_EQ(m_listener.evicted.size(), 1u);
    EXPECT_TRUE(m_listener.uploads.empty());
    m_renderer->FailUpdates(false);
    ASSERT_NE(Get(font, kGlyphB, 16 * 16), nullptr);
    pool.Flush(m_renderer);
    EXPECT_EQ(m_listener.uploads.size(), 1u);
}

TEST_F(QvxGlyphTexturePoolTest, HitMovesTheSlotToTheRecentEndAndEvictionTakesTheOldest)
{
    // One texture of 64 x 32: two bands of 16, so a handful of glyphs fill it.
    QvxGlyphTexturePool& pool = Pool(Config(64, 32, 1, 16, 1, 64, 64));
    QvxFontResource* font = Font(BoxesFont());
    QvxGlyphNode* first = Get(font, kGlyphB, 160);
    ASSERT_NE(first, nullptr);
    const QvxGlyphKey firstKey = first->key;
    uint32_t made = 0;
    for (uint32_t size16 = 161; size16 < 240 && m_listener.evicted.empty(); ++size16, ++made)
    {
        // Keep the first glyph recent.
        ASSERT_EQ(Get(font, kGlyphB, 160), first);
        ASSERT_NE(Get(font, kGlyphB, size16), nullptr);
    }
    ASSERT_FALSE(m_listener.evicted.empty());
    EXPECT_GT(made, 8u);
    EXPECT_EQ(pool.FindGlyph(firstKey), first);
    for (const QvxGlyphKey& key : m_listener.evicted)
        EXPECT_FALSE(key == firstKey);
}

// Keys compare in a few words: a key that differs from another in any one field, the
// last ones of each word included, is another glyph image, and equal keys hash alike.
TEST(QvxGlyphKeyTest, KeysDifferingInAnyOneFieldAreApart)
{
    QvxGlyphKey base;
    base.font = reinterpret_cast<QvxFontResource*>(uintptr_t(0x7F00AB10));
    base.glyphIndex = 0x1234;
    base.size = 0x0102;
    base.flags = 0x05;
    base.blurX = 0x10;
    base.blurY = 0x20;
    base.strength = 16;
    base.extra = 0x02;
    struct Case
    {
        const char* field;
        void (*change)(QvxGlyphKey&);
    };
    const Case cases[] = {
        {"font", [](QvxGlyphKey& k) { k.font = reinterpret_cast<QvxFontResource*>(uintptr_t(0x7F00AB20)); }},
        {"glyph index", [](QvxGlyphKey& k) { k.glyphIndex ^= 0x8000; }},
        {"size", [](QvxGlyphKey& k) { k.size ^= 0x0100; }},
        {"flags", [](QvxGlyphKey& k) { k.flags ^= kQvxGlyphGaussian; }},
        {"blur x", [](QvxGlyphKey& k) { k.blurX ^= 1; }},
        {"blur y", [](QvxGlyphKey& k) { k.blurY ^= 0x80; }},
        {"strength", [](QvxGlyphKey& k) { k.strength = 17; }},
        {"extra", [](QvxGlyphKey& k) { k.extra ^= 0x80; }},
    };
    const QvxGlyphKey copy = base;
    EXPECT_TRUE(copy == base);
    EXPECT_EQ(copy.Hash(), base.Hash());
    for (const Case& c : cases)
    {
        QvxGlyphKey other = base;
        c.change(other);
        EXPECT_FALSE(other == base) << c.field;
        EXPECT_TRUE(other != base) << c.field;
    }
    // The glyphs of one look sit in neighbouring homes; no two of them share one.
    QvxGlyphKey next = base;
    next.glyphIndex = uint16_t(base.glyphIndex + 1);
    EXPECT_EQ(next.Hash(), base.Hash() + 1);
}

// A slot that once had no room for a glyph is passed over for requests as large, until
// space comes free in it: the freed place must be found again, not left for a new slot or
// an eviction.
TEST_F(QvxGlyphTexturePoolTest, SpaceFreedInASlotThatRefusedAGlyphIsUsedAgain)
{
    // One band of 16 pixels across 64: three glyphs of the same size side by side.
    QvxGlyphTexturePool& pool = Pool(Config(64, 16, 1, 16, 1, 64, 64));
    QvxFontResource* first = Font(BoxesFont());
    QvxFontResource* second = Font(BoxesFont());
    QvxFontResource* third = Font(BoxesFont());
    QvxFontResource* fourth = Font(BoxesFont());
    QvxGlyphNode* a = Get(first, kGlyphB, 24 * 16);
    ASSERT_NE(a, nullptr);
    const uint32_t freedX = a->x, freedY = a->y;
    // Each of these is refused by the slots before it and opens a slot of its own.
    QvxGlyphNode* b = Get(second, kGlyphB, 24 * 16);
    QvxGlyphNode* c = Get(third, kGlyphB, 24 * 16);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(b->x, a->x);
    ASSERT_NE(c->x, b->x);
    ASSERT_EQ(pool.GlyphCount(), 3u);

    pool.EvictFont(first);
    ASSERT_EQ(m_listener.evicted.size(), 1u);
    QvxGlyphNode* d = Get(fourth, kGlyphB, 24 * 16);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->x, freedX);
    EXPECT_EQ(d->y, freedY);
    EXPECT_EQ(m_listener.evicted.size(), 1u);
    EXPECT_EQ(pool.GlyphCount(), 3u);
}

// Random request sequences with locking, ageing, flushes and texture events: after every
// step live glyphs lie inside their slots, bands and textures and never overlap, the
// glyph table finds every live key at its node, locked slots are never evicted and every
// glyph that leaves is reported.
TEST_F(QvxGlyphTexturePoolTest, RandomRequestsKeepTheCacheConsistent)
{
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        m_listener = RecordingListener();
        QvxGlyphTexturePool& pool = Pool(Config(128, 100, 2, 20, 1, 64, 64));
        if (m_fonts.empty())
            Font(BoxesFont());
        QvxFontResource* font = m_fonts[0];
        using Id = std::tuple<uint16_t, uint16_t, uint8_t>;
        auto id = [](const QvxGlyphKey& k) { return Id{k.glyphIndex, k.size, k.flags}; };
        std::set<Id> live;
        uint32_t unreported = 0;
        m_listener.onEvict = [&](const QvxGlyphNode* node) {
            if (!live.erase(id(node->key)))
                ++unreported;
        };
        uint32_t state = seed * 7919u;
        auto next = [&state](uint32_t n) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % n;
        };
        uint32_t hits = 0, placed = 0;
        for (int step = 0; step < 1500; ++step)
        {
            const uint32_t op = next(100);
            if (op < 75)
            {
                const uint16_t glyph = uint16_t(kGlyphB + next(3));
                const uint32_t size16 = (3 + next(26)) * 16 + next(2) * 8;
                const uint8_t flags = next(4) == 0 ? kQvxGlyphOversample : 0;
                const bool known = m_pool->FindGlyph([&] {
                    QvxGlyphKey k;
                    k.font = font;
                    k.glyphIndex = glyph;
                    k.size = uint16_t(size16);
                    k.flags = flags;
                    return k;
                }()) != nullptr;
                QvxGlyphNode* node = Get(font, glyph, size16, flags);
                if (node)
                {
                    hits += known;
                    placed += !known;
                    live.insert(id(node->key));
                    if (next(5) == 0)
                        QvxGlyphTexturePool::LockSlot(node);
                }
            }
            else if (op < 83)
                pool.UnlockSlots();
            else if (op < 93)
                pool.Flush(m_renderer);
            else if (op < 98 || op == 99)
            {
                RecordingTexture* texture = Texture(next(2));
                if (texture)
                {
                    m_listener.insideTextureEvent = true;
                    texture->SignalEvent(op == 99 ? kQvxTextureDestroyed : kQvxTextureContentLost);
                    m_listener.insideTextureEvent = false;
                }
            }
            else
            {
                // A batch draws from every live glyph: nothing may be evicted for room
                // until the next ageing.
                for (const Id& glyph : live)
                {
                    QvxGlyphKey k;
                    k.font = font;
                    k.glyphIndex = std::get<0>(glyph);
                    k.size = std::get<1>(glyph);
                    k.flags = std::get<2>(glyph);
                    if (QvxGlyphNode* node = pool.FindGlyph(k))
                        QvxGlyphTexturePool::LockSlot(node);
                }
            }

            // Invariants.
            std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>> rects;
            uint32_t count = 0;
            pool.VisitSlots([&](const QvxGlyphSlot& slot) {
                const QvxGlyphBand& band = *slot.band;
                EXPECT_LE(slot.x + slot.w, 128u);
                EXPECT_LE(band.y + band.h, 100u);
                EXPECT_EQ(slot.TextureIndex(), band.texture);
                QvxGlyphTexturePool::VisitNodes(slot, [&](const QvxGlyphNode& node) {
                    if (node.key.IsEmpty())
                        return;
                    ++count;
                    EXPECT_GE(node.x, slot.x);
                    EXPECT_LE(node.x + node.w, slot.x + slot.w);
                    EXPECT_GE(node.y, band.y);
                    EXPECT_LE(node.y + node.h, band.y + band.h);
                    EXPECT_EQ(pool.FindGlyph(node.key), &node);
                    EXPECT_TRUE(live.count(id(node.key))) << "a live glyph the test was not given";
                    rects.push_back({slot.TextureIndex(), node.x, node.y, node.w, node.h});
                });
            });
            for (uint32_t b = 0; b < pool.BandCount(); ++b)
            {
                const QvxGlyphBand& band = pool.BandAt(b);
                uint32_t end = 0;
                for (const QvxGlyphSlot* slot = band.firstSlot; slot; slot = slot->right)
                {
                    EXPECT_GE(slot->x, end) << "slots of a band overlap";
                    end = slot->x + slot->w;
                }
                EXPECT_LE(end, band.used);
            }
            EXPECT_EQ(count, pool.GlyphCount());
            EXPECT_EQ(count, live.size()) << "every glyph that left was reported";
            for (size_t i = 0; i < rects.size(); ++i)
                for (size_t j = i + 1; j < rects.size(); ++j)
                {
                    auto [ta, xa, ya, wa, ha] = rects[i];
                    auto [tb, xb, yb, wb, hb] = rects[j];
                    const bool overlap = ta == tb && xa < xb + wb && xb < xa + wa && ya < yb + hb && yb < ya + ha;
                    EXPECT_FALSE(overlap) << "step " << step;
                }
            if (HasFailure())
            {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
        EXPECT_EQ(unreported, 0u);
        EXPECT_EQ(m_listener.lockedEvictions, 0u) << "a locked slot was evicted";
        EXPECT_GT(placed, 200u);
        EXPECT_GT(hits, 50u);
        EXPECT_GT(m_listener.evicted.size(), 100u);
        m_pool.reset();
    }
}
}
