/*
 * Checks the way from gradient records to a shared image resource. The records become a table of
 * 256 colours, a fixed setting or their steepest change gives the image side, and each pixel takes
 * its colour from the table by distance or column. Qvx_CreateGradientImage joins these steps: it
 * looks for an equal gradient in the cache by key, and otherwise renders an image and has a
 * factory wrap it. Objects made with new must be released by the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/fill/QvxGradientDef.h"
#include "render/fill/QvxGradientImage.h"
#include "tests/support/KernelFixture.h"

namespace
{
class GradientImageTest : public KernelTest
{
};

struct RampCase
{
    const char* name;
    std::vector<QvxGradientRecord> records;
    float gamma;
    std::vector<std::pair<int, uint32_t>> entries; // index, 0xAARRGGBB
};

TEST_F(GradientImageTest, ColorRampMatchesTheInterpolationRules)
{
    // In a segment of n ratio steps, entry start + k - 1 holds first + k x (last - first) / n. For
    // red to blue, entry 128 has k = 129: red 255 - 129 = 0x7E, blue 0x81. Gamma 2.17 bends the
    // colours but not alpha: at entry 127, alpha is 0x80 while each colour is 255 x (128 / 255)^(1
    // / 2.17), about 186 = 0xBA. A single record fills the table unchanged whatever its ratio, and
    // no records give opaque black.
    const RampCase cases[] = {
        {"none", {}, 1.0f, {{0, 0xFF000000}, {255, 0xFF000000}}},
        {"one", {{77, 0x80112233}}, 2.17f, {{0, 0x80112233}, {255, 0x80112233}}},
        // Each segment reaches its record one entry after it starts (k = 1 at the start).
        {"red to blue",
         {{0, 0xFFFF0000}, {255, 0xFF0000FF}},
         1.0f,
         {{0, 0xFFFE0001}, {128, 0xFF7E0081}, {254, 0xFF0000FF}, {255, 0xFF0000FF}}},
        {"black to white, linear RGB",
         {{0, 0x00000000}, {255, 0xFFFFFFFF}},
         2.17f,
         {{127, 0x80BABABA}, {255, 0xFFFFFFFF}}},
        {"black to white", {{0, 0x00000000}, {255, 0xFFFFFFFF}}, 1.0f, {{127, 0x80808080}, {254, 0xFFFFFFFF}}},
        // Before the first ratio: the first colour; after the last: the last colour.
        {"inner ratios",
         {{100, 0xFF00FF00}, {200, 0xFFFF0000}},
         1.0f,
         {{0, 0xFF00FF00}, {99, 0xFF00FF00}, {100, 0xFF02FD00}, {199, 0xFFFF0000}, {255, 0xFFFF0000}}},
        // Two records at one ratio make a step.
        {"step",
         {{0, 0xFFFF0000}, {128, 0xFFFF0000}, {128, 0xFF0000FF}, {255, 0xFF0000FF}},
         1.0f,
         {{127, 0xFFFF0000}, {128, 0xFF0000FF}}},
        // Channels that fall use truncating division: 255 - k x 65535 / (n x 257).
        {"falling alpha", {{0, 0xFF000000}, {3, 0x00000000}}, 1.0f, {{0, 0xAA000000}, {1, 0x55000000}, {2, 0x00000000}}},
    };
    // Truncation applies to the step, not to the result: at entry 100 of the inner ratios, 255 /
    // 100 becomes 2, so red is 2 and green is 255 - 2 = 253.
    for (const RampCase& c : cases)
    {
        uint32_t ramp[256];
        Qvx_BuildGradientColorTable(ramp, c.records.data(), uint32_t(c.records.size()), c.gamma);
        for (const auto& [index, expected] : c.entries)
            EXPECT_EQ(ramp[index], expected) << c.name << " entry " << index << std::hex << " got " << ramp[index];
    }
}

struct SizeCase
{
    const char* name;
    uint8_t type;
    bool linearRgb;
    float focal;
    std::vector<QvxGradientRecord> records;
    uint32_t fixedSize;
    bool adaptive;
    uint32_t side;
};

TEST_F(GradientImageTest, ImageSizeFollowsTheSteepestChange)
{
    // b is the largest channel change per step of ratio between neighbouring records: 255 / 255 =
    // 1 gives 32, 255 / 10 = 25.5 gives 128 and 255 / 1 gives 256. Sides are powers of two, so i =
    // 6 means 64. Two records at one ratio would divide by zero and are passed over. With no
    // change left the side is 64, more than the 16 for a change of 1 / 255.
    const SizeCase cases[] = {
        {"fixed", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 128, false, 128},
        {"fixed 0 means 64", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, false, 64},
        {"b = 1", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, true, 32},
        {"b = 1, linear RGB", kQvxGradientRadial, true, 0, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, true, 32},
        {"b = 25.5", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {10, 0xFF0000FF}}, 0, true, 128},
        {"no change", kQvxGradientRadial, false, 0, {{0, 0xFF102030}, {255, 0xFF102030}}, 0, true, 64},
        {"equal ratios ignored", kQvxGradientRadial, false, 0, {{9, 0xFF000000}, {9, 0xFFFFFFFF}}, 0, true, 64},
        {"small change", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {255, 0xFF000001}}, 0, true, 16},
        // A focal point of 0.9 divides b by 0.11: b = 9.09, i = 6.
        {"focal 0.9", kQvxGradientFocal, false, 0.9f, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, true, 64},
        {"focal 0.5 unchanged", kQvxGradientFocal, false, 0.5f, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, true, 32},
        {"steepest", kQvxGradientRadial, false, 0, {{0, 0xFF000000}, {1, 0xFFFFFFFF}}, 0, true, 256},
    };
    for (const SizeCase& c : cases)
    {
        QvxGradientDef* g = new QvxGradientDef(c.type, uint16_t(c.records.size()), c.linearRgb);
        for (size_t i = 0; i < c.records.size(); ++i)
            g->Record(uint32_t(i)) = c.records[i];
        g->SetFocalPoint(c.focal);
        EXPECT_EQ(Qvx_GradientImageSize(*g, c.fixedSize, c.adaptive), c.side) << c.name;
        g->Release();
    }
}

// Packs bytes stored as R, G, B, A into 0xAARRGGBB, the order of the record colours. side is the
// row length in pixels.
uint32_t PixelAt(const std::vector<uint8_t>& rgba, uint32_t side, uint32_t x, uint32_t y)
{
    const uint8_t* p = &rgba[4 * (size_t(y) * side + x)];
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(GradientImageTest, RadialImageMapsDistanceToTheRampAndBorderToTheLastColour)
{
    // Ramp entry i of red 0 -> 255 over ratios 0 -> 255 has red i + 1 (k = 1 at the start).
    QvxGradientDef* g = new QvxGradientDef(kQvxGradientRadial, 2, false);
    g->Record(0) = {0, 0xFF000000};
    g->Record(1) = {255, 0xFFFF0000};
    uint32_t side = Qvx_GradientImageSize(*g, 0, false);
    ASSERT_EQ(side, 64u);
    std::vector<uint8_t> rgba(size_t(4) * side * side);
    // Distance d is measured from the image centre to the middle of the pixel, and the entry is
    // floor(d x 256 / r + 0.5), limited to 255. For (40, 32), 8.515 x 256 / 31 is 70.3; for (1,
    // 1), d = 43.1 would give 356.
    ASSERT_TRUE(Qvx_RenderGradientPixels(*g, side, rgba.data()));
    // h = 32, r = 31. Centre pixel: d = 0.707, entry floor(5.84 + 0.5) = 6: red 7.
    EXPECT_EQ(PixelAt(rgba, side, 32, 32), 0xFF070000u);
    // (40, 32): (8.5, 0.5), d = 8.515, entry 70: red 71.
    EXPECT_EQ(PixelAt(rgba, side, 40, 32), 0xFF470000u);
    // An inner corner lies outside the circle: entry 255.
    EXPECT_EQ(PixelAt(rgba, side, 1, 1), 0xFFFF0000u);
    // Clamped sampling repeats the edge pixels outside the gradient square, so any other border
    // colour would be smeared outwards.
    for (uint32_t i = 0; i < side; ++i)
    {
        EXPECT_EQ(PixelAt(rgba, side, i, 0), 0xFFFF0000u);
        EXPECT_EQ(PixelAt(rgba, side, 0, i), 0xFFFF0000u);
        EXPECT_EQ(PixelAt(rgba, side, i, side - 1), 0xFFFF0000u);
        EXPECT_EQ(PixelAt(rgba, side, side - 1, i), 0xFFFF0000u);
    }
    // A side of 2 is border only.
    std::vector<uint8_t> tiny(16);
    // With h = 1 the radius h - 1 is 0, leaving no circle to measure against.
    ASSERT_TRUE(Qvx_RenderGradientPixels(*g, 2, tiny.data()));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(PixelAt(tiny, 2, i % 2, i / 2), 0xFFFF0000u);
    g->Release();
}

TEST_F(GradientImageTest, FocalImageMeasuresFromTheFocus)
{
    QvxGradientDef* g = new QvxGradientDef(kQvxGradientFocal, 2, false);
    g->Record(0) = {0, 0xFF000000};
    g->Record(1) = {255, 0xFFFF0000};
    g->SetFocalPoint(0.5f);
    std::vector<uint8_t> rgba(size_t(4) * 64 * 64);
    // The distance from the focus is taken relative to the distance to the circle in the same
    // direction. Straight down, the circle is sqrt(961 - 240.25) = 26.85 away, so 0.5 / 26.85 x 31
    // = 0.577, and 0.577 x 256 / 31 + 0.5 = 5.27 gives entry 5.
    ASSERT_TRUE(Qvx_RenderGradientPixels(*g, 64, rgba.data()));
    // (47, 32) lies 0.5 below the focus (15.5, 0): ratio 0.577, entry 5: red 6.
    EXPECT_EQ(PixelAt(rgba, 64, 47, 32), 0xFF060000u);
    // Without a focal point a focal gradient is the radial one.
    g->SetFocalPoint(0.0f);
    ASSERT_TRUE(Qvx_RenderGradientPixels(*g, 64, rgba.data()));
    EXPECT_EQ(PixelAt(rgba, 64, 40, 32), 0xFF470000u);
    // A focus on the circle moves one unit inwards instead of dividing by zero.
    QvxFocalSampler sampler;
    // With fx left at 31 the divisor 961 - fx x fx would be 0; at 30 it is 61 and k is about
    // 0.508.
    sampler.Prepare(31.0, 31.0, 0.0);
    EXPECT_EQ(sampler.fx, 30.0);
    EXPECT_NEAR(sampler.k, 31.0 / (961.0 - 900.0), 1e-12);
    g->Release();
}

TEST_F(GradientImageTest, LinearImageIsTheRampAndOtherTypesHaveNone)
{
    QvxGradientDef* g = new QvxGradientDef(kQvxGradientLinear, 2, false);
    g->Record(0) = {0, 0xFFFF0000};
    g->Record(1) = {255, 0xFF0000FF};
    uint32_t w, h;
    // The side of 64 does not affect a linear image, so buffers must be sized from this extent.
    ASSERT_TRUE(Qvx_GradientImageExtent(*g, 64, &w, &h));
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 1u);
    std::vector<uint8_t> rgba(4 * 256);
    ASSERT_TRUE(Qvx_RenderGradientPixels(*g, 64, rgba.data()));
    EXPECT_EQ(PixelAt(rgba, 256, 0, 0), 0xFFFE0001u);
    EXPECT_EQ(PixelAt(rgba, 256, 128, 0), 0xFF7E0081u);
    g->SetType(0x11);
    EXPECT_FALSE(Qvx_RenderGradientPixels(*g, 64, rgba.data()));
    g->Release();
}

TEST_F(GradientImageTest, EqualGradientsHaveEqualKeys)
{
    auto make = [](uint32_t color, float focal) {
        QvxGradientDef* g = new QvxGradientDef(kQvxGradientFocal, 2, true);
        g->Record(0) = {0, 0xFF000000};
        g->Record(1) = {200, color};
        g->SetFocalPoint(focal);
        return g;
    };
    QvxGradientDef* a = make(0xFF00FF00, 0.25f);
    QvxGradientDef* b = make(0xFF00FF00, 0.25f);
    QvxGradientDef* c = make(0xFF00FF01, 0.25f);
    QvxGradientDef* d = make(0xFF00FF00, 0.5f);
    EXPECT_TRUE(a->KeyEquals(*b));
    EXPECT_EQ(a->KeyHash(), b->KeyHash());
    EXPECT_FALSE(a->KeyEquals(*c));
    // The hash worked out below has no term for the focal point, so a and d collide there.
    // KeyEquals has to tell them apart, or d would be given the image of a.
    EXPECT_FALSE(a->KeyEquals(*d));
    // h = type, then per record h ^ (colour >> 16) ^ ratio ^ colour.
    uint32_t h = 0x13;
    // h goes from 0x13 to 0xFF00FF13 here and to 0x0000FFDB after the second record.
    h = h ^ (0xFF000000u >> 16) ^ 0 ^ 0xFF000000u;
    h = h ^ (0xFF00FF00u >> 16) ^ 200 ^ 0xFF00FF00u;
    EXPECT_EQ(a->KeyHash(), h);
    // Growing keeps the existing records and zeroes the new one. It changes a, so it has to follow
    // the key checks.
    EXPECT_TRUE(a->SetRecordCount(3));
    EXPECT_EQ(a->Record(1).ratio, 200);
    EXPECT_EQ(a->Record(2).color, 0u);
    EXPECT_TRUE(a->SetRecordCount(0));
    EXPECT_EQ(a->Records(), nullptr);
    for (QvxGradientDef* g : {a, b, c, d})
        g->Release();
}
}

#include "loader/image/QvxImage.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceCache.h"

namespace
{
// An image resource that keeps the rendered image and its key.
class TestGradientResource : public QvxResource
{
public:
    // Takes a reference of its own, so the image lives until the destructor gives it back.
    TestGradientResource(QvxImage* image, const QvxCacheKey& key) : m_image(image), m_key(key) { image->AddRef(); }
    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return 0x102; }
    QvxImage* Image() const { return m_image; }

protected:
    ~TestGradientResource() override { m_image->Release(); }

private:
    QvxImage* m_image;
    QvxCacheKey m_key;
};

class TestFactory : public QvxGradientImageFactory
{
public:
    // Counts the call before deciding whether to fail, so failed attempts are included in made.
    QvxResource* MakeGradientImageResource(QvxImage* image, const QvxCacheKey& key, VMemoryHeap*, bool) override
    {
        ++made;
        return fail ? nullptr : new TestGradientResource(image, key);
    }
    int made = 0;
    bool fail = false;
};

QvxGradientDef* RedToBlue(uint8_t type, uint32_t last = 0xFF0000FF)
{
    QvxGradientDef* g = new QvxGradientDef(type, 2, false);
    g->Record(0) = {0, 0xFFFF0000};
    g->Record(1) = {255, last};
    return g;
}

TEST_F(GradientImageTest, EqualGradientsShareOneImageResource)
{
    QvxResourceCache* cache = new QvxResourceCache(false);
    // A fixed size of 0 without adaptive sizing gives the side of 64 checked below.
    QvxGradientParams* params = new QvxGradientParams(0, false);
    TestFactory factory;
    QvxGradientDef* a = RedToBlue(kQvxGradientRadial);
    QvxGradientDef* b = RedToBlue(kQvxGradientRadial);
    QvxGradientDef* c = RedToBlue(kQvxGradientRadial, 0xFF0000FE);
    QvxResource* ra = Qvx_CreateGradientImage(a, cache, params, &factory, nullptr, false);
    QvxResource* rb = Qvx_CreateGradientImage(b, cache, params, &factory, nullptr, false);
    QvxResource* rc = Qvx_CreateGradientImage(c, cache, params, &factory, nullptr, false);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra, rb);
    EXPECT_NE(ra, rc);
    EXPECT_EQ(factory.made, 2);
    QvxImage* image = static_cast<TestGradientResource*>(ra)->Image();
    EXPECT_EQ(image->GetWidth(), 64u);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGBA));
    // The image is the rendered gradient: its border is the last colour.
    const uint8_t* p = image->GetPixels();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    // ra and rb are one pointer but are released once each, because each request handed out its
    // own reference.
    for (QvxResource* r : {ra, rb, rc})
        r->Release();
    // Once every holder let go the entry is gone and a new request makes the image again.
    QvxResource* again = Qvx_CreateGradientImage(a, cache, params, &factory, nullptr, false);
    // Going from 2 to 3 shows that the cache alone does not keep a resource alive.
    EXPECT_EQ(factory.made, 3);
    again->Release();
    for (QvxGradientDef* g : {a, b, c})
        g->Release();
    params->Release();
    cache->Release();
}

TEST_F(GradientImageTest, FailedGradientImageFailsItsSlotAndIsTriedAgain)
{
    QvxResourceCache* cache = new QvxResourceCache(false);
    TestFactory factory;
    factory.fail = true;
    QvxGradientDef* g = RedToBlue(kQvxGradientLinear);
    // Passing no parameters is allowed. The failed slot must leave the cache, or the next request
    // for this key would meet an entry without an image.
    EXPECT_EQ(Qvx_CreateGradientImage(g, cache, nullptr, &factory, nullptr, false), nullptr);
    EXPECT_EQ(cache->Table()->EntryCount(), 0u);
    factory.fail = false;
    QvxResource* r = Qvx_CreateGradientImage(g, cache, nullptr, &factory, nullptr, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<TestGradientResource*>(r)->Image()->GetHeight(), 1u);
    EXPECT_EQ(factory.made, 2);
    // An unsupported type renders nothing and fails.
    QvxGradientDef* odd = RedToBlue(0x11);
    // The factory no longer fails at this point, so the null result comes from the gradient's
    // type.
    EXPECT_EQ(Qvx_CreateGradientImage(odd, cache, nullptr, &factory, nullptr, false), nullptr);
    odd->Release();
    r->Release();
    g->Release();
    cache->Release();
}
}
