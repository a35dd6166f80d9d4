/*
 * Checks what a glyph source reports for formatted lines: which are visible, where each origin
 * falls, and what the entries hold once formats and highlights are merged. The tests build the
 * lines by hand through a rig, then create the source with an optional highlight list and a
 * vertical offset. A walk starts with BeginLine and calls NextEntry until it returns false. Flags
 * set through the source land in the lines' own glyph entries.
 */
#include "text/layout/QvxLineGlyphSource.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/KernelFixture.h"
#include "tests/text/LineDisplayRig.h"
#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxFormattedLines.h"

namespace
{
using namespace linedisplay;

class LineGlyphSourceTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        rig = std::make_unique<Rig>();
    }
    void TearDown() override
    {
        // The rig was built after the base set-up, so it goes before the base tear-down; left to
        // the member's destructor, it would outlive TearDown.
        rig.reset();
        KernelTest::TearDown();
    }
    std::unique_ptr<Rig> rig;
};

TEST_F(LineGlyphSourceTest, EntriesCarryTheFormatInForceWithHighlightsMerged)
{
    QvxFormattedLines lines;
    lines.SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 900.0f});
    // A bold italic font mapped with offsets.
    QvxResolvedFont* mapped = new QvxResolvedFont(nullptr, rig->font, nullptr, kQvxStyleBold | kQvxStyleItalic, nullptr);
    mapped->SetMapping(1.0f, 0.25f, -0.5f);
    QvxLayoutLine* line = rig->AddLine(lines, 10, 0,
                                       {{1, 20.0f, QvxLayoutGlyph::kUnderline},
                                        {2, 12.5f, 0},
                                        {QvxLayoutGlyph::kNoGlyph, 20.0f, QvxLayoutGlyph::kNotDrawn}});
    // The slot owns one reference. The old font's is given up and the creation reference of mapped
    // takes its place, so the test never releases mapped itself.
    line->GetFormatRefs()[0].font->Release();
    line->GetFormatRefs()[0].font = mapped;
    line->GetGlyphs()[1].SetAdvance(-150);
    rig->AddPlainLine(lines, 13, 400, 2, 20.0f, 60);
    // Past the view's height (900 + one pixel of slack): not drawn.
    rig->AddPlainLine(lines, 15, 800, 2, 20.0f);

    QvxHighlightList highlights;
    QvxHighlightRange range;
    // Position 11 is the second character of a line that starts at 10, so only the middle entry
    // takes the highlight colour.
    range.start = 11;
    range.length = 1;
    range.flags = QvxHighlightRange::kTextColor;
    range.textColor = 0xFFABCDEFu;
    highlights.Add(range);
    highlights.AdjustForComposition(nullptr);

    QvxLineGlyphSource source(&lines, &highlights, 0.0f);
    ASSERT_EQ(source.LineCount(), 3u);
    EXPECT_TRUE(source.IsLineVisible(0));
    EXPECT_TRUE(source.IsLineVisible(1));
    EXPECT_FALSE(source.IsLineVisible(2));
    EXPECT_FALSE(source.IsLineVisible(3));
    EXPECT_FLOAT_EQ(source.LineOrigin(1).x, 60.0f);
    EXPECT_FLOAT_EQ(source.LineOrigin(1).y, 400.0f + kBaseline);

    struct Want
    {
        uint16_t glyph;
        int32_t advance;
        float size;
        uint32_t color;
    };
    const Want want[3] = {
        {1, kAdvance, 20.0f, kTextColor},
        {2, -150, 12.5f, 0xFFABCDEFu},
        {QvxLayoutGlyph::kNoGlyph, kAdvance, 20.0f, kTextColor},
    };
    source.BeginLine(0);
    QvxGlyphSourceEntry entry;
    for (const Want& w : want)
    {
        ASSERT_TRUE(source.NextEntry(&entry));
        EXPECT_EQ(entry.glyph, w.glyph);
        EXPECT_EQ(entry.advance, w.advance);
        EXPECT_FLOAT_EQ(entry.Size(), w.size);
        EXPECT_EQ(entry.color, w.color);
        EXPECT_EQ(entry.font, rig->font);
        EXPECT_EQ(entry.style, kQvxGlyphStyleBold | kQvxGlyphStyleItalic);
        EXPECT_FLOAT_EQ(entry.offsetX, 0.25f);
        EXPECT_FLOAT_EQ(entry.offsetY, -0.5f);
    }
    EXPECT_EQ(entry.flags & kQvxGlyphEntryNotDrawn, kQvxGlyphEntryNotDrawn);
    EXPECT_FALSE(source.NextEntry(&entry));
    EXPECT_FALSE(source.NextEntry(&entry)) << "stays at the end";

    // The filler's write lands on the entry in the line block.
    source.BeginLine(0);
    ASSERT_TRUE(source.NextEntry(&entry));
    ASSERT_TRUE(source.NextEntry(&entry));
    source.SetEntryFlags(uint16_t(entry.flags | kQvxGlyphEntryRaster));
    // The write goes to the entry NextEntry returned last, here index 1 after two calls; index 0
    // must stay unmarked.
    EXPECT_FALSE(line->GetGlyphs()[0].flags & QvxLayoutGlyph::kRaster);
    EXPECT_TRUE(line->GetGlyphs()[1].flags & QvxLayoutGlyph::kRaster);

    // Show-every-line lifts the visibility test.
    lines.AddFlags(QvxFormattedLines::kShowEveryLine);
    // The flag is added after the source was built, so visibility has to be read from the lines at
    // each call.
    EXPECT_TRUE(source.IsLineVisible(2));
}

TEST_F(LineGlyphSourceTest, ScrolledBufferMovesOriginsAndVisibility)
{
    QvxFormattedLines lines;
    lines.SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 400.0f});
    for (int i = 0; i < 4; ++i)
        rig->AddPlainLine(lines, i * 2, i * kLineHeight, 2, 20.0f);
    lines.SetFirstVisibleLine(2);
    const float offset = -float(lines.FirstVisibleOffset());
    ASSERT_FLOAT_EQ(offset, -800.0f);
    QvxLineGlyphSource source(&lines, nullptr, offset);
    const bool visible[4] = {false, false, true, false};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(source.IsLineVisible(i), visible[i]) << i;
    EXPECT_FLOAT_EQ(source.LineOrigin(2).y, float(kBaseline));
    // A line the buffer does not have gives nothing to walk.
    source.BeginLine(9);
    QvxGlyphSourceEntry entry;
    EXPECT_FALSE(source.NextEntry(&entry));
}
}  // namespace
