// The raster glyph cache against FreeType (the peer), on the outlines of one TrueType
// font that both sides read: 100 glyphs at 20 sizes from 8 to 46 pixels, 2,000 keys.
// - hit path: QvxGlyphTexturePool::GetGlyph of cached keys against FTC_SBitCache_Lookup
//   hits of the same (glyph, size) keys;
// - miss path: GetGlyph rasterising and staging every key (no blur, no oversampling, no
//   grid fitting) against FT_Outline_Render of the same outlines at the same sizes into
//   a cleared bitmap of their box;
// - uploads: glyph images a flush hands to the renderer's textures per second.
// The font is the file named by VARARERAZ_BENCH_FONT, else DejaVu Sans where Debian puts
// it; without one the benchmark says so and measures nothing.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_CACHE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchFreeTypeFont.h"
#include "bench/BenchSupport.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphTexturePool.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"
#include "sdk/SdkSystem.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
constexpr int kGlyphs = 100;
constexpr int kSizes = 20;

class BenchTypeface : public QvxTypeface
{
public:
    const char* Name() const override { return "bench"; }
};

// A TrueType outline as a glyph shape: font units scaled to a 1024-unit em, y down.
struct ShapeMaker
{
    QvxPathShape* shape;
    QvxPathBuilder builder;
    double scale;
    bool open = false;

    int32_t X(const FT_Vector* v) const { return int32_t(std::lround(v->x * scale)); }
    int32_t Y(const FT_Vector* v) const { return int32_t(std::lround(-v->y * scale)); }
    void Finish()
    {
        if (open)
        {
            builder.ClosePath();
            builder.PackInto(shape->Pool(), shape->Paths());
        }
        open = false;
    }
    static int Move(const FT_Vector* to, void* user)
    {
        ShapeMaker* m = static_cast<ShapeMaker*>(user);
        m->Finish();
        m->builder.Reset();
        m->builder.m_fill0 = 1;
        m->builder.MoveTo(m->X(to), m->Y(to));
        m->open = true;
        return 0;
    }
    static int Line(const FT_Vector* to, void* user)
    {
        ShapeMaker* m = static_cast<ShapeMaker*>(user);
        m->builder.LineTo(m->X(to), m->Y(to));
        return 0;
    }
    static int Conic(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        ShapeMaker* m = static_cast<ShapeMaker*>(user);
        m->builder.CurveTo(m->X(control), m->Y(control), m->X(to), m->Y(to));
        return 0;
    }
    static int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user)
    {
        return Line(to, user);
    }
};


struct Key
{
    uint32_t glyph;
    uint32_t size;
};
}

