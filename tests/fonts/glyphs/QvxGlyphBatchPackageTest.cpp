/*
 * Checks how lines of text become batches of textured quads: the fixture feeds an array of glyph
 * entries to the font cache, which rasterises glyphs into its textures, builds a package and draws
 * it through a recording renderer. The expected quads are recomputed from the texture nodes, so
 * size, pen position, uv and clipping are checked separately. Positions are in twips, 20 to a
 * pixel. Later tests cover how long a package lives: it stands while its quantised size, fonts and
 * renderer stay the same, and its handle outlives it. The last test feeds random input and checks
 * rules that must hold for whatever comes.
 */
#include "fonts/glyphs/QvxGlyphBatchPackage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fonts/ArrayGlyphSource.h"
#include "tests/support/fonts/BoxTypeface.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// The two colours differ so that a quad's colour tells which pass, shadow or text, produced it.
constexpr uint32_t kTextColor = 0xFF102030u;
constexpr uint32_t kShadowColor = 0x80FF0000u;
constexpr uint16_t kRaster = kQvxGlyphEntryRaster;

class QvxGlyphBatchPackageTest : public KernelTest
{
protected:
    // The view is far larger than the text of the tests that leave it alone, so quads are clipped
    // only where a test narrows it. The renderer is given frame events because some tests send
    // them to the cache.
    void SetUp() override
    {
        KernelTest::SetUp();
        m_cache = new QvxFontCacheManagerImpl;
        m_face = new BoxTypeface(1000);
        m_font = NewFont();
        m_renderer = RecordingRenderer::Create();
        m_renderer->SetCapabilities(kQvxRendererFrameEvents);
        m_context.renderer = m_renderer;
        m_view.viewRect = VRectF{-100000.0f, -100000.0f, 100000.0f, 100000.0f};
        SetDisplayScale(1.0f);
    }
    // The cache goes first, while the font, the face and the renderer it worked with still exist.
    // Tests that have already deleted the cache or released the font set the pointer to null,
    // which delete accepts and the check skips.
    void TearDown() override
    {
        delete m_cache;
        if (m_font)
            m_font->Release();
        m_face->Release();
        m_renderer->Release();
        KernelTest::TearDown();
    }

    // Fonts made here share one face but are separate resources, and cached glyphs are keyed by
    // the font resource. The cast gives the null pointer a type and so chooses the constructor.
    QvxFontResource* NewFont() { return new QvxFontResource(m_face, static_cast<const QvxResourceBinding*>(nullptr)); }
    void SetDisplayScale(float scale)
    {
        m_view.displayScale = scale;
        m_view.matrix = VMatrix2D();
        // The matrix maps twips to device pixels and has to agree with displayScale: scale 1.5
        // gives 1.5 / 20 = 0.075.
        m_view.matrix.sx = m_view.matrix.sy = scale / 20.0f;
    }
    // Replaces the raster cache's layout with square textures. Small values make glyphs spill into
    // a second texture or run out of room. Tests call it before their first Build.
    void Configure(int32_t textures, int32_t side, int32_t bandHeight)
    {
        QvxFontCacheConfig config;
        config.textureCount = textures;
        config.textureWidth = config.textureHeight = side;
        config.maxGlyphHeight = bandHeight;
        m_cache->ApplyConfig(config, QvxVectorCacheConfig());
    }
    // Passing an earlier handle rebuilds its package, and callers must go on with the returned
    // handle. m_view and m_params are read at this point, so a test changes them before building.
    // The cache also writes to m_view.flags, and to the entries' flags in lines.
    QvxGlyphBatchHandle* Build(ArrayGlyphSource& lines, QvxGlyphBatchHandle* handle = nullptr, float x = 0.0f,
                               float y = 0.0f)
    {
        return m_cache->CreateBatchPackage(nullptr, handle, &lines, m_context, x, y, &m_view, m_params,
                                           lines.RasterCount());
    }
    // Clears the record first, so the result holds the batches of this draw alone. It is returned
    // by value and can be compared with a later draw.
    std::vector<RecordedGlyphBatch> Draw(QvxGlyphBatchHandle* handle)
    {
        m_renderer->ClearGlyphBatches();
        m_cache->DisplayBatchPackage(handle, m_context, VColorTransform(), VMatrix2D());
        return m_renderer->GlyphBatches();
    }
    // One line at (x, baseline) of the glyphs, all raster, `advance` apart.
    static void OneLine(ArrayGlyphSource& lines, QvxFontResource* font, std::vector<uint16_t> glyphs, float size,
                        int32_t advance = 300, float x = 200.0f, float baseline = 1000.0f)
    {
        lines.AddLine(x, baseline);
        for (uint16_t glyph : glyphs)
            lines.AddEntry(glyph, advance, size, kRaster, font, kTextColor);
    }

    QvxFontCacheManagerImpl* m_cache = nullptr;
    BoxTypeface* m_face = nullptr;
    QvxFontResource* m_font = nullptr;
    RecordingRenderer* m_renderer = nullptr;
    QvxGlyphDisplayContext m_context;
    QvxGlyphViewState m_view;
    QvxGlyphParams m_params;
};

