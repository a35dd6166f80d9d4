// The font cache's vector glyphs:
// - hit path: QvxFontCacheManagerImpl::FindVectorGlyphLocked of cached keys (lock, hash
//   lookup, LRU splice, reference) against FTC_ImageCache_Lookup hits on the same keys
//   (glyph index and two variants: plain and faux bold against two sizes).
// - miss path: building a vector glyph (outline to path shape, faux bold offsetting).
// - batch packages: verifying and displaying 200 unchanged packages of 40 raster glyphs
//   each, as text that stays still is drawn every frame (glyphs per second, one core).

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchFreeTypeFont.h"
#include "bench/BenchSupport.h"
#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxSystemTypeface.h"
#include "render/shape/QvxPathShape.h"
#include "sdk/SdkSystem.h"
#include "tests/support/fakes/NullRenderer.h"
#include "tests/support/fonts/ArrayGlyphSource.h"

namespace
{
// A texture that takes every upload and keeps nothing.
class NullTexture : public QvxTexture
{
public:
    bool Upload(const QvxImageDesc&, uint32_t) override { return true; }
    bool UpdateRects(const QvxImageDesc&, const QvxTextureUpdateRect*, uint32_t) override { return true; }
    void AddListener(QvxTextureListener*) override {}
    void RemoveListener(QvxTextureListener*) override {}
    uint32_t GetWidth() const override { return 1024; }
    uint32_t GetHeight() const override { return 1024; }
    uint32_t GetTextureId() const override { return 1; }
    QvxImageRect GetImageRect() const override { return QvxImageRect{0, 0, 1024, 1024}; }
};

// A renderer with frame events that draws nothing and counts the glyph quads it is given.
class CountingRenderer : public NullRenderer
{
public:
    QvxTexture* CreateTexture() override { return new NullTexture; }
    uint32_t GetCapabilities() const override { return kQvxRendererFrameEvents; }
    void DrawGlyphBatch(const QvxGlyphQuad*, uint32_t, uint32_t, uint32_t count, QvxTexture*,
                        const VColorTransform&, QvxGlyphBatchCache**) override
    {
        quads += count;
    }

    uint64_t quads = 0;
};

// Verify and display of unchanged packages: glyphs per second, and whether every
// package stood and drew all its glyphs.
void BenchBatchPackages(QvxFontResource* font, const std::vector<uint32_t>& glyphs)
{
    constexpr uint32_t kPackages = 200;
    constexpr uint32_t kGlyphsPerPackage = 40;
    constexpr int kFrames = 100;
    auto cache = new QvxFontCacheManagerImpl;
    auto renderer = new CountingRenderer;
    QvxGlyphDisplayContext context;
    context.renderer = renderer;
    QvxGlyphParams params;
    QvxGlyphViewState view;
    view.viewRect = VRectF{0.0f, 0.0f, 20000.0f, 20000.0f};
    view.matrix.sx = view.matrix.sy = 1.0f / 20.0f;
    std::vector<ArrayGlyphSource> sources(kPackages);
    std::vector<QvxGlyphBatchHandle*> handles;
    for (uint32_t p = 0; p < kPackages; ++p)
    {
        sources[p].AddLine(100.0f, 300.0f + 20.0f * float(p % 40));
        for (uint32_t g = 0; g < kGlyphsPerPackage; ++g)
            sources[p].AddEntry(uint16_t(glyphs[(p * 7 + g) % glyphs.size()]), 240, 12.0f, kQvxGlyphEntryRaster, font);
        handles.push_back(cache->CreateBatchPackage(nullptr, nullptr, &sources[p], context, 0.0f, 0.0f, &view, params,
                                                    kGlyphsPerPackage));
    }
    bool allStood = true;
    const VColorTransform transform;
    const VMatrix2D matrix;
    auto frames = [&] {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            for (QvxGlyphBatchHandle* handle : handles)
            {
                if (cache->VerifyBatchPackage(handle, context, 1.0f))
                    cache->DisplayBatchPackage(handle, context, transform, matrix);
                else
                    allStood = false;
            }
            // The renderer's frame end ages the caches, as a host's would.
            cache->OnRendererEvent(renderer, 2);
        }
    };
    frames();
    renderer->quads = 0;
    const double seconds = MedianSeconds(frames);
    const double glyphsPerFrame = double(kPackages) * kGlyphsPerPackage;
    std::printf("package_verify_display: %.1f M glyphs/s\n", glyphsPerFrame * kFrames / seconds / 1e6);
    if (!allStood || renderer->quads != uint64_t(glyphsPerFrame) * kFrames * 7)
        std::printf("warning: packages failed verification or drew %llu quads\n",
                    static_cast<unsigned long long>(renderer->quads));
    for (QvxGlyphBatchHandle* handle : handles)
        cache->ReleaseBatchPackage(handle);
    delete cache;
    renderer->Release();
}
}  // namespace

