/*
 * Checks the packed 32-bit colour value and the per-channel multiply-and-add colour transform
 * against results worked out by hand. Make builds a transform from eight floats and Apply runs it
 * on one packed colour, so most cases reduce to comparing two hex numbers. The arithmetic tests
 * are plain tests, while the text dumps run under the KernelTest fixture.
 */
#include "kernel/math/VColor.h"
#include "kernel/math/VColorTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/support/KernelFixture.h"

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Values go in multiply, add pairs in the order red, green, blue, alpha. The tables below depend
// on that order: Make(2, 0, 1, 0, 1, 0, 1, 0) doubles red and leaves the rest alone.
VColorTransform Make(float rm, float ra, float gm, float ga, float bm, float ba, float am, float aa)
{
    return VColorTransform{rm, ra, gm, ga, bm, ba, am, aa};
}

VColor Apply(const VColorTransform& t, uint32_t argb)
{
    VColor out;
    t.ApplyToColor(out, VColor{argb});
    return out;
}
}

TEST(VColorTest, ChannelsAndMemoryLayout)
{
    const VColor c = VColor::FromRgba(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c.argb, 0x44112233u);
    EXPECT_EQ(c.Red(), 0x11u);
    EXPECT_EQ(c.Green(), 0x22u);
    EXPECT_EQ(c.Blue(), 0x33u);
    EXPECT_EQ(c.Alpha(), 0x44u);
    unsigned char bytes[4];
    // Reads the colour as raw memory, so this holds on a little-endian machine, where 0x44112233
    // is stored lowest byte first as 33 22 11 44.
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 0x33);  // blue, green, red, alpha
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
}

TEST(VColorTest, BlendRoundsEachChannelAndSaturatesOutsideZeroToOne)
{
    // Each channel is a + (b - a) x t + 0.5, truncated and held to 0..255. With t = 3, channel 128
    // heads for 509 when b is 255 and for -256 when b is 0, hence the full and empty results.
    struct Case
    {
        uint32_t a, b;
        float t;
        uint32_t expected;
    } const cases[] = {
        {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080},  // 127.5 + 0.5 truncated
        {0x00000000, 0xFFFFFFFF, 0.0f, 0x00000000},
        {0x00000000, 0xFFFFFFFF, 1.0f, 0xFFFFFFFF},
        // alpha 255 -> 191.75, red 16 -> 72.5, green 32 -> 80.5, blue 48 -> 88.5, each truncated.
        {0xFF102030, 0x00F0E0D0, 0.25f, 0xBF485058},
        // Overshooting t saturates instead of wrapping round to dark or light.
        {0x80808080, 0xFFFFFFFF, 3.0f, 0xFFFFFFFF},
        {0x80808080, 0x00000000, 3.0f, 0x00000000},
        {0x80808080, 0xFFFFFFFF, -1e30f, 0x00000000},
        {0x80808080, 0xFFFFFFFF, kInf, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        // Starts from a colour that no row expects, so a blend that skipped a channel would show.
        VColor out{0x12345678};
        VColor::SetBlend(out, VColor{c.a}, VColor{c.b}, c.t);
        EXPECT_EQ(out.argb, c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
    }
}

TEST(VColorTransformTest, IdentityAndIsIdentityNoticeEveryValue)
{
    // None of these values is 0 or 1, so SetIdentity has to overwrite all eight to pass.
    VColorTransform t = Make(2, 3, 4, 5, 6, 7, 8, 9);
    t.SetIdentity();
    EXPECT_TRUE(t.IsIdentity());
    EXPECT_TRUE(VColorTransform{}.IsIdentity());
    for (int i = 0; i < 8; ++i)
    {
        float values[8] = {1, 0, 1, 0, 1, 0, 1, 0};
        // Nudges one value at a time off identity. A check that left out one field, or tolerated a
        // difference of 0.001, would fail at that index.
        values[i] += 0.001f;
        const VColorTransform changed =
            Make(values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]);
        EXPECT_FALSE(changed.IsIdentity()) << i;
    }
}

TEST(VColorTransformTest, ApplyClampsAndTruncatesEveryChannel)
{
    // Each channel becomes channel x multiply + add, held to 0..255 and then truncated with no
    // rounding, unlike the blend above. An add of 10.9 on a zeroed channel therefore gives 10
    // (0x0A).
    struct Case
    {
        VColorTransform t;
        uint32_t color;
        uint32_t expected;
    } cases[] = {
        {VColorTransform{}, 0x80C81E05, 0x80C81E05},
        // Red multiply 2 turns 200 into 400, held at 255.
        {Make(2, 0, 1, 0, 1, 0, 1, 0), 0xFFC86432, 0xFFFF6432},
        // Alpha add -300 gives 0 whatever the alpha.
        {Make(1, 0, 1, 0, 1, 0, 1, -300), 0xFF102030, 0x00102030},
        {Make(1, 0, 1, 0, 1, 0, 1, -300), 0x01102030, 0x00102030},
        // 0.5 x 255 = 127.5 truncates to 127 in every channel.
        {Make(0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0), 0xFFFFFFFF, 0x7F7F7F7F},
        // Adds are per channel in storage order red, green, blue, alpha.
        {Make(1, 1, 1, 2, 1, 3, 1, 4), 0x10203040, 0x14213243},
        {Make(0, 10.9f, 0, 20.2f, 0, 254.99f, 0, 255), 0xFFFFFFFF, 0xFF0A14FE},
        // Values no integer can hold saturate instead of converting out of range.
        {Make(1, 1e30f, 1, -1e30f, 1, kInf, 1, -kInf), 0x80808080, 0x00FF00FF},
        {Make(1e38f, 0, -1e38f, 0, 1e38f, 1e38f, kInf, 0), 0x80808080, 0xFFFF00FF},
        // NaN (here inf x 0) becomes 255.
        {Make(kNaN, 0, 1, 0, 1, 0, kInf, 0), 0x00FF1020, 0xFFFF1020},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.t, c.color).argb, c.expected) << std::hex << c.color;
}