// A tolerance of 0 demands exact equality, as for collapsed quads and for a package that is drawn
// again unchanged.
void ExpectRect(const VRectF& got, const VRectF& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.left, want.left, tolerance) << what;
    EXPECT_NEAR(got.top, want.top, tolerance) << what;
    EXPECT_NEAR(got.right, want.right, tolerance) << what;
    EXPECT_NEAR(got.bottom, want.bottom, tolerance) << what;
}

// The uv rectangle of a node as its texture shows it, one pixel in from every side.
VRectF NodeUv(const QvxGlyphNode& node, float width, float height)
{
    // A node at x = 10 with w = 20 in a texture 256 wide gives 11/256 to 29/256.
    return VRectF{(node.x + 1.0f) / width, (node.y + 1.0f) / height, (node.x + node.w - 1.0f) / width,
                  (node.y + node.h - 1.0f) / height};
}

// The screen rectangle of a node's glyph before it is placed at the pen: the node less its
// one-pixel border, from the glyph origin, in twips, scaled by `factor` (k = 3 with
// oversampling).
VRectF NodeScreen(const QvxGlyphNode& node, float k, float factor)
{
    // Oversampling widens the raster in x only, so k divides x distances and leaves y alone. A
    // node 12 wide covers (12 - 2) * 20 = 200 twips at k = 1 and a third of that at k = 3.
    const float left = (float(node.x) - float(node.originX) + 1.0f) * 20.0f / k;
    const float top = (float(node.y) - float(node.originY) + 1.0f) * 20.0f;
    return VRectF{left * factor, top * factor, (left + (node.w - 2.0f) * 20.0f / k) * factor,
                  (top + (node.h - 2.0f) * 20.0f) * factor};
}

VRectF Moved(VRectF r, float dx, float dy)
{
    return VRectF{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The size grows by a quarter, rounded up, before the table is searched: 10 becomes 13 and picks
// 16, 20 becomes 25 and picks 26. Grown sizes above 255 skip the table and give 255: 204 grows to
// 255 and picks 256, while 205 grows to 257 and gives 255.
TEST(QvxFontCacheSizeTest, QuantizeGlyphSizeAgreesWithTheFirstTableSizeAtLeastTheGrownSize)
{
    const uint32_t table[] = {0,  2,  4,  6,  8,  12, 16, 18,  22,  26,  32,  36,  40,  45,
                              50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 256};
    for (uint32_t a = 0; a < 2000; ++a)
    {
        const uint32_t grown = a + ((a + 3) >> 2);
        uint32_t want = 255;
        if (grown <= 255)
            for (uint32_t size : table)
                if (size >= grown)
                {
                    want = size;
                    break;
                }
        ASSERT_EQ(QvxFontCacheManagerImpl::QuantizeGlyphSize(a), want) << a;
    }
}

// Cutting a side moves its uv by the same share. In the fourth row x runs from -20 to 20 and loses
// its left half, so u moves from 0.5 to 0.7. A quad that merely touches the edge has no area
// inside and counts as outside.
TEST(QvxClipGlyphQuadTest, QuadsAreCutWithTheirUvInProportionAndOutsideOnesCollapse)
{
    const VRectF clip{0, 0, 100, 100};
    const struct
    {
        const char* what;
        VRectF screen;
        VRectF uv;
        bool drawn;
        VRectF wantScreen;
        VRectF wantUv;
    } rows[] = {
        {"inside", {10, 10, 50, 50}, {0.1f, 0.2f, 0.3f, 0.4f}, true, {10, 10, 50, 50}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"right half out", {80, 10, 120, 50}, {0.0f, 0.0f, 0.4f, 0.8f}, true, {80, 10, 100, 50}, {0.0f, 0.0f, 0.2f, 0.8f}},
        {"top quarter out", {10, -10, 50, 30}, {0.0f, 0.0f, 1.0f, 1.0f}, true, {10, 0, 50, 30}, {0.0f, 0.25f, 1.0f, 1.0f}},
        {"left and bottom out", {-20, 60, 20, 140}, {0.5f, 0.5f, 0.9f, 0.9f}, true, {0, 60, 20, 100}, {0.7f, 0.5f, 0.9f, 0.7f}},
        {"all outside", {120, 10, 160, 50}, {0.1f, 0.1f, 0.2f, 0.2f}, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"touching the edge", {100, 10, 140, 50}, {0.1f, 0.1f, 0.2f, 0.2f}, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        QvxGlyphQuad quad;
        quad.screen = row.screen;
        quad.uv = row.uv;
        EXPECT_EQ(Qvx_ClipGlyphQuad(&quad, clip), row.drawn) << row.what;
        ExpectRect(quad.screen, row.wantScreen, 1e-4f, row.what);
        ExpectRect(quad.uv, row.wantUv, 1e-6f, row.what);
    }
}

// Raster size and drawn size differ here: the glyph is rasterised at 16 and its rectangle shrunk
// by 10 / 16 = 0.625. Advances are in twips already and are not scaled, so the pens stand at 233,
// 533, 833 and 1133.
TEST_F(QvxGlyphBatchPackageTest, QuantizedQuadsAreTheNodeRectanglesScaledToTheEntrySizeAtThePen)
{
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {1, 2, 3}, 10.0f, 300, 200.0f, 1000.0f);
    lines.AddEntry(4, 250, 10.0f, kRaster, m_font, 0xFF00FF00u);
    QvxGlyphBatchHandle* handle = Build(lines, nullptr, 33.0f, 44.0f);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->package, nullptr);
    const QvxGlyphBatchPackage& package = *handle->package;
    EXPECT_FALSE(package.incomplete);
    EXPECT_FALSE(package.slotMissing);
    ASSERT_EQ(package.records.Size(), 4u);
    const std::vector<RecordedGlyphBatch> draws = Draw(handle);
    // The glyphs fit into one texture, so a single batch is expected.
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].quads.size(), 4u);

    // Size 10 at display scale 1 rasterises at the quantised size 16.
    const float factor = 10.0f / float(QvxFontCacheManagerImpl::QuantizeGlyphSize(10));
    const float width = float(m_cache->RasterPool().TextureWidth());
    const float height = float(m_cache->RasterPool().TextureHeight());
    float penX = 33.0f + 200.0f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const QvxGlyphBatchRecord& record = package.records[i];
        ASSERT_NE(record.node, nullptr);
        EXPECT_EQ(record.key.size, 16u);
        EXPECT_EQ(record.size16, 10u) << "after filling the record keeps the entry's whole size";
        const QvxGlyphQuad& quad = draws[0].quads[i];
        ExpectRect(quad.uv, NodeUv(*record.node, width, height), 1e-6f, "uv");
        ExpectRect(quad.screen, Moved(NodeScreen(*record.node, 1.0f, factor), penX, 44.0f + 1000.0f), 1e-3f, "screen");
        EXPECT_EQ(quad.color, i < 3 ? kTextColor : 0xFF00FF00u);
        // The fourth advance moves the pen past the last quad and affects nothing that is
        // compared.
        penX += i < 3 ? 300.0f : 250.0f;
    }
    EXPECT_EQ(draws[0].textureId, m_cache->RasterPool().TextureAt(0)->GetTextureId());
}

