/*
 * Checks a reference-counted paragraph format whose flags word records which attributes are
 * stated, apart from their values, so that an attribute stated as false or zero differs from one
 * never stated. The tests set attributes, then compare flags, values, tab stops and hashes after
 * resetting, copying, merging or intersecting formats. Tab stops live in a separate array whose
 * first element is their count, and the count has to be set before single stops are written. Each
 * format a test creates goes through the fixture's list, which gives up its reference at the end.
 */
#include "text/QvxParaFormat.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxParaFormatTest : public KernelTest
{
protected:
    // The formats give up their references before the base teardown runs, so they end while what
    // the base fixture set up still stands.
    void TearDown() override
    {
        for (QvxParaFormat* format : m_formats)
            format->Release();
        m_formats.clear();
        KernelTest::TearDown();
    }
    QvxParaFormat* Make()
    {
        return Keep(new QvxParaFormat);
    }
    // Takes over the caller's reference and hands the pointer back for use in the same expression.
    // Pass each new object once: a second entry for the same pointer would release it twice.
    QvxParaFormat* Keep(QvxParaFormat* format)
    {
        m_formats.push_back(format);
        return format;
    }
    static void SetStops(QvxParaFormat* format, std::initializer_list<int32_t> stops)
    {
        // The count has to come first, because SetTabStop ignores an index that is not below it.
        format->SetTabStopsCount(uint32_t(stops.size()));
        uint32_t i = 0;
        for (int32_t stop : stops)
            format->SetTabStop(i++, stop);
    }

    std::vector<QvxParaFormat*> m_formats;
};
} // namespace

TEST_F(QvxParaFormatTest, InitDefaultsLeavesLeftAlignmentStatedAndDisplayUntouched)
{
    QvxParaFormat* format = Make();
    // Every value differs from its default, so the checks below can tell a reset from a field that
    // was never touched.
    format->SetAlignment(QvxParaFormat::kCenter);
    format->SetDisplay(QvxParaFormat::kNone);
    format->SetBullet(true);
    format->SetIndent(-5);
    format->SetLeading(3);
    format->SetBlockIndent(7);
    format->SetLeftMargin(8);
    format->SetRightMargin(9);
    SetStops(format, {10, 20});
    format->InitDefaults();

    // Left alignment adds only its stated bit, since its value is 0. The display value sits from
    // bit 11 up, and 2 << 11 is the kNone set above, which survives the reset.
    EXPECT_EQ(format->Flags(), QvxParaFormat::kHasAlignment | QvxParaFormat::kHasDisplay | (2 << 11));
    EXPECT_EQ(format->GetAlignment(), QvxParaFormat::kLeft);
    EXPECT_EQ(format->GetDisplay(), QvxParaFormat::kNone);
    EXPECT_EQ(format->TabStopArray(), nullptr);
    EXPECT_EQ(format->GetIndent(), 0);
    EXPECT_EQ(format->GetRightMargin(), 0);
    EXPECT_FALSE(format->IsBullet());
}

