/*
 * Builds filter lists byte by byte, decodes them into QvxFilterDesc entries and compares units,
 * flags, stored counts and bytes consumed. A list is a count byte followed by filters, each an id
 * byte and a body whose length depends on the id. The list tests go through Read on a byte vector,
 * except the last, which feeds the same bytes to a stream and a bit reader and expects equal
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/QvxFilterDesc.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class FilterDescTest : public KernelTest
{
};

// Makes a 16.16 fixed-point value, rounded to nearest: 2.5 gives 163840. Going through int32_t
// keeps negative values in two's complement form.
uint32_t Fixed(double v)
{
    return uint32_t(int32_t(std::lround(v * 65536.0)));
}

// Writes a whole filter of 24 bytes, id included. Angle is in radians, distance in pixels and
// strength in 8.8 fixed point (0x0180 is 384 / 256). The order of the writes is the format itself
// and must not change.
void DropShadow(SwfWriter& w, double angle, double distance, uint8_t flags, double blur = 4.0)
{
    w.U8(0);
    w.Rgba(0x11223344);
    w.U32(Fixed(blur));
    w.U32(Fixed(blur));
    w.U32(Fixed(angle));
    w.U32(Fixed(distance));
    w.U16(0x0180); // strength 1.5
    w.U8(flags);
}

// Returns the number of filters stored. The limit must not exceed the room in dest; the default
// fits the arrays of four used here.
uint32_t Read(const std::vector<uint8_t>& bytes, QvxFilterDesc* dest, uint32_t limit = 4, size_t* consumed = nullptr)
{
    size_t used = 0;
    uint32_t n = Qvx_ReadFilterListBytes(bytes.data(), bytes.size(), dest, limit, &used);
    if (consumed)
        *consumed = used;
    return n;
}

TEST_F(FilterDescTest, DefaultDescriptionHasFiveByFiveBlurOnePassStrengthOne)
{
    QvxFilterDesc d;
    EXPECT_EQ(d.blurX, 5.0f);
    EXPECT_EQ(d.blurY, 5.0f);
    EXPECT_EQ(d.passes, 1u);
    EXPECT_EQ(d.strength, 1.0f);
    EXPECT_EQ(d.renderFlags, 0u);
    EXPECT_TRUE(d.colorTransform.IsIdentity());
}

TEST_F(FilterDescTest, DropShadowConvertsAngleDistanceAndOffset)
{
    SwfWriter w;
    w.U8(1);
    DropShadow(w, 3.14159265358979 / 4, 4.0, 0x80 | 0x20 | 3);
    QvxFilterDesc d[4];
    size_t consumed;
    ASSERT_EQ(Read(w.Data(), d, 4, &consumed), 1u);
    EXPECT_EQ(consumed, w.Size());
    EXPECT_EQ(d[0].Kind(), kQvxFilterDropShadow);
    // A quarter of pi is 45 degrees, kept as 450 tenths; 4 pixels are 80 twips. The offsets stay
    // in pixels: 4 * cos 45 = 2.83.
    EXPECT_EQ(d[0].angle, 450);
    EXPECT_EQ(d[0].distance, 80);
    EXPECT_NEAR(d[0].offsetX, 2.83f, 0.01f);
    EXPECT_NEAR(d[0].offsetY, 2.83f, 0.01f);
    EXPECT_EQ(d[0].color, 0x44112233u);
    EXPECT_EQ(d[0].strength, 1.5f);
    EXPECT_EQ(d[0].passes, 3u);
    EXPECT_EQ(d[0].kindFlags, kQvxFilterHighQuality);
    EXPECT_EQ(d[0].renderFlags, kQvxFilterRenderColored | kQvxFilterRenderInner);
}

// For id 2 the low five flag bits count passes, for id 3 only the low four: 0x10 | 0x02 gives 2,
// not 18. In these cases 0x80 in kindFlags goes with more than one pass.
TEST_F(FilterDescTest, FlagBitsSetKnockoutHideObjectAndPasses)
{
    struct
    {
        uint8_t id;
        uint8_t flags;
        uint8_t kindFlags;
        uint32_t renderFlags;
        uint32_t passes;
    } cases[] = {
        {0, 0x40 | 0x01, 0x20 | 0x40, 0x2 | 0x100 | 0x400, 1},
        {2, 0x20 | 0x1F, 0x02 | 0x80, 0x2, 15}, // 31 passes are held to 15
        {3, 0x20 | 0x10 | 0x02, 0x03 | 0x80, 0x6, 2},
    };
    for (const auto& c : cases)
    {
        SwfWriter w;
        w.U8(1);
        w.U8(c.id);
        w.Rgba(0);
        // Id 3 has a second colour, and id 2 below has neither angle nor distance. A field too
        // many or too few would shift the strength and flags.
        if (c.id == 3)
            w.Rgba(0);
        w.U32(0);
        w.U32(0);
        if (c.id != 2)
        {
            w.U32(0);
            w.U32(0);
        }
        w.U16(0x100);
        w.U8(c.flags);
        QvxFilterDesc d[4];
        ASSERT_EQ(Read(w.Data(), d), 1u);
        EXPECT_EQ(d[0].kindFlags, c.kindFlags) << int(c.id);
        EXPECT_EQ(d[0].renderFlags, c.renderFlags) << int(c.id);
        EXPECT_EQ(d[0].passes, c.passes) << int(c.id);
    }
}

TEST_F(FilterDescTest, BlurByteGivesPassesAndQuality)
{
    SwfWriter w;
    w.U8(1);
    w.U8(1);
    w.U32(Fixed(2.5));
    w.U32(Fixed(100000.0)); // held to 255
    // The pass count sits above the low three bits: 0x18 >> 3 is 3.
    w.U8(0x18);
    QvxFilterDesc d[4];
    ASSERT_EQ(Read(w.Data(), d), 1u);
    EXPECT_EQ(d[0].passes, 3u);
    EXPECT_EQ(d[0].kindFlags, 0x81);
    EXPECT_EQ(d[0].renderFlags, kQvxFilterRenderBlur);
    EXPECT_EQ(d[0].blurX, 2.5f);
    EXPECT_EQ(d[0].blurY, 255.0f);
}

TEST_F(FilterDescTest, HugeDistanceIsHeldToSixteenBits)
{
    SwfWriter w;
    w.U8(1);
    DropShadow(w, 0, 30000.0, 0x21);
    w.U8(0);
    QvxFilterDesc d[4];
    ASSERT_EQ(Read(w.Data(), d), 1u);
    // 30000 pixels would be 600000 twips, more than a signed 16-bit value holds.
    EXPECT_EQ(d[0].distance, 32767);
}

TEST_F(FilterDescTest, ColourMatrixOffsetsAreFractions)
{
    SwfWriter w;
    w.U8(1);
    w.U8(6);
    // The list has four rows of four factors and an offset; the description keeps the 16 factors
    // first and the four offsets after them, with 255 turned into 1.0.
    for (int row = 0; row < 4; ++row)
        for (int j = 0; j < 5; ++j)
            w.Float(j == 4 ? 255.0f : float(row * 4 + j));
    QvxFilterDesc d[4];
    ASSERT_EQ(Read(w.Data(), d), 1u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d[0].colorMatrix[i], float(i));
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(d[0].colorMatrix[i], 1.0f);
}

TEST_F(FilterDescTest, FiveFiltersStoreFourAndConsumeAll)
{
    SwfWriter w;
    w.U8(6);
    // A gradient glow first: skipped, the drop shadow after it is the first stored.
    w.U8(4);
    w.U8(2);
    // Two stops of five bytes each, then 19 more bytes. A wrong length here would make the first
    // shadow start in the wrong place.
    for (int i = 0; i < 2 * 5 + 19; ++i)
        w.U8(0xEE);
    for (int i = 0; i < 5; ++i)
        DropShadow(w, 0, double(i + 1), 0x21);
    QvxFilterDesc d[4];
    size_t consumed;
    ASSERT_EQ(Read(w.Data(), d, 4, &consumed), 4u);
    // The fifth shadow is read although it is not stored; otherwise a caller would go on reading
    // in the middle of the list.
    EXPECT_EQ(consumed, w.Size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d[i].distance, 20 * (i + 1));
    // A smaller limit stores fewer.
    QvxFilterDesc e[4];
    EXPECT_EQ(Read(w.Data(), e, 2), 2u);
}

TEST_F(FilterDescTest, ShortAndUnknownListsStopSafely)
{
    // A list that claims 200 convolutions of 255 x 255 over 3 bytes reads zeros and stops.
    std::vector<uint8_t> shortList = {200, 5, 255};
    QvxFilterDesc d[4];
    EXPECT_EQ(Read(shortList, d), 0u);
    // An unknown id ends the list.
    SwfWriter w;
    w.U8(2);
    w.U8(9);
    // The length of an unknown filter cannot be told, so this valid one behind it is not reached.
    DropShadow(w, 0, 1.0, 0x21);
    EXPECT_EQ(Read(w.Data(), d), 0u);
}

TEST_F(FilterDescTest, FloatToFixed4HoldsToAByte)
{
    // The result has four fraction bits and is cut down: 15.9 * 16 = 254.4 gives 254. 16.0 would
    // be 256 and is held to 255; -1 and NaN give 255 too, not 0.
    const struct
    {
        float in;
        uint8_t out;
    } cases[] = {{5.0f, 80}, {16.0f, 255}, {-1.0f, 255}, {15.9f, 254}, {0.0f, 0}, {NAN, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(Qvx_FloatToFixed4(c.in), c.out) << c.in;
}
}

#include "loader/stream/QvxBitReader.h"
#include "loader/stream/QvxStream.h"

namespace
{
TEST_F(FilterDescTest, StreamAndStoredRecordReadTheSameListAndStayInside)
{
    SwfWriter w;
    w.U8(2);
    DropShadow(w, 0.5, 2.0, 0x21);
    w.U8(1);
    w.U32(Fixed(3.0));
    w.U32(Fixed(3.0));
    w.U8(0x08);
    w.U8(0xAB); // the next field of the record
    std::vector<uint8_t> bytes = w.Take();

    QvxStream* stream = new QvxStream(bytes.data(), bytes.size(), nullptr, nullptr);
    QvxFilterDesc a[4];
    ASSERT_EQ(Qvx_ReadSwfFilterList(stream, a, 4), 2u);
    EXPECT_EQ(stream->ReadU8(), 0xAB);
    delete stream;

    QvxBitReader aligned(bytes.data(), bytes.size());
    QvxFilterDesc b[4];
    ASSERT_EQ(Qvx_UnpackFilterList(&aligned, b, 4), 2u);
    EXPECT_EQ(aligned.ReadBits(8), 0xABu);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(a[i].kindFlags, b[i].kindFlags);
        EXPECT_EQ(a[i].angle, b[i].angle);
        EXPECT_EQ(a[i].blurX, b[i].blurX);
        EXPECT_EQ(a[i].passes, b[i].passes);
    }
    EXPECT_EQ(a[1].passes, 1u);

    // A stored record cut short reads zeros past its block and stops.
    QvxBitReader cut(bytes.data(), 10);
    QvxFilterDesc c[4];
    EXPECT_EQ(Qvx_UnpackFilterList(&cut, c, 4), 0u);
    EXPECT_TRUE(cut.IsPastEnd());
}
}
