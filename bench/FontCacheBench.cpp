// The font cache's vector glyphs:
// - hit path: QvxFontCacheManagerImpl::FindVectorGlyphLocked of cached keys (lock, hash
//   lookup, LRU splice, reference) against FTC_ImageCache_Lookup hits on the same keys
//   (glyph index and two variants: plain and faux bold against two sizes).
// - miss path: building a vector glyph (outline to path shape, faux bold offsetting).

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
#include "render/QvxPathShape.h"
#include "tool/SdkSystem.h"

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
    uint32_t peerHits = 0;
    const double peerHit = MedianSeconds([&] {
        for (int pass = 0; pass < kPasses; ++pass)
            peerHits += peerPass();
    });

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
    uint32_t hits = 0;
    const double ourHit = MedianSeconds([&] {
        for (int pass = 0; pass < kPasses; ++pass)
            hits += ourPass();
    });

    // The same without the lock, which a caller that holds it (the batch filler) saves.
    locked = false;
    uint32_t unlockedHits = 0;
    const double unlockedHit = MedianSeconds([&] {
        for (int pass = 0; pass < kPasses; ++pass)
            unlockedHits += ourPass();
    });
    (void)unlockedHits;

    const double lookups = double(kPasses) * 2.0 * double(glyphs.size());
    std::printf("keys: %zu\n", glyphs.size() * 2);
    std::printf("vector_hit: %.1f ns\n", ourHit / lookups * 1e9);
    std::printf("vector_hit_unlocked: %.1f ns\n", unlockedHit / lookups * 1e9);
    std::printf("vector_hit_peer: %.1f ns\n", peerHit / lookups * 1e9);
    std::printf("vector_miss: %.2f us\n", ourMiss / double(glyphs.size() * 2) * 1e6);
    std::printf("ratio: %.3f\n", ourHit / peerHit);
    if (hits != peerHits)
        std::printf("warning: %u hits against the peer's %u\n", hits, peerHits);

    font->Release();
    delete cache;
    typeface->Release();
    FTC_Manager_Done(manager);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
