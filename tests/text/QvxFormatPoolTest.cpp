#include "text/QvxFormatPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/QvxResolvedFont.h"
#include "tests/support/KernelFixture.h"
#include "tests/text/TextTestFonts.h"
#include "text/QvxTextImage.h"

namespace
{
class QvxFormatPoolTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
    }
    void TearDown() override
    {
        for (QvxCharFormat* format : m_held)
            format->Release();
        m_held.clear();
        for (QvxParaFormat* format : m_heldPara)
            format->Release();
        m_heldPara.clear();
        if (m_pool)
            m_pool->Release();
        KernelTest::TearDown();
    }

    // A format of `size` points, built on the stack as holders build them.
    QvxCharFormat* Intern(int size, bool keep = true)
    {
        QvxCharFormat format(VMemory::GlobalHeap);
        format.SetFontName("Arial");
        format.SetFontSize(float(size));
        QvxCharFormat* pooled = m_pool->GetCharFormat(format);
        if (keep)
            m_held.push_back(pooled);
        else
            pooled->Release();
        return pooled;
    }

    QvxFormatPool* m_pool = nullptr;
    std::vector<QvxCharFormat*> m_held;
    std::vector<QvxParaFormat*> m_heldPara;
};
} // namespace

TEST_F(QvxFormatPoolTest, InterningEqualFormatsReturnsTheSameObject)
{
    QvxCharFormat* first = Intern(12);
    EXPECT_EQ(first->GetRefCount(), 2);
    QvxCharFormat* second = Intern(12);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 3);

    QvxCharFormat upper(VMemory::GlobalHeap);
    upper.SetFontName("ARIAL");
    upper.SetFontSize(12.0f);
    QvxCharFormat* third = m_pool->GetCharFormat(upper);
    m_held.push_back(third);
    EXPECT_EQ(third, first);
    EXPECT_EQ(m_pool->CharFormatCount(), 1u);
    EXPECT_NE(Intern(13), first);
    EXPECT_EQ(m_pool->CharFormatCount(), 2u);
}

TEST_F(QvxFormatPoolTest, FormatsThatStateAnImageAreNeverPooled)
{
    QvxTextImage* image = new QvxTextImage;
    QvxCharFormat withImage(VMemory::GlobalHeap);
    withImage.SetImage(image);
    QvxCharFormat withNullImage(VMemory::GlobalHeap);
    withNullImage.SetImage(nullptr);
    for (const QvxCharFormat* format : {&withImage, &withNullImage})
    {
        QvxCharFormat* a = m_pool->GetCharFormat(*format);
        QvxCharFormat* b = m_pool->GetCharFormat(*format);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(b->GetRefCount(), 1);
        a->Release();
        b->Release();
    }
    EXPECT_EQ(m_pool->CharFormatCount(), 0u);
    withImage.SetImage(nullptr);
    image->Release();
}

TEST_F(QvxFormatPoolTest, FullSetInUseRaisesItsLimitInsteadOfPurging)
{
    for (int i = 1; i <= 100; ++i)
        Intern(i);
    EXPECT_EQ(m_pool->CharFormatCount(), 100u);
    EXPECT_EQ(m_pool->CharPurgeLimit(), 100u);
    Intern(101);
    EXPECT_EQ(m_pool->CharFormatCount(), 101u);
    EXPECT_EQ(m_pool->CharPurgeLimit(), 110u);
}

TEST_F(QvxFormatPoolTest, PurgeLeavingTwentyFitsTheTableToTwentyFive)
{
    for (int i = 1; i <= 100; ++i)
        Intern(i, i <= 20);
    EXPECT_EQ(m_pool->CharTableSize(), 128u);
    EXPECT_TRUE(m_pool->PurgeCharFormats(false));
    EXPECT_EQ(m_pool->CharFormatCount(), 20u);
    EXPECT_EQ(m_pool->CharTableSize(), 32u);
    EXPECT_EQ(m_pool->CharPurgeLimit(), 100u);
    // What was held is still pooled.
    EXPECT_EQ(Intern(7), m_held[6]);

    EXPECT_FALSE(m_pool->PurgeCharFormats(true));
    EXPECT_EQ(m_pool->CharTableSize(), 32u);
}