// With exact size the raster size is the entry size times the display scale, rounded: 12 or 18
// pixels. The third row leaves oversampling allowed at scale 1.5 and expects the key to carry its
// flag.
TEST_F(QvxGlyphBatchPackageTest, ExactSizeQuadsScaleByTheDisplayScaleAndSnapPensToDevicePixels)
{
    const struct
    {
        float displayScale;
        uint8_t extra;
        bool oversampled;
    } rows[] = {{1.0f, kQvxGlyphNoOversampling, false}, {1.5f, kQvxGlyphNoOversampling, false}, {1.5f, 0, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.displayScale);
        SCOPED_TRACE(row.oversampled);
        SetDisplayScale(row.displayScale);
        // m_params outlives the loop's turn, so each row sets both fields anew.
        m_params.text.flags = kQvxGlyphExactSize | kQvxGlyphGridFit;
        m_params.text.extra = row.extra;
        ArrayGlyphSource lines;
        OneLine(lines, m_font, {5, 6}, 12.0f, 317, 211.0f, 1007.0f);
        QvxGlyphBatchHandle* handle = Build(lines, nullptr, 5.0f, 3.0f);
        ASSERT_NE(handle->package, nullptr);
        const QvxGlyphBatchPackage& package = *handle->package;
        const std::vector<RecordedGlyphBatch> draws = Draw(handle);
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].quads.size(), 2u);

        const float ds = row.displayScale;
        // Rounds a position to the nearest device pixel and back to twips. At scale 1.5 the line
        // start 216 is 16.2 pixels, which becomes 16 pixels or 213.33 twips.
        auto snap = [ds](float v) { return std::floor(v * ds / 20.0f + 0.5f) * 20.0f / ds; };
        float penX = snap(5.0f + 211.0f);
        const float penY = snap(3.0f + 1007.0f);
        const float width = float(m_cache->RasterPool().TextureWidth());
        const float height = float(m_cache->RasterPool().TextureHeight());
        for (uint32_t i = 0; i < 2; ++i)
        {
            const QvxGlyphBatchRecord& record = package.records[i];
            ASSERT_NE(record.node, nullptr);
            EXPECT_EQ(record.key.size, uint32_t(12.0f * ds + 0.5f));
            EXPECT_EQ((record.key.flags & kQvxGlyphOversample) != 0, row.oversampled);
            // scale256 is fixed point with 256 standing for 1. Dividing by it and by the display
            // scale brings raster pixels back to the entry's size.
            const float c = float(record.scale256) / 256.0f;
            // The line start is snapped in each case, but an oversampled glyph then keeps its
            // fractional pen. Without oversampling the second pen, 530.33 twips at scale 1.5, is
            // 39.775 pixels and snaps to 40, or 533.33. The snapped value is not fed back into
            // penX, so rounding does not add up along the line.
            const float at = row.oversampled ? penX : snap(penX);
            const VRectF want = Moved(NodeScreen(*record.node, row.oversampled ? 3.0f : 1.0f, 1.0f / (c * ds)), at, penY);
            ExpectRect(draws[0].quads[i].screen, want, 2e-3f, "screen");
            ExpectRect(draws[0].quads[i].uv, NodeUv(*record.node, width, height), 1e-6f, "uv");
            penX += 317.0f;
        }
        m_cache->ReleaseBatchPackage(handle);
    }
}