int main()
{
    if (!StartSdkSystem())
        return 1;
    const std::string path = BenchFontPath();
    constexpr int kPasses = 200;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, path.c_str(), 0, &face))
    {
        std::printf("skipped: no TrueType font at %s (set VARARERAZ_BENCH_FONT)\n", path.c_str());
        return 0;
    }
    const std::vector<uint32_t> glyphs = BenchGlyphIndices(face, 200);

    FTC_Manager manager = nullptr;
    FTC_ImageCache images = nullptr;
    FTC_Manager_New(library, 1, 32, ~FT_ULong(0), BenchRequestFace, const_cast<char*>(path.c_str()), &manager);
    FTC_ImageCache_New(manager, &images);
    auto peerPass = [&]() {
        uint32_t found = 0;
        for (int variant = 0; variant < 2; ++variant)
            for (uint32_t index : glyphs)
            {
                FTC_ImageTypeRec type{};
                type.face_id = FTC_FaceID(1);
                type.height = FT_UInt(32 + variant);
                type.flags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
                FT_Glyph glyph = nullptr;
                found += FTC_ImageCache_Lookup(images, &type, index, &glyph, nullptr) == 0 && glyph;
            }
        return found;
    };
    peerPass();

    auto typeface = new QvxSystemTypeface;
    if (!typeface->Open(path.c_str(), 0, 0))
    {
        std::printf("skipped: the font at %s cannot be opened\n", path.c_str());
        return 0;
    }
    auto font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    auto cache = new QvxFontCacheManagerImpl;
    cache->SetRendererEventsAvailable(true);
    bool locked = true;
    auto ourPass = [&]() {
        uint32_t found = 0;
        for (int variant = 0; variant < 2; ++variant)
            for (uint32_t index : glyphs)
            {
                QvxPathShape* shape =
                    locked ? cache->FindVectorGlyphLocked(font, index, 0, variant == 1, false, 0, 0, 0, nullptr)
                           : cache->FindVectorGlyph(font, index, 0, variant == 1, false, 0, 0, 0, nullptr);
                if (shape)
                {
                    ++found;
                    shape->Release();
                }
            }
        return found;
    };
    const double ourMiss = Seconds([&] { ourPass(); });
    // Our passes (with the lock, then without: a caller that holds it, the batch filler,
    // saves it) and the peer's alternate pass by pass, each pass timed alone, so that all
    // see the same load on a busy machine; the median pass of each drops the passes the
    // thread was held up in.
    uint32_t hits = 0, peerHits = 0;
    std::vector<double> hitTimes, unlockedTimes, peerTimes;
    for (int r = 0; r < 9 * kPasses; ++r)
    {
        locked = true;
        hitTimes.push_back(Seconds([&] { hits += ourPass(); }));
        locked = false;
        unlockedTimes.push_back(Seconds([&] { ourPass(); }));
        peerTimes.push_back(Seconds([&] { peerHits += peerPass(); }));
    }
    const double ourHit = Median(hitTimes) * kPasses;
    const double unlockedHit = Median(unlockedTimes) * kPasses;
    const double peerHit = Median(peerTimes) * kPasses;

    const double lookups = double(kPasses) * 2.0 * double(glyphs.size());
    std::printf("keys: %zu\n", glyphs.size() * 2);
    std::printf("vector_hit: %.1f ns\n", ourHit / lookups * 1e9);
    std::printf("vector_hit_unlocked: %.1f ns\n", unlockedHit / lookups * 1e9);
    std::printf("vector_hit_peer: %.1f ns\n", peerHit / lookups * 1e9);
    std::printf("vector_miss: %.2f us\n", ourMiss / double(glyphs.size() * 2) * 1e6);
    std::printf("ratio: %.3f\n", ourHit / peerHit);
    if (hits != peerHits)
        std::printf("warning: %u hits against the peer's %u\n", hits, peerHits);

    BenchBatchPackages(font, glyphs);

    font->Release();
    delete cache;
    typeface->Release();
    FTC_Manager_Done(manager);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