TEST_F(QvxParaFormatTest, TabStopAtIndexEqualToCountChangesNothing)
{
    QvxParaFormat* format = Make();
    SetStops(format, {100, 200});
    format->SetTabStop(2, 999);
    format->SetTabStop(1, 250);
    uint32_t count = 0;
    const int32_t* stops = format->GetTabStops(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(stops[0], 100);
    EXPECT_EQ(stops[1], 250);

    QvxParaFormat* empty = Make();
    empty->SetTabStop(0, 5);
    // count still holds 2 from the first format, so reading 0 proves that it is written even when
    // null is returned.
    EXPECT_EQ(empty->GetTabStops(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(QvxParaFormatTest, CopiesOwnTheirTabStops)
{
    QvxParaFormat* format = Make();
    SetStops(format, {40, 80, 120});
    QvxParaFormat* copy = Keep(new QvxParaFormat(*format));
    EXPECT_NE(copy->TabStopArray(), format->TabStopArray());
    EXPECT_TRUE(*copy == *format);
    copy->SetTabStop(0, 41);
    EXPECT_FALSE(*copy == *format);
    EXPECT_EQ(format->GetTabStops(nullptr)[0], 40);

    QvxParaFormat* assigned = Make();
    // The target already owns a one-stop array, so the assignment has to replace it with one of a
    // different length.
    SetStops(assigned, {1});
    *assigned = *format;
    EXPECT_TRUE(*assigned == *format);
    EXPECT_NE(assigned->TabStopArray(), format->TabStopArray());
}

TEST_F(QvxParaFormatTest, SetTabStopsWithEmptyArrayRemovesStopsAndTheirBit)
{
    QvxParaFormat* format = Make();
    SetStops(format, {10});
    // The leading element is the count: {0} is an empty list, and {2, 30, 60} below holds the two
    // stops 30 and 60.
    const int32_t empty[] = {0};
    EXPECT_TRUE(format->SetTabStops(empty));
    EXPECT_FALSE(format->Has(QvxParaFormat::kHasTabStops));
    EXPECT_EQ(format->TabStopArray(), nullptr);

    const int32_t two[] = {2, 30, 60};
    format->SetTabStops(two);
    EXPECT_TRUE(format->Has(QvxParaFormat::kHasTabStops));
    EXPECT_TRUE(format->SameTabStops(two));
    // Unlike SetTabStops with an empty list, this drops the array but leaves the stated bit as it
    // was.
    format->CopyTabStops(nullptr);
    EXPECT_TRUE(format->Has(QvxParaFormat::kHasTabStops));
    EXPECT_EQ(format->TabStopArray(), nullptr);
}

TEST_F(QvxParaFormatTest, MergeReplacesStatedAttributesAndEmptyTabStopsClearThem)
{
    QvxParaFormat* a = Make();
    a->SetAlignment(QvxParaFormat::kRight);
    a->SetLeftMargin(10);
    a->SetBullet(true);
    SetStops(a, {5, 15});
    QvxParaFormat* b = Make();
    b->SetAlignment(QvxParaFormat::kJustify);
    // A stated false overrides the true in a, whereas the left margin, which b never states, is
    // kept from a.
    b->SetBullet(false);
    b->SetTabStopsCount(0);

    QvxParaFormat* merged = Keep(a->Merge(*b));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetAlignment(), QvxParaFormat::kJustify);
    EXPECT_EQ(merged->GetLeftMargin(), 10);
    EXPECT_TRUE(merged->Has(QvxParaFormat::kHasLeftMargin));
    EXPECT_TRUE(merged->Has(QvxParaFormat::kHasBullet));
    EXPECT_FALSE(merged->IsBullet());
    EXPECT_FALSE(merged->Has(QvxParaFormat::kHasTabStops));
    EXPECT_EQ(merged->TabStopArray(), nullptr);

    QvxParaFormat* c = Make();
    SetStops(c, {7});
    c->SetDisplay(QvxParaFormat::kBlock);
    // Merging into a again also shows that the first merge left it unchanged: right alignment and
    // the bullet are still there.
    QvxParaFormat* second = Keep(a->Merge(*c));
    EXPECT_TRUE(second->SameTabStops(c->TabStopArray()));
    EXPECT_EQ(second->GetDisplay(), QvxParaFormat::kBlock);
    EXPECT_EQ(second->GetAlignment(), QvxParaFormat::kRight);
    EXPECT_TRUE(second->IsBullet());
}

TEST_F(QvxParaFormatTest, CommonPartKeepsAgreeingAttributesOnly)
{
    QvxParaFormat* a = Make();
    a->SetAlignment(QvxParaFormat::kCenter);
    a->SetIndent(-3);
    a->SetLeading(2);
    SetStops(a, {10, 20});
    QvxParaFormat* b = Make();
    b->SetAlignment(QvxParaFormat::kCenter);
    b->SetIndent(-3);
    b->SetLeading(4);
    SetStops(b, {10, 20});

    // An attribute survives only if both formats state it with the same value, so leading, 2
    // against 4, is dropped.
    QvxParaFormat* common = Keep(a->Common(*b));
    EXPECT_TRUE(common->IsCenterAligned());
    EXPECT_EQ(common->GetIndent(), -3);
    EXPECT_FALSE(common->Has(QvxParaFormat::kHasLeading));
    EXPECT_TRUE(common->Has(QvxParaFormat::kHasTabStops));
    EXPECT_TRUE(common->SameTabStops(a->TabStopArray()));

    // Two empty lists agree, yet the result does not state tab stops at all.
    QvxParaFormat* c = Make();
    c->SetTabStopsCount(0);
    QvxParaFormat* d = Make();
    d->SetTabStopsCount(0);
    QvxParaFormat* none = Keep(c->Common(*d));
    EXPECT_FALSE(none->Has(QvxParaFormat::kHasTabStops));
    EXPECT_EQ(none->Flags(), 0);
}

TEST_F(QvxParaFormatTest, BulletAndAlignmentQueries)
{
    QvxParaFormat* format = Make();
    EXPECT_FALSE(format->IsBullet());
    format->SetBullet(false);
    EXPECT_EQ(format->Flags(), QvxParaFormat::kHasBullet);
    format->SetBullet(true);
    EXPECT_TRUE(format->IsBullet());
    EXPECT_FALSE(format->IsRightAligned());
    format->SetAlignment(QvxParaFormat::kRight);
    EXPECT_TRUE(format->IsRightAligned());
    EXPECT_FALSE(format->IsCenterAligned());
}

// The hash of a format that states only a centred alignment, worked out by hand from
// its flags word 0x0601, and of one with margins and stops; equal formats hash alike.
TEST_F(QvxParaFormatTest, HashFollowsFlagsFieldsAndStops)
{
    QvxParaFormat* centred = Make();
    centred->SetAlignment(QvxParaFormat::kCenter);
    // Bit 0 marks alignment as stated and bits 9 and 10 hold its value, 3. The terms are 6 and
    // 0xC0200, giving 0xC0206; the unset fields and absent stops add nothing.
    EXPECT_EQ(centred->Hash(), ((0x0601u >> 8) & 6) | (0x0601u << 9));

    QvxParaFormat* a = Make();
    a->SetLeftMargin(10);
    a->SetIndent(-1);
    SetStops(a, {36});
    QvxParaFormat* b = Keep(new QvxParaFormat(*a));
    EXPECT_EQ(a->Hash(), b->Hash());

    uint32_t stops = 5381;
    // The stop array as little-endian bytes: the count 1, then the stop 36. They are hashed from
    // last to first, wrapping at 32 bits, so the index must be signed for the loop to end.
    const uint8_t bytes[] = {1, 0, 0, 0, 36, 0, 0, 0};
    for (int i = 7; i >= 0; --i)
        stops = bytes[i] + stops * 65599u;
    const uint32_t flags = a->Flags();
    // 0xFFFFFF00 is the indent -1 shifted left by 8, and 10 << 16 is the left margin. The last
    // term moves the display bits 11 and 12 down by one and is 0 here, as no display was set.
    const uint32_t expected = (stops ^ 0xFFFFFF00u ^ (10u << 16)) ^ (((flags >> 8) & 6) | (flags << 9)) ^
                              ((flags >> 1) & 0xC00);
    EXPECT_EQ(a->Hash(), expected);

    // One byte changes by 1, and the odd multiplier cannot turn that difference into 0 modulo
    // 2^32, so the hashes must differ.
    b->SetTabStop(0, 37);
    EXPECT_NE(a->Hash(), b->Hash());
}