// A texture glyph brings its own texture, uv rectangle and origin, so the package points to the
// font's bitmap and the raster pool stays empty. The second entry has no texture glyph: it loses
// its raster bit and leaves the package incomplete.
TEST_F(QvxGlyphBatchPackageTest, TextureGlyphQuadsComeFromTheFontTextureWithoutRasterising)
{
    QvxImage* image = QvxImage::Create(Image_A8, 128, 64);
    ASSERT_NE(image, nullptr);
    auto holder = new QvxImageHolder(image, false);
    auto bitmap = new QvxBitmapResource(holder, kQvxImageUseExporter);
    auto set = new QvxTexGlyphSet(10);
    set->SetParams(48, 3, 128, 64);
    QvxTexGlyph glyph;
    glyph.texture = QvxResourceHandle(bitmap);
    glyph.left = 0.25f;
    glyph.top = 0.125f;
    glyph.right = 0.5f;
    glyph.bottom = 0.625f;
    glyph.originX = 0.3f;
    glyph.originY = 0.5f;
    ASSERT_TRUE(set->SetTexGlyph(3, glyph));
    QvxFontResource* font = NewFont();
    font->SetTexGlyphSet(set);

    m_params.shadowColor = kShadowColor;
    m_params.shadowOffsetX = 100;
    ArrayGlyphSource lines;
    OneLine(lines, font, {3}, 24.0f, 300, 500.0f, 2000.0f);
    lines.AddEntry(4, 300, 24.0f, kRaster, font, kTextColor);  // no texture glyph: vector
    QvxGlyphBatchHandle* handle = Build(lines);
    ASSERT_NE(handle->package, nullptr);
    EXPECT_EQ(m_cache->RasterPool().GlyphCount(), 0u) << "texture glyphs are never rasterised";
    EXPECT_TRUE(handle->package->incomplete);
    EXPECT_FALSE(lines.EntryAt(0, 1).flags & kRaster);
    const std::vector<RecordedGlyphBatch> draws = Draw(handle);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].textureId, holder->GetTexture(m_renderer)->GetTextureId());
    // Just the texture glyph has quads, one for the shadow and one for the text.
    ASSERT_EQ(draws[0].quads.size(), 2u);
    // (uv - origin) x texture size = texture pixels; x 1536 / 48 font units each; x 24 x
    // 20 / 1024 twips per unit.
    const float unit = 24.0f * 20.0f / 1024.0f * (1536.0f / 48.0f);
    const VRectF want{(0.25f - 0.3f) * 128.0f * unit + 500.0f, (0.125f - 0.5f) * 64.0f * unit + 2000.0f,
                      (0.5f - 0.3f) * 128.0f * unit + 500.0f, (0.625f - 0.5f) * 64.0f * unit + 2000.0f};
    for (const QvxGlyphQuad& quad : draws[0].quads)
    {
        ExpectRect(quad.uv, VRectF{0.25f, 0.125f, 0.5f, 0.625f}, 0.0f, "uv");
        // The shadow offset does not move texture-glyph quads.
        ExpectRect(quad.screen, want, 1e-3f, "screen");
    }
    EXPECT_EQ(draws[0].quads[0].color, kShadowColor);
    EXPECT_EQ(draws[0].quads[1].color, kTextColor);
    // The package goes before the font and the texture objects it draws from. The releases after
    // it give back the references the test itself created.
    m_cache->ReleaseBatchPackage(handle);
    font->Release();
    set->Release();
    bitmap->Release();
    holder->Release();
    image->Release();
}

// Shadow quads come first within the batch so that the text is painted over them. Four shadows and
// three texts make the 7 quads, in entry order within each pass.
TEST_F(QvxGlyphBatchPackageTest, OneCacheTextureGivesOneBatchWithShadowQuadsBeforeTextQuads)
{
    m_params.shadowColor = kShadowColor;
    m_params.shadowOffsetX = 40;
    m_params.shadowOffsetY = -60;
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {1, 2, 3}, 10.0f);
    lines.AddEntry(7, 300, 10.0f, 0, m_font, kTextColor);  // drawn from its vector glyph
    QvxGlyphBatchHandle* handle = Build(lines);
    const std::vector<RecordedGlyphBatch> draws = Draw(handle);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].quads.size(), 7u);
    // Every entry has a shadow, raster or not; only raster entries have text quads.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(draws[0].quads[i].color, kShadowColor) << i;
        EXPECT_TRUE(lines.EntryAt(0, i).flags & kQvxGlyphEntryShadow) << i;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(draws[0].quads[4 + i].color, kTextColor) << i;
        // Shadow and text of an entry use the same glyph, so their rectangles differ by the shadow
        // offset alone, given in twips.
        ExpectRect(draws[0].quads[i].screen, Moved(draws[0].quads[4 + i].screen, 40.0f, -60.0f), 1e-3f, "offset");
    }
    // The vector-drawn entry leaves the package incomplete.
    EXPECT_TRUE(handle->package->incomplete);

    // A shadow that hides the text draws the shadow pass only.
    m_params.shadow.flags = 0x40;
    handle = Build(lines, handle);
    const std::vector<RecordedGlyphBatch> hidden = Draw(handle);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].quads.size(), 4u);
    for (const QvxGlyphQuad& quad : hidden[0].quads)
        EXPECT_EQ(quad.color, kShadowColor);
}

