#include "text/QvxTextShadowStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class TextShadowStyleTest : public KernelTest
{
};

using Offsets = std::vector<std::pair<float, float>>;  // twips

Offsets Copy(const VArray<QvxTextShadowStyle::Offset>& list)
{
    Offsets out;
    for (const QvxTextShadowStyle::Offset& o : list)
        out.push_back({o.x, o.y});
    return out;
}

// Each text is written over a style that accepted "s{3,4}" first, so that a refusal shows
// by the earlier passes coming back.
TEST_F(TextShadowStyleTest, AcceptedTextsGiveTheirPassesAndRefusedOnesKeepThePreviousStyle)
{
    struct Row
    {
        const char* what;
        std::string text;
        bool accepted;
        Offsets shadow;
        Offsets passes;
        const char* styleText;
    };
    const Offsets previous = {{60.0f, 80.0f}};
    const std::vector<Row> rows = {
        {"one shadow pass", "s{1,1}", true, {{20.0f, 20.0f}}, {}, "s{1,1}"},
        {"a shadow and two text passes", "s{2,2}t{0,0}t{1,0}", true, {{40.0f, 40.0f}},
         {{0.0f, 0.0f}, {20.0f, 0.0f}}, "s{2,2}t{0,0}t{1,0}"},
        {"capitals, two offsets for one letter, fractions and signs", "S{0.5,-1}{-2,3}T{1.25,0}", true,
         {{10.0f, -20.0f}, {-40.0f, 60.0f}}, {{25.0f, 0.0f}}, "S{0.5,-1}{-2,3}T{1.25,0}"},
        {"23 characters in a part", "s{" + std::string(22, '0') + "1,1}", true, {{20.0f, 20.0f}}, {},
         nullptr},
        {"the empty text clears the passes and keeps the style text", "", true, {}, {}, "s{3,4}"},
        {"a blank after the comma", "s{1, 1}", false, previous, {}, "s{3,4}"},
        {"a blank between passes", "s{1,1} t{0,0}", false, previous, {}, "s{3,4}"},
        {"a brace without a list", "{1,1}", false, previous, {}, "s{3,4}"},
        {"24 characters in a part", "s{" + std::string(23, '0') + "1,1}", false, previous, {}, "s{3,4}"},
        {"no comma", "s{1}", false, previous, {}, "s{3,4}"},
        {"no closing brace", "s{1,1", false, previous, {}, "s{3,4}"},
        {"another letter", "x{1,1}", false, previous, {}, "s{3,4}"},
    };
    for (const Row& row : rows)
    {
        QvxTextShadowStyle style;
        ASSERT_TRUE(style.Parse("s{3,4}"));
        EXPECT_EQ(style.Parse(row.text.c_str()), row.accepted) << row.what;
        EXPECT_EQ(Copy(style.ShadowOffsets()), row.shadow) << row.what;
        EXPECT_EQ(Copy(style.TextOffsets()), row.passes) << row.what;
        EXPECT_STREQ(style.GetText().ToCStr(), row.styleText ? row.styleText : row.text.c_str()) << row.what;
    }
}

TEST_F(TextShadowStyleTest, RefusalBeforeAnyAcceptedTextLeavesNoPassesAndNoText)
{
    QvxTextShadowStyle style;
    EXPECT_FALSE(style.Parse("s{1,1}{2"));
    EXPECT_TRUE(style.ShadowOffsets().IsEmpty()) << "the half-read passes of a refused text are dropped";
    EXPECT_TRUE(style.TextOffsets().IsEmpty());
    EXPECT_FALSE(style.HasText());
}

// A part that is no number reads as the script reads it (NaN), and a part far past the
// float range becomes an infinity rather than an undefined conversion.
TEST_F(TextShadowStyleTest, PartsThatAreNoFiniteNumberStayAcceptedAsNaNOrInfinity)
{
    QvxTextShadowStyle style;
    ASSERT_TRUE(style.Parse("s{abc,1e300}"));
    ASSERT_EQ(style.ShadowOffsets().Size(), 1u);
    EXPECT_TRUE(std::isnan(style.ShadowOffsets()[0].x));
    EXPECT_TRUE(std::isinf(style.ShadowOffsets()[0].y));
}

// The 23-character limit counts characters, so a part of multi-byte characters is not
// refused for its bytes.
TEST_F(TextShadowStyleTest, PartLimitCountsCharactersNotBytes)
{
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "\xC3\xA9";  // U+00E9, two bytes
    QvxTextShadowStyle style;
    EXPECT_TRUE(style.Parse(("s{" + twelve + ",1}").c_str()));
    std::string twentyFour = twelve + twelve;
    EXPECT_FALSE(style.Parse(("s{" + twentyFour + ",1}").c_str()));
}
} // namespace