TEST(VColorTransformTest, CombineAppliesOtherFirstThenThis)
{
    // For one channel the combined transform is parent(child(x)): the multiplies are multiplied
    // together, and the child's add is scaled by the parent before the parent's add. Red gives 0.5
    // x 2 = 1 and 10 x 2 + 20 = 40.
    const VColorTransform parent = Make(2, 20, 0.5f, -10, 1, 0, 0.25f, 64);
    const VColorTransform child = Make(0.5f, 10, 2, 30, 0.75f, 5, 1, -32);
    VColorTransform combined = parent;
    combined.Combine(child);

    EXPECT_FLOAT_EQ(combined.redMultiply, 1);
    EXPECT_FLOAT_EQ(combined.redAdd, 10 * 2 + 20);
    EXPECT_FLOAT_EQ(combined.greenMultiply, 1);
    EXPECT_FLOAT_EQ(combined.greenAdd, 30 * 0.5f - 10);
    EXPECT_FLOAT_EQ(combined.blueMultiply, 0.75f);
    EXPECT_FLOAT_EQ(combined.blueAdd, 5);
    EXPECT_FLOAT_EQ(combined.alphaMultiply, 0.25f);
    EXPECT_FLOAT_EQ(combined.alphaAdd, -32 * 0.25f + 64);

    // Colours chosen so no channel clamps or truncates between the two steps.
    const uint32_t colors[] = {0x80644020, 0xC0283C50, 0x40102030};
    for (uint32_t color : colors)
    {
        const VColor viaChild = Apply(child, color);
        EXPECT_EQ(Apply(combined, color).argb, Apply(parent, viaChild.argb).argb) << std::hex << color;
    }

    VColorTransform self = child;
    // The argument is the object being changed, so the new add must use the old multiply: 10 x 0.5
    // + 10 = 15. Using the already squared 0.25 would give 12.5.
    self.Combine(self);
    EXPECT_FLOAT_EQ(self.redMultiply, 0.25f);
    EXPECT_FLOAT_EQ(self.redAdd, 10 * 0.5f + 10);
}

namespace
{
class VColorFormatTest : public KernelTest
{
};
}

TEST_F(VColorFormatTest, ColorDumpListsChannelsAsIntegers)
{
    char buffer[512];
    // The returned length leaves out the terminating null.
    EXPECT_EQ(VColor::FromRgba(255, 128, 0, 7).Format(buffer), 18u);
    EXPECT_STREQ(buffer, "RGBA: 255 128 0 7\n");
    EXPECT_EQ(VColor{}.Format(buffer), 14u);
    EXPECT_STREQ(buffer, "RGBA: 0 0 0 0\n");
}

TEST_F(VColorFormatTest, TransformDumpShowsMultiplyAndAddPerChannel)
{
    // Fields not set here keep their identity defaults, which is why the blue row of the dump
    // reads 1.0000 0.0000.
    VColorTransform t;
    t.redMultiply = 0.5f;
    t.redAdd = 10;
    t.greenAdd = -255;
    t.alphaMultiply = 0.25f;
    char buffer[512];
    const char* expected =
        "    *         +\n"
        "| 0.5000 10.0000|\n"
        "| 1.0000 -255.0000|\n"
        "| 1.0000 0.0000|\n"
        "| 0.2500 0.0000|\n";
    EXPECT_EQ(t.Format(buffer), std::strlen(expected));
    EXPECT_STREQ(buffer, expected);
}