// Removing the head of a chain moves its successor into the head's place; a walk that
// went on with the next entry would leave that successor behind.
TEST_F(QvxFormatPoolTest, PurgeRemovesEveryFormatOnlyThePoolHolds)
{
    // Names hash apart less evenly than sizes do, so the set holds chains.
    for (int i = 1; i <= 90; ++i)
    {
        QvxCharFormat format(VMemory::GlobalHeap);
        format.SetFontName(("Font " + std::to_string(i)).c_str());
        m_pool->GetCharFormat(format)->Release();
    }
    EXPECT_EQ(m_pool->CharFormatCount(), 90u);
    EXPECT_TRUE(m_pool->PurgeCharFormats(true));
    EXPECT_EQ(m_pool->CharFormatCount(), 0u);
    EXPECT_EQ(m_pool->CharPurgeLimit(), 100u);
    EXPECT_FALSE(m_pool->PurgeCharFormats(true));
}

// A purge walks the table while it removes: a removed chain head takes its successor's
// place, which must be examined there, and the formats still held must stay where a
// lookup finds them, before and after the table is fitted.
TEST_F(QvxFormatPoolTest, PurgeKeepsEveryHeldFormatFindableAndDropsTheRest)
{
    auto named = [](int i) {
        QvxCharFormat format(VMemory::GlobalHeap);
        format.SetFontName(("Font " + std::to_string(i)).c_str());
        return format;
    };
    std::vector<QvxCharFormat*> held;
    for (int i = 1; i <= 90; ++i)
    {
        QvxCharFormat* pooled = m_pool->GetCharFormat(named(i));
        if (i % 3 == 0)
            held.push_back(pooled);
        else
            pooled->Release();
    }
    m_held = held;
    ASSERT_EQ(m_pool->CharTableSize(), 128u);
    for (bool keepSize : {true, false})
    {
        EXPECT_EQ(m_pool->PurgeCharFormats(keepSize), keepSize) << keepSize;
        EXPECT_EQ(m_pool->CharFormatCount(), 30u) << keepSize;
        EXPECT_EQ(m_pool->CharTableSize(), keepSize ? 128u : 64u) << keepSize;
        for (int i = 3; i <= 90; i += 3)
        {
            QvxCharFormat* found = m_pool->GetCharFormat(named(i));
            EXPECT_EQ(found, held[size_t(i / 3 - 1)]) << i;
            found->Release();
        }
        EXPECT_EQ(m_pool->CharFormatCount(), 30u) << keepSize;
    }
}

// Most purges of a pool whose formats are in use (one every ten new formats) leave the
// table at its size: they must not build a new table only to keep the old one.
TEST_F(QvxFormatPoolTest, PurgeThatLeavesTheTableSizeMakesNoNewTable)
{
    for (int i = 1; i <= 101; ++i)
        Intern(i);
    ASSERT_EQ(m_pool->CharTableSize(), 128u);  // 101 x 5 / 4 rounds to 128 as well
    const size_t calls = Allocator().AllocCalls();
    EXPECT_FALSE(m_pool->PurgeCharFormats(false));
    EXPECT_EQ(Allocator().AllocCalls(), calls);
    EXPECT_EQ(m_pool->CharTableSize(), 128u);
    EXPECT_EQ(m_pool->CharFormatCount(), 101u);
    EXPECT_EQ(Intern(50), m_held[49]);
}

TEST_F(QvxFormatPoolTest, ReachingTheLimitPurgesUnheldFormatsFirst)
{
    for (int i = 1; i <= 100; ++i)
        Intern(i, i % 2 == 0);
    Intern(200);
    EXPECT_EQ(m_pool->CharFormatCount(), 51u);
    EXPECT_EQ(m_pool->CharPurgeLimit(), 100u);
}