// A batch has one texture, so two textures and two passes give four batches. Both shadow batches
// must precede the text batches: drawn texture by texture, a shadow from the second texture could
// cover text from the first.
TEST_F(QvxGlyphBatchPackageTest, SeveralCacheTexturesGiveABatchPerTextureAndPassShadowsFirst)
{
    Configure(2, 64, 32);
    m_params.shadowColor = kShadowColor;
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 24.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    ASSERT_NE(handle->package, nullptr);
    ASSERT_FALSE(handle->package->slotMissing);
    std::set<QvxTexture*> textures;
    for (uint32_t i = 0; i < handle->package->records.Size(); ++i)
        textures.insert(handle->package->records[i].texture);
    ASSERT_EQ(textures.size(), 2u) << "the glyphs must spread over both textures";

    const std::vector<RecordedGlyphBatch> draws = Draw(handle);
    ASSERT_EQ(draws.size(), 4u);
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    size_t quads = 0;
    for (size_t d = 0; d < draws.size(); ++d)
    {
        const uint32_t colour = d < 2 ? kShadowColor : kTextColor;
        for (const QvxGlyphQuad& quad : draws[d].quads)
            EXPECT_EQ(quad.color, colour) << d;
        pairs.insert({draws[d].textureId, colour});
        quads += draws[d].quads.size();
    }
    EXPECT_EQ(pairs.size(), 4u) << "every (texture, pass) is one batch";
    // Twelve entries with a shadow quad and a text quad each.
    EXPECT_EQ(quads, 24u);
}

// The view is applied when the package is built, so each change of m_view or m_params is followed
// by a rebuild. The first draw, in the wide view, gives the uncut quad that the later ones are
// measured against.
TEST_F(QvxGlyphBatchPackageTest, TextQuadsAreClippedToTheViewAndMostlyHiddenShadowsCollapse)
{
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {3}, 20.0f, 300, 0.0f, 1000.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    const QvxGlyphQuad whole = Draw(handle)[0].quads[0];
    const float middle = 0.5f * (whole.screen.left + whole.screen.right);

    // The view's right edge through the middle of the glyph: half of it, half of its uv.
    m_view.viewRect = VRectF{-10000.0f, -10000.0f, middle, 10000.0f};
    handle = Build(lines, handle);
    const QvxGlyphQuad cut = Draw(handle)[0].quads[0];
    ExpectRect(cut.screen, VRectF{whole.screen.left, whole.screen.top, middle, whole.screen.bottom}, 1e-3f, "screen");
    ExpectRect(cut.uv, VRectF{whole.uv.left, whole.uv.top, 0.5f * (whole.uv.left + whole.uv.right), whole.uv.bottom},
               1e-6f, "uv");

    // With kQvxGlyphViewNoClip text quads are left whole.
    m_view.flags = kQvxGlyphViewNoClip;
    handle = Build(lines, handle);
    ExpectRect(Draw(handle)[0].quads[0].screen, whole.screen, 1e-3f, "not clipped");
    m_view.flags = 0;

    // A shadow moved so that the view keeps less than half of it is not drawn; one that
    // keeps more is clipped.
    m_params.shadowColor = kShadowColor;
    // This flag hides the text, so the first quad of the draw is the shadow's.
    m_params.shadow.flags = 0x40;
    const float quarter = 0.25f * (whole.screen.right - whole.screen.left);
    // The view ends at the glyph's middle, so moving the shadow right by a quarter of its width
    // leaves about a quarter visible and moving it left leaves about three quarters. Offsets are
    // whole twips, hence the rounding.
    m_params.shadowOffsetX = int16_t(std::lround(quarter));
    handle = Build(lines, handle);
    const QvxGlyphQuad hidden = Draw(handle)[0].quads[0];
    // The collapsed quad keeps its place in the batch as an empty rectangle at the view's top left
    // corner, so the number of quads does not change.
    ExpectRect(hidden.screen, VRectF{-10000.0f, -10000.0f, -10000.0f, -10000.0f}, 0.0f, "collapsed");
    ExpectRect(hidden.uv, VRectF{}, 0.0f, "collapsed uv");
    m_params.shadowOffsetX = int16_t(-std::lround(quarter));
    handle = Build(lines, handle);
    const QvxGlyphQuad kept = Draw(handle)[0].quads[0];
    EXPECT_NEAR(kept.screen.left, whole.screen.left + float(m_params.shadowOffsetX), 1e-3f);
    EXPECT_NEAR(kept.screen.right, middle, 1e-3f);
}

