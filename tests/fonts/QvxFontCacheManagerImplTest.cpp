/*
 * Exercises a cache of vector glyph shapes: what its keys tell apart, how faux styles and offsets
 * change an outline, and what happens when the cache is full, shared by threads or loses a font.
 * The main fixture supplies a manager, a typeface with one known stem and a font over it, so
 * expected coordinates can be worked out by hand. A successful lookup gives the caller a reference
 * beside the cache's own, which the tests release and in places count. The last test goes through
 * the state object instead, which builds its manager on first use from the settings it then holds.
 */
#include "fonts/QvxFontCacheManagerImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "render/shape/QvxPathShape.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
// A typeface whose every glyph is one vertical stem, x 100 to 200, from 700 units above
// the baseline down to it (y grows downward).
class StemTypeface : public QvxTypeface
{
public:
    explicit StemTypeface(uint32_t flags = 0) { SetFlags(flags); }
    const char* Name() const override { return "Stem"; }
    uint32_t GlyphCount() const override { return 1000; }
    QvxShapeBase* GlyphShapeAt(int32_t glyph) const override
    {
        // Counted before the range check, so each request shows up, even one that yields no shape.
        // A lookup that leaves the count alone was answered from the cache.
        ++shapeCalls;
        if (glyph < 0 || glyph >= 1000)
            return nullptr;
        auto shape = new QvxPathShape();
        QvxPathBuilder builder;
        builder.m_fill0 = 1;
        builder.MoveTo(100, -700);
        builder.LineTo(200, -700);
        builder.LineTo(200, 0);
        builder.LineTo(100, 0);
        builder.ClosePath();
        builder.PackInto(shape->Pool(), shape->Paths());
        return shape;
    }
    // Must agree with the path built in GlyphShapeAt, since the tests compare these stored bounds
    // with ones measured from the path.
    VRectF* GlyphBoundsOf(int32_t, VRectF* rect) const override
    {
        *rect = VRectF{100, -700, 200, 0};
        return rect;
    }
    mutable int shapeCalls = 0;
};

class QvxFontCacheManagerImplTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the manager, typeface and font
        // live entirely within it.
        KernelTest::SetUp();
        m_manager = new QvxFontCacheManagerImpl;
        m_typeface = new StemTypeface;
        m_font = new QvxFontResource(m_typeface, static_cast<const QvxResourceBinding*>(nullptr));
        QvxVectorCacheConfig config;
        // Default settings; a test that needs another capacity applies its own configuration over
        // this one.
        m_manager->ApplyConfig(QvxFontCacheConfig(), config);
    }
    void TearDown() override
    {
        // Null when a test has already released the font itself. Otherwise the font goes while the
        // manager still exists, because the manager listens for the destruction of fonts it has
        // cached.
        if (m_font)
            m_font->Release();
        m_typeface->Release();
        delete m_manager;
        KernelTest::TearDown();
    }

    // Measures the path itself. BoundsField instead gives the rectangle stored with the shape, and
    // the two can differ: a plain glyph moved by an offset keeps its unmoved stored bounds.
    static VRectF BoundsOf(QvxPathShape* shape)
    {
        VRectF bounds;
        shape->ComputeBound(&bounds);
        return bounds;
    }

    QvxFontCacheManagerImpl* m_manager = nullptr;
    StemTypeface* m_typeface = nullptr;
    QvxFontResource* m_font = nullptr;
};

TEST_F(QvxFontCacheManagerImplTest, QuantizeGlyphSizeTable)
{
    // The mapping is not monotonic: 204 gives 256, yet 205 and 1000 give 255. The rows 177 and 178
    // sit on either side of a step, from 222 to 256.
    const struct
    {
        uint32_t size;
        uint32_t quantized;
    } rows[] = {{0, 0}, {1, 2}, {10, 16}, {20, 26}, {48, 64}, {177, 222}, {178, 256}, {204, 256}, {205, 255},
                {1000, 255}};
    for (const auto& row : rows)
        EXPECT_EQ(QvxFontCacheManagerImpl::QuantizeGlyphSize(row.size), row.quantized) << row.size;
}