TEST_F(QvxFormatPoolTest, DropFlagStripsCachedFontsAndReplacesTheTwin)
{
    QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, true);
    QvxFontResource* resource = NewTestFontResource("Arial");
    QvxResolvedFont* font = new QvxResolvedFont(nullptr, resource, nullptr, 0, nullptr);
    QvxCharFormat withFont(VMemory::GlobalHeap);
    withFont.SetFontName("Arial");
    withFont.SetFontHandle(font);

    QvxCharFormat* first = pool->GetCharFormat(withFont);
    EXPECT_EQ(first->GetFontHandle(), nullptr);
    EXPECT_EQ(font->GetRefCount(), 2);
    QvxCharFormat* second = pool->GetCharFormat(withFont);
    EXPECT_NE(second, first);
    EXPECT_EQ(pool->CharFormatCount(), 1u);
    // The older twin lost the pool's reference; the caller's keeps it alive.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);

    QvxCharFormat plain(VMemory::GlobalHeap);
    plain.SetFontName("arial");
    QvxCharFormat* third = pool->GetCharFormat(plain);
    EXPECT_EQ(third, second);

    first->Release();
    second->Release();
    third->Release();
    pool->Release();
    withFont.DropFontHandle();
    font->Release();
    resource->Release();
}

TEST_F(QvxFormatPoolTest, ParagraphFormatsInternAndSurviveThePool)
{
    QvxParaFormat format;
    format.SetAlignment(QvxParaFormat::kCenter);
    format.SetTabStopsCount(1);
    format.SetTabStop(0, 50);
    QvxParaFormat* a = m_pool->GetParaFormat(format);
    QvxParaFormat* b = m_pool->GetParaFormat(format);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->TabStopArray(), format.TabStopArray());
    EXPECT_EQ(a->GetRefCount(), 3);
    b->Release();

    m_pool->Release();
    m_pool = nullptr;
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_TRUE(a->IsCenterAligned());
    a->Release();
    format.FreeTabStops();
}

TEST_F(QvxFormatPoolTest, PooledFormatsAndTablesLiveInThePoolsHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Pool", desc);
    ASSERT_NE(child, nullptr);
    QvxFormatPool* pool = new (child) QvxFormatPool(child, false);
    std::vector<QvxCharFormat*> kept;
    for (int i = 1; i <= 40; ++i)
    {
        QvxCharFormat format(VMemory::GlobalHeap);
        format.SetFontName(std::to_string(i).c_str());
        QvxCharFormat* pooled = pool->GetCharFormat(format);
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(pooled), child);
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(pooled->GetFontName().GetData()), child);
        if (i <= 10)
            kept.push_back(pooled);
        else
            pooled->Release();
    }
    EXPECT_TRUE(pool->PurgeCharFormats(false));
    EXPECT_EQ(pool->CharTableSize(), 16u);
    const size_t used = child->GetUsedSpace();
    for (QvxCharFormat* format : kept)
        format->Release();
    pool->Release();
    EXPECT_LT(child->GetUsedSpace(), used);
    EXPECT_EQ(child->GetUsedSpace(), 0u);
    child->Release();
}

TEST_F(QvxFormatPoolTest, ParagraphNumbersCountFromOne)
{
    EXPECT_EQ(m_pool->TakeParagraphNumber(), 1u);
    EXPECT_EQ(m_pool->TakeParagraphNumber(), 2u);
    EXPECT_EQ(m_pool->DefaultCharFormat().Presence(), 0);
    EXPECT_EQ(m_pool->DefaultCharFormat().GetColor(), 0xFF000000u);
}

