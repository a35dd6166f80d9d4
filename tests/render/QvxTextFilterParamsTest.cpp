/*
 * Checks how filter descriptions are folded into the parameters of the glyph filter. The first
 * test assigns a sequence of filters to one object, so its later expectations depend on what the
 * earlier calls stored. The second sets angle and distance directly and checks the offset worked
 * out from them.
 */
#include "render/QvxTextFilterParams.h"

#include <gtest/gtest.h>

#include "render/QvxFilterDesc.h"

namespace
{
QvxFilterDesc Filter(uint8_t kindFlags, float blurX, float blurY, float strength, uint32_t color, int16_t angle,
                     int16_t distance)
{
    QvxFilterDesc d;
    d.kindFlags = kindFlags;
    d.blurX = blurX;
    d.blurY = blurY;
    d.strength = strength;
    d.color = color;
    d.angle = angle;
    d.distance = distance;
    return d;
}

// Compares field by field, so a new field has to be added here or a change to it goes unnoticed.
bool Same(const QvxTextFilterParams& a, const QvxTextFilterParams& b)
{
    return a.blurX == b.blurX && a.blurY == b.blurY && a.blurStrength == b.blurStrength && a.flags == b.flags &&
           a.shadowBlurX == b.shadowBlurX && a.shadowBlurY == b.shadowBlurY && a.shadowStrength == b.shadowStrength &&
           a.shadowAlpha == b.shadowAlpha && a.glowSize == b.glowSize && a.angle == b.angle &&
           a.distance == b.distance && a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
           a.shadowColor == b.shadowColor && a.glowColor == b.glowColor;
}
} // namespace

TEST(QvxTextFilterParamsTest, BlurSetsGlyphBlurAndTheFirstShadowWinsWhileALaterGlowOnlyAddsItsColour)
{
    QvxTextFilterParams p;
    p.Assign(Filter(kQvxFilterBlur, 4.0f, 2.5f, 1.0f, 0, 0, 0));
    // Blurs and strengths are stored in sixteenths: 4.0 becomes 64, 2.5 becomes 40 and a strength
    // of 1.0 becomes 16.
    EXPECT_EQ(p.blurX, 64);
    EXPECT_EQ(p.blurY, 40);
    EXPECT_EQ(p.blurStrength, 16);
    // The blur leaves the default shadow alone.
    EXPECT_EQ(p.flags, 0x80);
    EXPECT_EQ(p.shadowColor, 0u);

    p.Assign(Filter(kQvxFilterDropShadow | kQvxFilterKnockout, 8.0f, 4.0f, 2.0f, 0x80112233u, 900, 100));
    EXPECT_EQ(p.flags, kQvxFilterKnockout); // the kind bits, not the kind
    EXPECT_EQ(p.shadowBlurX, 128);
    EXPECT_EQ(p.shadowBlurY, 64);
    EXPECT_EQ(p.shadowStrength, 32);
    // The alpha is the top byte of the colour 0x80112233, which is also kept whole.
    EXPECT_EQ(p.shadowAlpha, 0x80);
    EXPECT_EQ(p.shadowColor, 0x80112233u);
    EXPECT_EQ(p.angle, 900);
    EXPECT_EQ(p.distance, 100);
    // An angle of 900 is 90 degrees, so the whole distance of 100 goes into y.
    EXPECT_EQ(p.shadowOffsetX, 0);
    EXPECT_EQ(p.shadowOffsetY, 100);

    const QvxTextFilterParams before = p;
    p.Assign(Filter(kQvxFilterGlow, 2.0f, 2.0f, 1.0f, 0xFF00FF00u, 0, 0));
    EXPECT_EQ(p.glowColor, 0xFF00FF00u);
    // The glow's own blur of 2.0 would have been 32 in sixteenths, so 128 can only come from the
    // shadow.
    EXPECT_EQ(p.glowSize, 128); // the larger stored shadow blur
    EXPECT_EQ(p.shadowColor, before.shadowColor);
    EXPECT_EQ(p.shadowBlurX, before.shadowBlurX);
    // A second drop shadow and the kinds the glyph filter has no room for change nothing.
    for (uint8_t kind : {kQvxFilterDropShadow, kQvxFilterBevel, kQvxFilterColorMatrix, kQvxFilterGradientGlow})
    {
        QvxTextFilterParams copy = p;
        // These values differ from the stored ones, so an unwanted write would show in the
        // comparison.
        copy.Assign(Filter(kind, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 20));
        EXPECT_TRUE(Same(copy, p)) << int(kind);
    }
}

TEST(QvxTextFilterParamsTest, ShadowOffsetsAreTruncatedTwipsFromTenthsOfADegree)
{
    struct Case
    {
        int16_t angle;
        int16_t distance;
        int16_t x;
        int16_t y;
    } cases[] = {
        {450, 80, 56, 56},   // not rounded to 57
        {1800, 50, -50, 0},
        {2700, 30, 0, -30},
        {-450, 100, 70, -70},
        {0, -40, -40, 0},
    };
    for (const Case& c : cases)
    {
        QvxTextFilterParams p;
        p.angle = c.angle;
        p.distance = c.distance;
        // Writing the fields directly does not touch the offsets, so they have to be brought up to
        // date by hand.
        p.UpdateShadowOffset();
        EXPECT_EQ(p.shadowOffsetX, c.x) << c.angle << " " << c.distance;
        EXPECT_EQ(p.shadowOffsetY, c.y) << c.angle << " " << c.distance;
    }
}
