/*
 * Reads DefineFont2 and DefineFont3 tags into compact typefaces and checks what comes back. The
 * fixture puts a tag body in a stream, enters the tag, steps over the font id and runs the
 * compacting reader with a chosen nominal size. Values are stored at that nominal size and scaled
 * back to font units when queried, so the tests look at both the stored header and the getters.
 * The later tests feed it unusable nominal sizes, a font with only a name, damaged glyph offsets
 * and a font whose outlines are left out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/QvxFontTagReaders.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/fonts/CompactOutlineRecorder.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// Writes a whole outline as one string, so a test can compare it in a single check. M is a start
// point followed by its two fill indexes, L a line to its anchor, and C a curve with the control
// point before the anchor.
std::string PathText(const QvxShapeBase* shape)
{
    std::ostringstream out;
    QvxShapePathIteratorObject* it = shape->NewPathIterator();
    QvxPathItem item;
    while (it->Next(&item))
    {
        if (item.kind == kQvxPathItemStart)
            out << "M" << item.start.x << "," << item.start.y << " f" << item.start.fill0 << item.start.fill1 << " ";
        else if (item.kind == kQvxPathItemEdge && item.edge.curve)
            out << "C" << item.edge.controlX << "," << item.edge.controlY << "," << item.edge.anchorX << ","
                << item.edge.anchorY << " ";
        else if (item.kind == kQvxPathItemEdge)
            out << "L" << item.edge.anchorX << "," << item.edge.anchorY << " ";
    }
    it->Release();
    return out.str();
}

SwfTestFont Sample()
{
    SwfTestFont font = SampleSwfTestFont();
    font.kerning.push_back({'V', 'Q', -60});
    return font;
}

class QvxFontCompactingTest : public KernelTest
{
protected:
    void TearDown() override
    {
        if (font)
            font->Release();
        context.reset();
        KernelTest::TearDown();
    }

    // May be called more than once in a test: each call replaces both the context and the font, so
    // log checks see only the latest run. The nominal size n and merge go to the reader unchanged,
    // and its result is returned.
    bool Compact(uint16_t code, const std::vector<uint8_t>& body, uint32_t n, bool merge = true)
    {
        SwfTags tags;
        tags.Add(code, body, true);
        context.reset(new ShapeLoadTestContext(tags.Data()));
        QvxStream* stream = context->Stream();
        QvxTagInfo info;
        EXPECT_EQ(stream->EnterTag(&info), code);
        // The font id leads the tag body, and the reader expects the stream to stand just after
        // it.
        stream->ReadU16();
        if (font)
            font->Release();
        font = new QvxCompactTypeface;
        bool done = Qvx_ReadDefineFontCompacting(font, context.get(), info, n, merge);
        stream->LeaveTag();
        return done;
    }

    std::unique_ptr<ShapeLoadTestContext> context;
    QvxCompactTypeface* font = nullptr;
};

TEST_F(QvxFontCompactingTest, DefineFont2ReadsBackScaledToTheNominalSize)
{
    ASSERT_TRUE(Compact(48, Sample().DefineFont2(48), 256));
    EXPECT_STREQ(font->Name(), "Sample");
    EXPECT_EQ(font->Flags(), uint32_t(kQvxFontHasLayout | kQvxFontAnsi | kQvxFontBold));
    EXPECT_EQ(font->Header().flags, font->Flags());
    EXPECT_EQ(font->NominalSize(), 256);
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_FLOAT_EQ(font->Ascent(), 900.0f);
    // 900 font units at a nominal size of 256 are stored as 225, and Ascent multiplies by 1024 /
    // 256 = 4 to give 900 again.
    EXPECT_EQ(font->Header().ascent, 900 * 256 / 1024);
    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 600.0f);
    // The division is done in whole numbers, as for a stored value: 580 x 256 / 1024 is exactly
    // 145, so nothing is lost and the advance reads 580.
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), float(580 * 256 / 1024) * 4.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    // 'Q' has no glyph: its pair is dropped.
    EXPECT_EQ(font->Header().kerningCount, 1u);

    // Outlines are contours started at their lowest line vertex, in font units.
    QvxShapeBase* shape = font->GlyphShapeAt(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(PathText(shape), "M300,-700 f10 L600,0 L0,0 L300,-700 ");
    shape->Release();
    shape = font->GlyphShapeAt(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(PathText(shape), "M0,-700 f10 C288,0,580,-700 L0,-700 ");
    shape->Release();
    // The space has no outline.
    EXPECT_EQ(font->GlyphShapeAt(2), nullptr);
    EXPECT_FLOAT_EQ(font->GlyphWidthOf(2), 248.0f);
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(2), 0.0f);
}

TEST_F(QvxFontCompactingTest, DefineFont3ValuesAreScaledBeforeTheyAreCompacted)
{
    // Tag 75 carries its values at twenty times the resolution of tag 48. With a nominal size of
    // 1024 the compacted values equal font units, so a missed division by 20 would show directly.
    ASSERT_TRUE(Compact(75, Sample().DefineFont2(75), 1024));
    EXPECT_FLOAT_EQ(font->Ascent(), 900.0f);
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 580.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    CompactOutlineRecorder outline;
    ASSERT_TRUE(font->VisitOutline(0, outline));
    // The recorder receives the end of the contour as a close, where the path iterator gives an
    // explicit last line back to 300,-700 for the same glyph.
    EXPECT_EQ(outline.text, "M300,-700 L600,0 L0,0 Z ");
}

TEST_F(QvxFontCompactingTest, NominalSizeOutsideItsLimitsIsReplacedWithAWarning)
{
    // One value lies below the permitted range and one above it. Both end up as 256, and the
    // advance still reads 600 because it is scaled by the replacement, not by the value passed in.
    for (uint32_t n : {0u, 8193u})
    {
        ASSERT_TRUE(Compact(48, Sample().DefineFont2(48), n));
        EXPECT_EQ(font->NominalSize(), 256) << n;
        EXPECT_TRUE(context->Log()->Has(kQvxLogWarning, "Invalid compact fonts normalized size")) << n;
        EXPECT_FLOAT_EQ(font->AdvanceOf(0), 600.0f);
    }
}

TEST_F(QvxFontCompactingTest, DeviceFontKeepsItsName)
{
    SwfTestFont device;
    device.name = "Verdana";
    device.hasLayout = false;
    ASSERT_TRUE(Compact(48, device.DefineFont2(48), 256));
    EXPECT_STREQ(font->Name(), "Verdana");
    EXPECT_EQ(font->GlyphCount(), 0u);
    // With no glyphs at all HasOutlines is false. A font that keeps its codes but stores no shapes
    // still answers true, as the last test checks.
    EXPECT_FALSE(font->HasOutlines());
}

TEST_F(QvxFontCompactingTest, BadGlyphOffsetLeavesThatGlyphEmptyAndTheRestLoads)
{
    std::vector<uint8_t> body = Sample().DefineFont2(48);
    // Glyph 1's offset before glyph 0's.
    body[13 + 2] = 2;
    // The offset table starts at byte 13, after the id (2), flags (1), language (1), name length
    // (1), "Sample" (6) and glyph count (2). Entries are two bytes with the low one first, so
    // glyph 1's offset becomes 2.
    body[13 + 3] = 0;
    ASSERT_TRUE(Compact(48, body, 1024));
    EXPECT_TRUE(context->Log()->Has(kQvxLogWarning, "glyph offsets lie out of order or outside the tag"));
    // Glyph 0's outline ends where glyph 1's begins, so the bad entry costs glyph 0 its shape.
    // Codes, advances and kerning are stored apart from the outlines and survive.
    EXPECT_EQ(font->GlyphShapeAt(0), nullptr);
    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 580.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
}

TEST_F(QvxFontCompactingTest, FirstOffsetZeroKeepsCodesAndAdvancesWithoutGlyphs)
{
    SwfTestFont sample = Sample();
    sample.noOutlines = true;
    ASSERT_TRUE(Compact(48, sample.DefineFont2(48), 1024));
    EXPECT_TRUE(font->Flags() & kQvxFontNoOutlines);
    // The three codes still count as glyphs although no shape is stored, and looking up 'A' then
    // finds no glyph. GlyphCount alone does not tell whether anything can be drawn.
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_EQ(font->StoredGlyphCount(), 0u);
    EXPECT_TRUE(font->HasOutlines());
    EXPECT_EQ(font->GlyphIndexOf('A'), kQvxNoGlyph);
}
} // namespace