TEST_F(QvxFontCacheManagerImplTest, PlainGlyphKeepsOutlineAndMovesByOffset)
{
    QvxPathShape* shape = m_manager->FindVectorGlyph(m_font, 5, 0, false, false, 10.0f, -20.0f, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    VRectF b = BoundsOf(shape);
    // The offset 10, -20 moves the stem from 100..200 to 110..210 across and from -700..0 to
    // -720..-20 down.
    EXPECT_NEAR(b.left, 110.0f, 0.01f);
    EXPECT_NEAR(b.right, 210.0f, 0.01f);
    EXPECT_NEAR(b.top, -720.0f, 0.01f);
    EXPECT_NEAR(b.bottom, -20.0f, 0.01f);
    // Without faux styles the stored bounds are the typeface's.
    EXPECT_EQ(shape->BoundsField().left, 100.0f);
    EXPECT_TRUE(shape->Flags() & kQvxShapeBoundsValid);
    shape->Release();
}

TEST_F(QvxFontCacheManagerImplTest, FauxBoldWidensStemSidewaysOnly)
{
    QvxPathShape* shape = m_manager->FindVectorGlyph(m_font, 1, 0, true, false, 0, 0, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    // The widening applies to each side, so the edges are expected at 71.84 and 228.16 while the
    // height stays as it was.
    const float d = 0.5f * 0.055f * 1024.0f;  // 28.16
    VRectF b = BoundsOf(shape);
    EXPECT_NEAR(b.left, 100.0f - d, 0.1f);
    EXPECT_NEAR(b.right, 200.0f + d, 0.1f);
    EXPECT_NEAR(b.top, -700.0f, 0.1f);
    EXPECT_NEAR(b.bottom, 0.0f, 0.1f);
    // Faux styles store the built shape's bounds.
    EXPECT_NEAR(shape->BoundsField().left, 100.0f - d, 0.1f);
    shape->Release();
}

TEST_F(QvxFontCacheManagerImplTest, FauxItalicShiftsByTangentOfSkewTimesHeight)
{
    QvxPathShape* shape = m_manager->FindVectorGlyph(m_font, 1, 0, false, true, 0, 0, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    VRectF b = BoundsOf(shape);
    // The state's skew 0.28: the top moves right by tan(0.28) x 700, the baseline stays.
    EXPECT_NEAR(b.left, 100.0f, 0.1f);
    // tan(0.28) is about 0.2876, so the top right corner moves by about 201.3, to 401.3. The left
    // edge stays at 100 because the bottom corner on the baseline does not move.
    EXPECT_NEAR(b.right, 200.0f + std::tan(0.28f) * 700.0f, 0.1f);
    shape->Release();
    // Below the baseline points move left.
    shape = m_manager->FindVectorGlyph(m_font, 2, 0, false, true, 0, 300.0f, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    // The offset of 300 puts the stem's bottom at y 300, and the corner there moves left by about
    // 86.3, to 13.7. That holds only if the offset is applied before the skew; the other way round
    // the bottom would still be on the baseline and stay at 100.
    EXPECT_NEAR(BoundsOf(shape).left, 100.0f - std::tan(0.28f) * 300.0f, 0.1f);
    shape->Release();
}

TEST_F(QvxFontCacheManagerImplTest, OutlineWidthStrokesBothSides)
{
    QvxPathShape* shape = m_manager->FindVectorGlyph(m_font, 1, 0, false, false, 0, 0, 4, nullptr);
    ASSERT_NE(shape, nullptr);
    // Half the stroke lies outside each edge: 0.01 x 4 x 1024 is 40.96, half of it 20.48, so the
    // stem should span 79.52 to 220.48.
    const float half = 0.5f * 0.01f * 4 * 1024.0f;
    VRectF b = BoundsOf(shape);
    EXPECT_NEAR(b.left, 100.0f - half, 0.5f);
    EXPECT_NEAR(b.right, 200.0f + half, 0.5f);
    shape->Release();
}

TEST_F(QvxFontCacheManagerImplTest, KeysSeparateFauxStylesButNotUnsizedSizes)
{
    QvxPathShape* plain = m_manager->FindVectorGlyph(m_font, 7, 12, false, false, 0, 0, 0, nullptr);
    QvxPathShape* otherSize = m_manager->FindVectorGlyph(m_font, 7, 40, false, false, 0, 0, 0, nullptr);
    QvxPathShape* bold = m_manager->FindVectorGlyph(m_font, 7, 12, true, false, 0, 0, 0, nullptr);
    EXPECT_EQ(plain, otherSize);
    EXPECT_NE(plain, bold);
    EXPECT_EQ(m_manager->VectorGlyphCount(), 2u);
    // Three lookups but two builds: the second size was answered from the cache, and the bold
    // glyph needed a shape of its own.
    EXPECT_EQ(m_typeface->shapeCalls, 2);
    EXPECT_TRUE(m_manager->IsFontRegistered(m_font));
    plain->Release();
    otherSize->Release();
    bold->Release();
    // A glyph the typeface lacks leaves the cache alone.
    EXPECT_EQ(m_manager->FindVectorGlyph(m_font, 5000, 0, false, false, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(m_manager->VectorGlyphCount(), 2u);
}

TEST_F(QvxFontCacheManagerImplTest, FullCacheOfUsedGlyphsRefusesAndWarnsOnceUntilAgeing)
{
    auto log = new CapturingLog;
    // With renderer events available the cache waits for them to age its glyphs. Until one
    // arrives, a full cache of recently used glyphs refuses a new one instead of evicting.
    m_manager->SetRendererEventsAvailable(true);
    // This reference is held to the end, unlike those in the loop. While it is held its address
    // cannot be reused, so a different pointer for glyph 0 later on proves a rebuild.
    QvxPathShape* first = m_manager->FindVectorGlyphLocked(m_font, 0, 0, false, false, 0, 0, 0, log);
    ASSERT_NE(first, nullptr);
    // Glyph 0 above and 1 to 511 here make 512 entries, the capacity under the default settings.
    for (uint32_t glyph = 1; glyph < 512; ++glyph)
    {
        QvxPathShape* shape = m_manager->FindVectorGlyphLocked(m_font, glyph, 0, false, false, 0, 0, 0, log);
        ASSERT_NE(shape, nullptr);
        shape->Release();
    }
    EXPECT_EQ(m_manager->VectorGlyphCount(), 512u);
    EXPECT_EQ(m_manager->FindVectorGlyphLocked(m_font, 512, 0, false, false, 0, 0, 0, log), nullptr);
    EXPECT_EQ(m_manager->FindVectorGlyphLocked(m_font, 513, 0, false, false, 0, 0, 0, log), nullptr);
    // Two refusals in a row give one warning, so a full cache does not flood the log.
    EXPECT_EQ(log->Count(17), 1u);
    EXPECT_TRUE(log->Has(17, "Warning: Increase vector glyph cache capacity - SetMaxVectorCacheSize().\n"));

    // After ageing the least recently used glyph (0) makes room; its shape outlives it.
    m_manager->OnRendererEvent(0);
    QvxPathShape* next = m_manager->FindVectorGlyphLocked(m_font, 512, 0, false, false, 0, 0, 0, log);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(m_manager->VectorGlyphCount(), 512u);
    QvxPathShape* again = m_manager->FindVectorGlyphLocked(m_font, 0, 0, false, false, 0, 0, 0, log);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    // Only the test's reference is left, which shows that the cache dropped its own on eviction.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(log->Count(17), 1u);
    first->Release();
    next->Release();
    again->Release();
    log->Release();
}

TEST_F(QvxFontCacheManagerImplTest, FontDeathEvictsItsGlyphsOnly)
{
    auto otherFace = new StemTypeface;
    auto other = new QvxFontResource(otherFace, static_cast<const QvxResourceBinding*>(nullptr));
    // Both fonts ask for glyph 1 in the same style, so only the font itself keeps the two entries
    // apart.
    QvxPathShape* mine = m_manager->FindVectorGlyph(m_font, 1, 0, false, false, 0, 0, 0, nullptr);
    QvxPathShape* theirs = m_manager->FindVectorGlyph(other, 1, 0, false, false, 0, 0, 0, nullptr);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Caching a glyph put a destroy listener on the font, through which the manager learns that
    // the font's entries must go.
    EXPECT_EQ(m_font->DestroyListenerCount(), 1u);
    m_font->Release();
    // Cleared so that TearDown does not release the font a second time.
    m_font = nullptr;
    EXPECT_EQ(m_manager->VectorGlyphCount(), 1u);
    // The dead font's shape is left with the test's reference alone, while the other font's shape
    // still has the cache's reference as well.
    EXPECT_EQ(mine->GetRefCount(), 1);
    EXPECT_EQ(theirs->GetRefCount(), 2);
    mine->Release();
    theirs->Release();
    other->Release();
    otherFace->Release();
    EXPECT_EQ(m_manager->VectorGlyphCount(), 0u);
}

TEST_F(QvxFontCacheManagerImplTest, ThreadsSharingTheCacheAfterOneUsedItAloneGetSoundGlyphs)
{
    // A small cache, without ageing, so that the threads keep evicting each other's
    // glyphs: a lookup that ran beside another would tear the key table or the LRU list.
    QvxVectorCacheConfig config;
    config.maxVectorGlyphs = 24;
    m_manager->ApplyConfig(QvxFontCacheConfig(), config);
    for (uint32_t glyph = 0; glyph < 24; ++glyph)
    {
        QvxPathShape* shape = m_manager->FindVectorGlyphLocked(m_font, glyph, 0, false, false, 0, 0, 0, nullptr);
        ASSERT_NE(shape, nullptr);
        shape->Release();
    }
    // The workers only count failures; the expectations run on the main thread once the others
    // have been joined.
    std::atomic<int> missing{0}, wrong{0};
    auto work = [&](uint32_t seed) {
        for (uint32_t i = 0; i < 3000; ++i)
        {
            // Glyph numbers from 0 to 59 compete for 24 entries, and the seed shifts where each
            // thread starts: seed 1 begins at 31, seed 2 at 62 % 60 = 2.
            const uint32_t glyph = (seed * 31 + i * 7) % 60;
            const bool bold = (i + seed) % 3 == 0;
            QvxPathShape* shape = m_manager->FindVectorGlyphLocked(m_font, glyph, 0, bold, false, 0, 0, 0, nullptr);
            if (!shape)
            {
                ++missing;
                continue;
            }
            // A plain stem keeps its outline's bounds; a bold one is wider on both sides.
            const VRectF b = shape->BoundsField();
            // A bold stem spans about 71.84 to 228.16 and passes the loose limits of 90 and 210,
            // which a plain one at exactly 100 and 200 cannot. A glyph returned in the wrong style
            // is therefore counted as wrong.
            const bool sound = bold ? b.left < 90.0f && b.right > 210.0f : b.left == 100.0f && b.right == 200.0f;
            if (!sound || std::fabs(b.top + 700.0f) > 0.1f)
                ++wrong;
            shape->Release();
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= 3; ++t)
        threads.emplace_back(work, t);
    // The main thread takes part too, so four threads use the manager at once.
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(m_manager->VectorGlyphCount(), 24u);
}

TEST_F(QvxFontCacheManagerImplTest, OrientationOfEmptyAndDegenerateSetsIsTrue)
{
    QvxFlatPathSet set;
    EXPECT_TRUE(QvxFontCacheManagerImpl::OutlineOrientation(set));
    // Two points, 0,0 and 10,0, enclose no area, so the result stays at true as for an empty set.
    set.BeginPathAt(0, -1, -1, 0, 0);
    set.AddPoint(10, 0);
    EXPECT_TRUE(QvxFontCacheManagerImpl::OutlineOrientation(set));
    // The larger polygon decides: clockwise on screen (y down) is a positive sum.
    set.BeginPathAt(0, -1, -1, 0, 0);
    set.AddPoint(100, 0);
    set.AddPoint(100, 100);
    set.AddPoint(0, 100);
    // For this square the cross products of neighbouring points add up to 20000, twice its area,
    // and the sign is positive.
    EXPECT_TRUE(QvxFontCacheManagerImpl::OutlineOrientation(set));
    // Paths accumulate in the set. This square runs the other way and its sum is -80000, which
    // outweighs the 20000 of the one before and turns the answer to false.
    set.BeginPathAt(0, -1, -1, 0, 0);
    set.AddPoint(0, 200);
    set.AddPoint(200, 200);
    set.AddPoint(200, 0);
    EXPECT_FALSE(QvxFontCacheManagerImpl::OutlineOrientation(set));
    // A smaller polygon inside changes nothing.
    set.BeginPathAt(0, -1, -1, 10, 10);
    // This triangle runs clockwise with a sum of only 100. It would turn the answer back to true
    // if the last path decided instead of the largest.
    set.AddPoint(20, 10);
    set.AddPoint(20, 20);
    EXPECT_FALSE(QvxFontCacheManagerImpl::OutlineOrientation(set));
}
}  // namespace

namespace
{
class QvxFontCacheStateTest : public KernelTest
{
};

TEST_F(QvxFontCacheStateTest, ManagerIsMadeOnFirstUseWithTheStateSettings)
{
    auto state = new QvxFontCacheState;
    EXPECT_EQ(state->GetStateId(), uint32_t(kQvxStateFontCache));
    EXPECT_EQ(state->ExistingManager(), nullptr);
    // Both settings are changed before the first Manager call, because that call hands them to the
    // manager it builds.
    state->maxVectorGlyphs = 3;
    state->textureConfig.maxGlyphHeight = 64;
    QvxFontCacheManagerImpl* manager = state->Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(state->Manager(), manager);
    EXPECT_EQ(manager->MaxVectorGlyphs(), 3u);
    EXPECT_EQ(manager->RasterPool().BandHeight(), 64u);
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(manager);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), QvxFontCacheState::kHeapName);
    state->Release();
}
}  // namespace