// The package depends on the quantised size, not on the exact scale. 10 grows to 13 and 11 to 14,
// and both pick 16; 20 grows to 25 and picks 26, which the existing quads no longer match.
TEST_F(QvxGlyphBatchPackageTest, VerifiedPackageIsDrawnAgainWithoutRefillUntilItsQuantizedSizeChanges)
{
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {1, 2, 3, 4}, 10.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    const std::vector<RecordedGlyphBatch> first = Draw(handle);
    // Building writes flags into the source entries. The count is taken after the first build and
    // draw, so a silent refill would show as further writes.
    const uint32_t writes = lines.FlagWrites();
    // Forgets the calls of the first build, so the counts below cover the verification and the
    // second draw.
    m_renderer->ClearCalls();

    // 11 pixels quantise as 10 do (16): the package stands.
    EXPECT_TRUE(m_cache->VerifyBatchPackage(handle, m_context, 1.0f));
    EXPECT_TRUE(m_cache->VerifyBatchPackage(handle, m_context, 1.1f));
    const std::vector<RecordedGlyphBatch> again = Draw(handle);
    ASSERT_EQ(again.size(), first.size());
    ASSERT_EQ(again[0].quads.size(), first[0].quads.size());
    for (size_t i = 0; i < first[0].quads.size(); ++i)
    {
        ExpectRect(again[0].quads[i].screen, first[0].quads[i].screen, 0.0f, "screen");
        ExpectRect(again[0].quads[i].uv, first[0].quads[i].uv, 0.0f, "uv");
    }
    EXPECT_EQ(again[0].cacheId, first[0].cacheId) << "the renderer's batch object is kept";
    EXPECT_EQ(lines.FlagWrites(), writes);
    EXPECT_EQ(m_renderer->CountCalls("Texture#"), 0u) << "nothing rasterised or uploaded";
    EXPECT_EQ(m_renderer->CountCalls("CreateTexture"), 0u);

    // 20 pixels quantise to 26: the package must be made again.
    EXPECT_FALSE(m_cache->VerifyBatchPackage(handle, m_context, 2.0f));
    // Scale 0 (exact-size text) compares no sizes.
    EXPECT_TRUE(m_cache->VerifyBatchPackage(handle, m_context, 0.0f));
    // Rebuilding releases the renderer's batch object of the old quads.
    handle = Build(lines, handle);
    // Building drops the old batch object and creates no new one; the next draw makes it, which is
    // why it then has another id.
    EXPECT_EQ(m_renderer->LiveBatchCaches(), 0);
    EXPECT_NE(Draw(handle)[0].cacheId, first[0].cacheId);
}

// The third package mixes both fonts and must go as well, though one of its fonts lives on.
// Package a draws the dying font alone and b the surviving one.
TEST_F(QvxGlyphBatchPackageTest, FontDeathFreesExactlyThePackagesThatDrawIt)
{
    QvxFontResource* other = NewFont();
    ArrayGlyphSource mine, theirs, both;
    OneLine(mine, m_font, {1, 2}, 10.0f);
    OneLine(theirs, other, {1, 2}, 10.0f);
    OneLine(both, other, {3}, 10.0f);
    both.AddEntry(4, 300, 10.0f, kRaster, m_font, kTextColor);
    QvxGlyphBatchHandle* a = Build(mine);
    QvxGlyphBatchHandle* b = Build(theirs);
    QvxGlyphBatchHandle* c = Build(both);
    ASSERT_TRUE(a->package && b->package && c->package);
    EXPECT_EQ(m_cache->LiveBatchCount(), 3u);

    // The address is kept for comparison and is not dereferenced after the release.
    const QvxFontResource* dead = m_font;
    m_font->Release();
    // Keeps TearDown from releasing the font a second time.
    m_font = nullptr;
    EXPECT_EQ(a->package, nullptr);
    EXPECT_NE(b->package, nullptr);
    EXPECT_EQ(c->package, nullptr);
    EXPECT_EQ(m_cache->LiveBatchCount(), 3u) << "handles stay live without data";
    EXPECT_FALSE(m_cache->VerifyBatchPackage(a, m_context, 1.0f));
    EXPECT_TRUE(m_cache->VerifyBatchPackage(b, m_context, 1.0f));
    EXPECT_FALSE(m_cache->VerifyBatchPackage(c, m_context, 1.0f));
    EXPECT_FALSE(m_cache->IsFontRegistered(dead));
    // Cached glyphs are found by the font's address. A new font could be allocated at the same
    // address and would then be given the dead font's glyphs, so no node may still carry it.
    uint32_t deadGlyphs = 0;
    m_cache->RasterPool().VisitSlots([&](const QvxGlyphSlot& slot) {
        QvxGlyphTexturePool::VisitNodes(slot, [&](const QvxGlyphNode& node) { deadGlyphs += node.key.font == dead; });
    });
    EXPECT_EQ(deadGlyphs, 0u) << "no raster glyph may answer for the dead font's address";

    for (QvxGlyphBatchHandle* handle : {a, b, c})
        m_cache->ReleaseBatchPackage(handle);
    EXPECT_EQ(m_cache->LiveBatchCount(), 0u);
    other->Release();
}

