/*
 * Checks how text filter settings are copied into glyph parameters, which hold a text layer, a
 * shadow layer and a glow. Text and glow values are copied in both modes; bit 0x01 of the filter's
 * flags decides whether the shadow is copied or reset. The loops run both settings of that bit
 * with and without extra layer flags.
 */
#include "render/QvxGlyphParams.h"

#include <gtest/gtest.h>

#include "render/QvxTextFilterParams.h"

namespace
{
// The numbers all differ, so two fields copied the wrong way round show up.
QvxTextFilterParams Filter(uint8_t flags)
{
    QvxTextFilterParams f;
    f.blurX = 17;
    f.blurY = 33;
    f.blurStrength = 40;
    f.flags = flags;
    f.shadowBlurX = 5;
    f.shadowBlurY = 6;
    f.shadowStrength = 7;
    f.shadowOffsetX = -12;
    f.shadowOffsetY = 34;
    f.shadowColor = 0x80112233;
    f.glowColor = 0xFF445566;
    f.glowSize = 9;
    return f;
}

TEST(QvxGlyphParamsTest, FilterCopyKeepsTheShadowUnlessAShadowStyleGivesIt)
{
    QvxGlyphParams fresh;
    EXPECT_EQ(fresh.text.strength, 16);
    EXPECT_EQ(fresh.shadow.strength, 16);
    EXPECT_EQ(fresh.text.flags | fresh.shadow.flags | fresh.text.blurX | fresh.shadow.blurY, 0);

    for (uint8_t layerFlags : {uint8_t(0), uint8_t(0x06)})
    {
        for (bool fromStyle : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "from style " << fromStyle << " layer flags " << int(layerFlags));
            const QvxTextFilterParams f = Filter(uint8_t(0x20 | 0x80 | (fromStyle ? 0x01 : 0)));
            QvxGlyphParams p;
            p.shadow.blurX = 99;  // overwritten whatever it held
            p.shadowColor = 1;
            f.CopyToGlyphParams(&p, layerFlags);
            // 0x20 does not reach the text layer: with layer flags 0x06 the text gets 0x86, while
            // a copied shadow gets 0xA6.
            EXPECT_EQ(p.text.flags, 0x80 | layerFlags);
            EXPECT_EQ(p.text.blurX, 17);
            EXPECT_EQ(p.text.blurY, 33);
            EXPECT_EQ(p.text.strength, 40);
            EXPECT_EQ(p.glowColor, 0xFF445566u) << "the glow is always copied";
            EXPECT_EQ(p.glowBlur, 9);
            if (fromStyle)
            {
                EXPECT_EQ(p.shadow.flags, layerFlags);
                EXPECT_EQ(p.shadow.blurX, 0);
                EXPECT_EQ(p.shadow.blurY, 0);
                // The reset restores the defaults, so strength goes back to 16 and not to 0.
                EXPECT_EQ(p.shadow.strength, 16);
                EXPECT_EQ(p.shadowColor, 0u);
                EXPECT_EQ(p.shadowOffsetX, 0);
                EXPECT_EQ(p.shadowOffsetY, 0);
            }
            else
            {
                EXPECT_EQ(p.shadow.flags, 0xA0 | layerFlags) << "the filter's flags without the style bit";
                EXPECT_EQ(p.shadow.blurX, 5);
                EXPECT_EQ(p.shadow.blurY, 6);
                EXPECT_EQ(p.shadow.strength, 7);
                EXPECT_EQ(p.shadowColor, 0x80112233u);
                EXPECT_EQ(p.shadowOffsetX, -12);
                EXPECT_EQ(p.shadowOffsetY, 34);
            }
            QvxGlyphParams again;
            f.CopyToGlyphParams(&again, layerFlags);
            // p held other shadow values before the copy and again did not, so equality shows that
            // nothing old survives.
            EXPECT_TRUE(again == p);
            again.glowBlur = 10;
            EXPECT_TRUE(again != p);
        }
    }
}
}