int main()
{
    if (!StartSdkSystem())
        return 1;
    const std::string path = BenchFontPath();
    constexpr int kPasses = 100;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, path.c_str(), 0, &face))
    {
        std::printf("skipped: no TrueType font at %s (set VARARERAZ_BENCH_FONT)\n", path.c_str());
        return 0;
    }

    // The glyphs of printable ASCII (and beyond, cycling), as shapes of our own.
    std::vector<uint32_t> glyphIndices = BenchGlyphIndices(face, size_t(kGlyphs));
    std::vector<Key> keys;
    for (int s = 0; s < kSizes; ++s)
        for (uint32_t g = 0; g < glyphIndices.size(); ++g)
            keys.push_back({g, uint32_t(8 + 2 * s)});

    // FreeType's cache. Its manager reads a field it never set (valgrind shows it) and,
    // depending on what the heap held, believes itself over its byte budget and flushes
    // on every lookup; with no budget the cache keeps what it made, as it is meant to.
    FTC_Manager manager = nullptr;
    FTC_SBitCache sbits = nullptr;
    FTC_Manager_New(library, 1, 32, ~FT_ULong(0), BenchRequestFace, const_cast<char*>(path.c_str()),
                    &manager);
    FTC_SBitCache_New(manager, &sbits);
    // One pass over the keys in the order they were made (sizes, then glyphs).
    auto lookupPass = [&]() {
        uint32_t found = 0;
        for (int size = 0; size < kSizes; ++size)
            for (uint32_t index : glyphIndices)
            {
                FTC_ImageTypeRec type{};
                type.face_id = FTC_FaceID(1);
                type.width = 0;
                type.height = FT_UInt(8 + 2 * size);
                type.flags = FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
                FTC_SBit sbit = nullptr;
                found += FTC_SBitCache_Lookup(sbits, &type, index, &sbit, nullptr) == 0 && sbit;
            }
        return found;
    };
    lookupPass();


    std::vector<QvxShapeBase*> shapes;
    for (uint32_t index : glyphIndices)
    {
        QvxPathShape* shape = new QvxPathShape;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0)
        {
            ShapeMaker maker{shape, {}, 1024.0 / face->units_per_EM};
            FT_Outline_Funcs funcs{ShapeMaker::Move, ShapeMaker::Line, ShapeMaker::Conic, ShapeMaker::Cubic, 0, 0};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &maker);
            maker.Finish();
        }
        shapes.push_back(shape);
    }

    BenchTypeface* typeface = new BenchTypeface;
    QvxFontResource* font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    typeface->Release();
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxFontCacheConfig config;
    config.textureWidth = 1024;
    config.textureHeight = 1024;
    config.textureCount = 4;
    config.maxGlyphHeight = 64;
    config.margin = 2;
    config.scratchWidth = 4096;
    config.scratchHeight = 2048;
    QvxGlyphTexturePool* pool = new QvxGlyphTexturePool;
    auto keyOf = [&](const Key& k) {
        QvxGlyphKey key;
        key.font = font;
        key.glyphIndex = uint16_t(k.glyph);
        key.size = uint16_t(k.size);
        return key;
    };

    // The same outlines scaled by FreeType, rendered into cleared bitmaps of their box.
    struct FtGlyph
    {
        FT_Outline outline;
        uint32_t width, height;
    };
    std::vector<FtGlyph> ftGlyphs;
    uint32_t largest = 0;
    for (const Key& k : keys)
    {
        FtGlyph g{};
        FT_Set_Pixel_Sizes(face, 0, k.size);
        if (FT_Load_Glyph(face, glyphIndices[k.glyph], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
            FT_Outline_New(library, face->glyph->outline.n_points, face->glyph->outline.n_contours, &g.outline))
            continue;
        FT_Outline_Copy(&face->glyph->outline, &g.outline);
        FT_BBox box;
        FT_Outline_Get_CBox(&g.outline, &box);
        box.xMin &= ~63;
        box.yMin &= ~63;
        box.xMax = (box.xMax + 63) & ~63;
        box.yMax = (box.yMax + 63) & ~63;
        FT_Outline_Translate(&g.outline, -box.xMin, -box.yMin);
        g.width = uint32_t((box.xMax - box.xMin) >> 6);
        g.height = uint32_t((box.yMax - box.yMin) >> 6);
        largest = std::max(largest, g.width * g.height);
        ftGlyphs.push_back(g);
    }
    std::vector<uint8_t> buffer(largest + 1);
    auto peerMissPass = [&] {
        for (FtGlyph& g : ftGlyphs)
        {
            std::memset(buffer.data(), 0, size_t(g.width) * g.height);
            FT_Bitmap target{};
            target.rows = g.height;
            target.width = g.width;
            target.pitch = int(g.width);
            target.buffer = buffer.data();
            target.num_grays = 256;
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Raster_Params params{};
            params.target = &target;
            params.source = &g.outline;
            params.flags = FT_RASTER_FLAG_AA;
            FT_Outline_Render(library, &g.outline, &params);
        }
    };

    // Miss path: every key rasterised and staged into an emptied cache whose textures and
    // scratch image exist (a first round makes them), each round followed by the peer's
    // round, so that both see the same load on a busy machine.
    uint32_t placed = 0;
    std::vector<double> missTimes, flushTimes, peerMissTimes;
    pool->Init(config);
    for (int r = 0; r < 8; ++r)
    {
        for (uint32_t t = 0; t < pool->TextureCount(); ++t)
            pool->EvictTexture(t);
        placed = 0;
        missTimes.push_back(Seconds([&] {
            for (const Key& k : keys)
                placed += pool->GetGlyph(renderer, keyOf(k), false, shapes[k.glyph], k.size * 16) != nullptr;
        }));
        flushTimes.push_back(Seconds([&] { pool->Flush(renderer); }));
        renderer->ClearCalls();
        peerMissTimes.push_back(Seconds(peerMissPass));
        if (r == 0)
            missTimes.clear(), flushTimes.clear(), peerMissTimes.clear();
    }
    const double ourMiss = Median(missTimes);
    const double ourFlush = Median(flushTimes);
    const double peerMiss = Median(peerMissTimes);

    // Hit path: the cache holds every key; each pass asks for all of them.
    pool->Init(config);
    for (const Key& k : keys)
        pool->GetGlyph(renderer, keyOf(k), false, shapes[k.glyph], k.size * 16);
    pool->Flush(renderer);
    // Ours and the peer's passes alternate, as above.
    uint32_t hits = 0, peerHits = 0;
    std::vector<double> hitTimes, peerHitTimes;
    for (int r = 0; r < 9; ++r)
    {
        hitTimes.push_back(Seconds([&] {
            for (int pass = 0; pass < kPasses; ++pass)
                for (const Key& k : keys)
                    hits += pool->GetGlyph(renderer, keyOf(k), false, shapes[k.glyph], k.size * 16) != nullptr;
        }));
        peerHitTimes.push_back(Seconds([&] {
            for (int pass = 0; pass < kPasses; ++pass)
                peerHits += lookupPass();
        }));
    }
    const double ourHit = Median(hitTimes);
    const double peerHit = Median(peerHitTimes);

    const double lookups = double(kPasses) * double(keys.size());
    std::printf("keys: %zu\n", keys.size());
    std::printf("placed: %u glyphs\n", placed);
    std::printf("hit: %.1f ns\n", ourHit / lookups * 1e9);
    std::printf("hit_peer: %.1f ns\n", peerHit / lookups * 1e9);
    std::printf("miss: %.2f us\n", ourMiss / double(keys.size()) * 1e6);
    std::printf("miss_peer: %.2f us\n", peerMiss / double(ftGlyphs.size()) * 1e6);
    std::printf("uploads: %.0f glyphs/s\n", ourFlush > 0 ? double(placed) / ourFlush : 0.0);
    std::printf("ratio_hit: %.3f\n", ourHit / peerHit);
    std::printf("ratio_miss: %.3f\n", (ourMiss / double(keys.size())) / (peerMiss / double(ftGlyphs.size())));
    if (hits != peerHits)
        std::printf("warning: %u hits against the peer's %u\n", hits, peerHits);

    FTC_Manager_Done(manager);
    for (FtGlyph& g : ftGlyphs)
        FT_Outline_Done(library, &g.outline);
    delete pool;
    renderer->Release();
    font->Release();
    for (QvxShapeBase* shape : shapes)
        shape->Release();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