// The cache works with one renderer at a time. Verifying with another one is enough to switch: the
// call gives up the old renderer's textures, listener and packages and then returns false.
TEST_F(QvxGlyphBatchPackageTest, RendererChangeFreesEveryPackageAndMovesTheEventListener)
{
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {1, 2}, 10.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    ASSERT_TRUE(m_cache->VerifyBatchPackage(handle, m_context, 1.0f));
    EXPECT_EQ(m_renderer->EventListenerCount(), 1u);
    EXPECT_EQ(m_renderer->LiveTextures().size(), 1u);

    // This renderer gets no capabilities, unlike the fixture's, so the cache must not register for
    // events with it.
    RecordingRenderer* second = RecordingRenderer::Create();
    QvxGlyphDisplayContext other;
    other.renderer = second;
    EXPECT_FALSE(m_cache->VerifyBatchPackage(handle, other, 1.0f));
    EXPECT_EQ(handle->package, nullptr);
    EXPECT_EQ(m_renderer->EventListenerCount(), 0u);
    EXPECT_TRUE(m_renderer->LiveTextures().empty()) << "the old renderer's cache textures are let go";
    EXPECT_EQ(second->EventListenerCount(), 0u) << "a renderer without events is not listened to";
    EXPECT_EQ(m_cache->CurrentRenderer(), second);

    // Called directly because Build would pass the fixture's context and switch back to the first
    // renderer. The last argument is the number of raster entries.
    handle = m_cache->CreateBatchPackage(nullptr, handle, &lines, other, 0, 0, &m_view, m_params, 2);
    m_cache->DisplayBatchPackage(handle, other, VColorTransform(), VMatrix2D());
    ASSERT_EQ(second->GlyphBatches().size(), 1u);
    EXPECT_EQ(second->GlyphBatches()[0].quads.size(), 2u);
    EXPECT_EQ(second->LiveTextures().size(), 1u);
    // The cache still uses the second renderer, which is released here, so it cannot wait for
    // TearDown. The null pointer makes the later delete harmless.
    delete m_cache;
    m_cache = nullptr;
    second->Release();
}