// Purges find what to free on a list the formats keep as their counts pass between one
// and two. A sequence of holders taking and dropping references, with purges between,
// against a model of who holds what: a purge frees exactly the formats no holder keeps,
// keeps every held one findable, and the list's count stays the number of unheld ones.
TEST_F(QvxFormatPoolTest, PurgeFreesExactlyTheFormatsNoHolderKeepsThroughRandomHolding)
{
    struct Held
    {
        QvxCharFormat* format;
        int references;
    };
    std::vector<Held> model;  // every format the pool should still hold, by size
    auto pooledSize = [&](int size) {
        for (Held& held : model)
            if (held.format->GetFontSize() == uint16_t(size * 20))
                return &held;
        return static_cast<Held*>(nullptr);
    };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int step = 0; step < 3000; ++step)
    {
        const uint32_t action = next(10);
        if (action < 5)
        {
            // A holder interns a size: a new format or a new reference to the pooled one.
            const int size = int(next(400)) + 1;
            Held* before = pooledSize(size);
            const bool purges = !before && m_pool->CharFormatCount() >= m_pool->CharPurgeLimit();
            QvxCharFormat* pooled = Intern(size, false);  // the pool's reference only
            if (before)
            {
                ASSERT_EQ(pooled, before->format) << step;
            }
            else
            {
                // A new format at the limit purges first: what it freed leaves the model.
                if (purges)
                    model.erase(std::remove_if(model.begin(), model.end(),
                                               [](const Held& held) { return held.references == 0; }),
                                model.end());
                model.push_back(Held{pooled, 0});
                before = &model.back();
            }
            pooled->AddRef();
            ++before->references;
        }
        else if (action < 9 && !model.empty())
        {
            Held& held = model[next(uint32_t(model.size()))];
            if (held.references > 0)
            {
                held.format->Release();
                --held.references;
            }
        }
        else
        {
            const bool keepSize = next(2) == 0;
            m_pool->PurgeCharFormats(keepSize);
            model.erase(std::remove_if(model.begin(), model.end(),
                                       [](const Held& held) { return held.references == 0; }),
                        model.end());
        }
        uint32_t unheld = 0;
        for (const Held& held : model)
        {
            unheld += held.references == 0 ? 1 : 0;
            ASSERT_EQ(held.format->GetRefCount(), held.references + 1) << step;
        }
        ASSERT_EQ(m_pool->CharFormatCount(), uint32_t(model.size())) << step;
        ASSERT_EQ(m_pool->FreeCharFormatCount(), unheld) << step;
    }
    for (Held& held : model)
        for (int i = 0; i < held.references; ++i)
            held.format->Release();
    EXPECT_EQ(m_pool->FreeCharFormatCount(), m_pool->CharFormatCount());
    m_pool->PurgeCharFormats(false);
    EXPECT_EQ(m_pool->CharFormatCount(), 0u);
    EXPECT_EQ(m_pool->FreeCharFormatCount(), 0u);
}

// Only the pool's own formats count: a copy of a pooled format, or an equal format built
// by a holder, is the holder's alone, and a format the pool lets go (by a purge or by
// ending) no longer touches the pool's list when its holders release it.
TEST_F(QvxFormatPoolTest, OnlyPooledFormatsJoinThePoolsFreeList)
{
    QvxCharFormat* pooled = Intern(12, false);  // only the pool holds it
    EXPECT_EQ(m_pool->FreeCharFormatCount(), 1u);
    QvxCharFormat* copy = new QvxCharFormat(*pooled, nullptr);
    copy->AddRef();
    copy->Release();
    copy->Release();
    EXPECT_EQ(m_pool->FreeCharFormatCount(), 1u);
    // Taken again, it is held again.
    EXPECT_EQ(Intern(12), pooled);
    EXPECT_EQ(m_pool->FreeCharFormatCount(), 0u);
    EXPECT_FALSE(m_pool->PurgeCharFormats(true));
    EXPECT_EQ(pooled->GetRefCount(), 2);

    // A held format outlives its pool and is the holder's alone afterwards.
    QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, false);
    QvxCharFormat format(VMemory::GlobalHeap);
    format.SetFontName("Verdana");
    QvxCharFormat* survivor = pool->GetCharFormat(format);
    QvxCharFormat* freed = pool->GetCharFormat(*Intern(30));
    freed->Release();
    EXPECT_EQ(pool->FreeCharFormatCount(), 1u);
    survivor->AddRef();
    pool->Release();
    EXPECT_EQ(survivor->GetRefCount(), 2);
    survivor->Release();
    EXPECT_EQ(survivor->GetFontName(), VString("Verdana"));
    survivor->Release();
}