// The renderer object itself stays alive through the fixture's reference; the event alone has to
// make the cache let go of it. The handle remains, without a package.
TEST_F(QvxGlyphBatchPackageTest, RendererGoneEventDropsItsPackagesAndTextures)
{
    ArrayGlyphSource lines;
    OneLine(lines, m_font, {1, 2}, 10.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    m_renderer->SignalRendererEvent(kQvxRendererEventGone);
    EXPECT_EQ(m_cache->CurrentRenderer(), nullptr);
    EXPECT_EQ(m_renderer->EventListenerCount(), 0u);
    EXPECT_EQ(handle->package, nullptr);
    EXPECT_TRUE(m_renderer->LiveTextures().empty());
}

TEST_F(QvxGlyphBatchPackageTest, FullRasterCacheWarnsOncePerAgeingAndLeavesThePackageToBeRebuilt)
{
    Configure(1, 64, 32);
    auto log = new CapturingLog;
    m_context.log = log;
    const char* warning = "Warning: Increase raster glyph cache capacity - TextureConfig.\n";
    ArrayGlyphSource lines;
    std::vector<uint16_t> glyphs;
    // Forty glyphs of 24 pixels, quantised to 32, cannot all fit into one texture of 64 by 64, so
    // some are left without a slot.
    for (uint16_t g = 0; g < 40; ++g)
        glyphs.push_back(g);
    OneLine(lines, m_font, glyphs, 24.0f);
    QvxGlyphBatchHandle* handle = Build(lines);
    ASSERT_NE(handle->package, nullptr);
    EXPECT_TRUE(handle->package->slotMissing);
    EXPECT_TRUE(handle->package->incomplete);
    // Besides the package, the view is told that something is missing, through the flags the cache
    // writes back.
    EXPECT_TRUE(m_view.flags & kQvxGlyphViewIncomplete);
    EXPECT_GT(handle->package->records.Size(), 0u);
    EXPECT_LT(handle->package->records.Size(), 40u);
    EXPECT_EQ(lines.RasterCount(), handle->package->records.Size()) << "glyphs without a slot lose the raster bit";
    EXPECT_EQ(log->Count(17), 1u);
    EXPECT_TRUE(log->Has(17, warning));
    EXPECT_FALSE(m_cache->VerifyBatchPackage(handle, m_context, 1.0f));

    // Within the same ageing period no second warning.
    lines.SetFlagsEverywhere(kRaster, true);
    handle = Build(lines, handle);
    EXPECT_TRUE(handle->package->slotMissing);
    EXPECT_EQ(log->Count(17), 1u);
    // A frame later the warning is armed again.
    m_renderer->SignalRendererEvent(2);
    lines.SetFlagsEverywhere(kRaster, true);
    handle = Build(lines, handle);
    EXPECT_EQ(log->Count(17), 2u);
    log->Release();
}
// Random lines of random entries (sizes up to 4095 pixels, missing glyphs, no font,
// every flag), random display scales, scrolls and templates, a small cache: whatever
// comes, every batch is written in full, every drawn quad lies inside the clip
// rectangle, nothing is infinite, and a glyph without a quad leaves the package
// incomplete.
TEST_F(QvxGlyphBatchPackageTest, RandomLinesGiveFullBatchesOfFiniteQuadsInsideTheView)
{
    // Two small textures keep the cache short of room, so missing slots and evictions mix with the
    // other cases.
    Configure(2, 128, 32);
    // The fixed seed makes a failing round repeatable. Plain modulo is used because the results of
    // the standard distributions differ between libraries.
    std::mt19937 random(12345);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    QvxGlyphBatchHandle* handle = nullptr;
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE(round);
        ArrayGlyphSource lines;
        const uint32_t lineCount = 1 + pick(4);
        for (uint32_t l = 0; l < lineCount; ++l)
        {
            // Lines start between -1000 and 2999 twips, so some lie outside the view, and about
            // one in five is marked invisible.
            lines.AddLine(float(int32_t(pick(4000)) - 1000), float(pick(4000)), pick(5) != 0);
            const uint32_t entries = pick(12);
            for (uint32_t e = 0; e < entries; ++e)
            {
                const uint16_t glyph = pick(8) == 0 ? QvxGlyphSourceEntry::kNoGlyph : uint16_t(pick(1200));
                // About one size in six goes up to 4095 pixels; the others are multiples of 1/16
                // below 64, so fractional sizes occur.
                const float size = pick(6) == 0 ? float(pick(4096)) : float(pick(64 * 16)) / 16.0f;
                QvxGlyphSourceEntry& entry = lines.AddEntry(glyph, int32_t(pick(800)) - 200, size, uint16_t(random()),
                                                            pick(10) == 0 ? nullptr : m_font, uint32_t(random()));
                entry.style = pick(64);
                entry.offsetX = float(int32_t(pick(200)) - 100) / 100.0f;
            }
        }
        // Includes 0 and the extremes 0.05 and 40, where a division or a rounded size could give
        // infinite or empty results.
        const float scales[] = {0.0f, 0.05f, 1.0f, 2.5f, 40.0f};
        SetDisplayScale(scales[pick(5)]);
        m_view.scrollX = float(pick(2000));
        // Left and top stay below 2000 while right and bottom start at 2000, so the view is never
        // empty or inverted.
        m_view.viewRect = VRectF{float(pick(2000)), float(pick(2000)), 2000.0f + float(pick(4000)), 2000.0f + float(pick(4000))};
        m_view.flags = 0;
        m_params.text.flags = uint8_t(pick(2) ? kQvxGlyphExactSize | kQvxGlyphGridFit : kQvxGlyphGridFit);
        m_params.text.extra = uint8_t(pick(32));
        m_params.text.blurX = uint8_t(pick(3) == 0 ? pick(80) : 0);
        m_params.text.blurY = uint8_t(pick(3) == 0 ? pick(80) : 0);
        // A colour of 0 means no shadow, so setting the low bit keeps a random colour from turning
        // the shadow off by chance.
        m_params.shadowColor = pick(2) ? uint32_t(random()) | 1u : 0u;
        m_params.shadow.flags = uint8_t(pick(256));
        m_params.shadow.blurX = uint8_t(pick(80));
        m_params.shadowOffsetX = int16_t(int32_t(pick(2000)) - 1000);
        m_params.shadowOffsetY = int16_t(int32_t(pick(2000)) - 1000);
        m_params.filterClip = uint8_t(pick(2));
        // Dropping the handle in some rounds exercises first-time creation as well as rebuilding
        // over an older package.
        if (pick(4) == 0 && handle)
        {
            m_cache->ReleaseBatchPackage(handle);
            handle = nullptr;
        }
        handle = Build(lines, handle, float(pick(100)), float(pick(100)));
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(handle->package, nullptr);
        const QvxGlyphBatchPackage& package = *handle->package;
        uint32_t quads = 0;
        for (uint32_t b = 0; b < package.batches.Size(); ++b)
        {
            // A batch's size is fixed apart from its filling. If fewer quads were written than
            // counted, the rest would be drawn with whatever they held.
            EXPECT_EQ(package.batches[b].written, package.batches[b].count);
            quads += package.batches[b].count;
        }
        EXPECT_EQ(quads, package.quads.Size());
        // Records and quads correspond one to one, collapsed quads included.
        EXPECT_EQ(package.records.Size(), package.quads.Size());
        // Clip rectangles grow by at most 20 x 15.75 pixels of blur and move by the shadow.
        const float room = 20.0f * 16.0f + 1000.0f;
        for (uint32_t q = 0; q < package.quads.Size(); ++q)
        {
            const VRectF& r = package.quads[q].screen;
            ASSERT_TRUE(std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
                        std::isfinite(r.bottom));
            EXPECT_LE(r.left, r.right);
            EXPECT_LE(r.top, r.bottom);
            EXPECT_GE(r.left, m_view.viewRect.left - room);
            EXPECT_LE(r.right, m_view.viewRect.right + room);
        }
        // Looks for text that was meant to be drawn but has no quad: the line is visible, the
        // entry is drawn, its raster bit is gone and no shadow flag hides the text. Such an entry
        // must leave the package incomplete. The reverse is not checked, since a package can be
        // incomplete for other reasons.
        bool lost = false;
        for (uint32_t l = 0; l < lines.LineCount(); ++l)
            for (const QvxGlyphSourceEntry& entry : lines.LineAt(l).entries)
                lost |= lines.IsLineVisible(l) && !(entry.flags & kQvxGlyphEntryNotDrawn) &&
                        !(entry.flags & kRaster) && (m_params.shadowColor == 0 || !(m_params.shadow.flags & 0x60));
        if (lost)
        {
            EXPECT_TRUE(package.incomplete);
        }
        // The answer does not matter here; verifying and then drawing must simply work in whatever
        // state the round left the package.
        m_cache->VerifyBatchPackage(handle, m_context, m_view.displayScale);
        Draw(handle);
        // Sent in about a third of the rounds, so some builds follow a new frame and others share
        // the frame of the build before.
        if (pick(3) == 0)
            m_renderer->SignalRendererEvent(2);
    }
    // The handle cannot be null here, since each round asserts the one it built.
    m_cache->ReleaseBatchPackage(handle);
}
}  // namespace
