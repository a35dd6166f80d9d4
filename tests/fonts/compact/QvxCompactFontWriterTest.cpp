/*
 * Writes small fonts and checks both the stored bytes and what the typeface reads back from them.
 * A font is made in a fixed order: StartFont, then ClearPath, path calls and EndGlyph for each
 * glyph, then codes, advances, metrics and kerning, then EndFont and FinishCompacting; the tests
 * read the header and outlines after that. The writer puts its output into the storage of the
 * typeface under test, and the last test copies that string into a flat typeface to compare the
 * two kinds of storage. Outlines are compared as text, in stored units.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontWriter.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "kernel/text/VString.h"
#include "tests/fonts/CompactOutlineRecorder.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
struct Point
{
    int32_t x, y;
};

class QvxCompactFontWriterTest : public KernelTest
{
protected:
    // The writer works on the typeface's own output storage, so the typeface has to exist first.
    void SetUp() override
    {
        KernelTest::SetUp();
        font = new QvxCompactTypeface;
        writer = new QvxCompactFontWriter(font->Output());
    }
    void TearDown() override
    {
        // The writer goes before the typeface whose output it was built on.
        delete writer;
        font->Release();
        KernelTest::TearDown();
    }

    // A closed polygon as move + lines back to the first point.
    void Polygon(const std::vector<Point>& points)
    {
        // Needs at least one point. The explicit line back to the start is dropped by the writer,
        // which leaves the closing edge implied.
        writer->MoveTo(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            writer->LineTo(points[i].x, points[i].y);
        writer->LineTo(points[0].x, points[0].y);
    }

    std::vector<uint8_t> String() const
    {
        std::vector<uint8_t> bytes(font->Output().Size());
        // An empty string gives an empty vector without a copy, as there is no buffer to copy
        // into.
        if (!bytes.empty())
            font->Output().CopyOut(0, uint32_t(bytes.size()), bytes.data());
        return bytes;
    }

    // The bytes of glyph `glyph`'s outline up to the next glyph's (or the infos).
    std::vector<uint8_t> GlyphBytes(uint32_t glyph)
    {
        const QvxCompactHeader& h = font->Header();
        std::vector<uint8_t> all = String();
        auto offsetOf = [&](uint32_t g) {
            // An info takes 8 bytes, and the outline's offset is in its last 4, least significant
            // byte first, counted from the start of the string.
            uint32_t at = h.GlyphInfoOffset() + g * 8 + 4;
            return uint32_t(all[at]) | all[at + 1] << 8 | all[at + 2] << 16 | uint32_t(all[at + 3]) << 24;
        };
        uint32_t start = offsetOf(glyph);
        uint32_t end = glyph + 1 < h.glyphCount ? offsetOf(glyph + 1) : h.glyphDataEnd;
        return std::vector<uint8_t>(all.begin() + start, all.begin() + end);
    }

    QvxCompactTypeface* font = nullptr;
    QvxCompactFontWriter* writer = nullptr;
};

// The fourth edge, back to (0,0), is not stored. The byte 0x18 before the records is a one-byte
// UInt30 holding 6: three edges doubled, with the low bit clear because the edges follow here and
// are not a reference.
TEST_F(QvxCompactFontWriterTest, SquareClosesToFourVerticesAndThreeRecords)
{
    writer->StartFont("Sq", 0, 1024, 0, 0, 0);
    writer->ClearPath();
    Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    writer->EndGlyph(false);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());

    // Bounds 0,0,10,10; one contour from (0,0) with three edges: h 10, v 10, h -10.
    uint8_t h10[2], v10[2], hm10[2];
    QvxCompact::EncodeLine(10, 0, h10);
    QvxCompact::EncodeLine(0, 10, v10);
    QvxCompact::EncodeLine(-10, 0, hm10);
    std::vector<uint8_t> expected = {0x00, 0x00, 20, 20, 0x02, 0x00, 0x00, 0x18, h10[0], h10[1], v10[0],
                                     v10[1], hm10[0], hm10[1]};
    EXPECT_EQ(GlyphBytes(0), expected);
    EXPECT_EQ(h10[0] & 15, 0);
    EXPECT_EQ(v10[0] & 15, 2);

    CompactOutlineRecorder outline;
    ASSERT_TRUE(font->VisitOutline(0, outline));
    EXPECT_EQ(outline.text, "M0,0 L10,0 L10,10 L0,10 Z ");
}

// (0,0) and (10,0) share the lowest y, and both glyphs must settle on (0,0) as the start.
// EndGlyph(false) turns merging off, so the second glyph has bytes of its own to compare.
TEST_F(QvxCompactFontWriterTest, SquareFromAnotherCornerEncodesTheSameBytes)
{
    writer->StartFont("Sq", 0, 1024, 0, 0, 0);
    writer->ClearPath();
    Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    writer->EndGlyph(false);
    writer->ClearPath();
    Polygon({{10, 10}, {0, 10}, {0, 0}, {10, 0}});
    writer->EndGlyph(false);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());
    EXPECT_EQ(GlyphBytes(0), GlyphBytes(1));
}

TEST_F(QvxCompactFontWriterTest, RotationNeverStartsOnACurvePoint)
{
    writer->StartFont("C", 0, 1024, 0, 0, 0);
    writer->ClearPath();
    // The curve's control point (50, -40) is the lowest point but cannot be the start.
    writer->MoveTo(0, 0);
    writer->CurveTo(50, -40, 100, 0);
    writer->LineTo(100, 100);
    writer->LineTo(0, 100);
    writer->LineTo(0, 0);
    writer->EndGlyph(false);
    writer->ClearPath();
    // The same contour begun at (100, 100): rotated back to start at (0, 0).
    writer->MoveTo(100, 100);
    writer->LineTo(0, 100);
    writer->LineTo(0, 0);
    writer->CurveTo(50, -40, 100, 0);
    writer->LineTo(100, 100);
    writer->EndGlyph(false);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());

    CompactOutlineRecorder a;
    CompactOutlineRecorder b;
    ASSERT_TRUE(font->VisitOutline(0, a));
    ASSERT_TRUE(font->VisitOutline(1, b));
    // The last line to (0,0) is implied by the closing Z, so the text has three drawing steps for
    // four edges.
    EXPECT_EQ(a.text, "M0,0 C50,-40,100,0 L100,100 L0,100 Z ");
    EXPECT_EQ(b.text, a.text);
    // The curve's lowest point (t = 0.5, y = -20) enters the bounds floored and then
    // rounded half up toward zero, as compacted fonts have always stored it: -19.
    VRectF bounds;
    font->GlyphBoundsOf(0, &bounds);
    EXPECT_FLOAT_EQ(bounds.top, -19.0f);
    EXPECT_FLOAT_EQ(bounds.bottom, 100.0f);
}

// The first control point lies one unit off its chord and the curve survives. The second lies on
// its chord: (50 - 100)(200 - 200) - (200 - 200)(100 - 0) = 0, so a line to the end point replaces
// the curve.
TEST_F(QvxCompactFontWriterTest, NearlyStraightCurveIsStoredAsLine)
{
    writer->StartFont("L", 0, 1024, 0, 0, 0);
    writer->ClearPath();
    writer->MoveTo(0, 0);
    // cross = (cx - ax)(ay - ly) - (cy - ay)(ax - lx) = (50-100)(0-0) - (1-0)(100-0) = -100: kept.
    writer->CurveTo(50, 1, 100, 0);
    writer->LineTo(100, 100);
    writer->MoveTo(0, 200);
    // cross = (50-100)(5-200) - (205-5)(100-0) ... a control point on the chord: a line.
    writer->CurveTo(50, 200 + 0, 100, 200);
    writer->LineTo(100, 300);
    writer->LineTo(0, 300);
    writer->EndGlyph(false);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());
    CompactOutlineRecorder outline;
    ASSERT_TRUE(font->VisitOutline(0, outline));
    EXPECT_EQ(outline.text, "M0,0 C50,1,100,0 L100,100 Z M0,200 L100,200 L100,300 L0,300 Z ");
}

// Dropped contours must not widen the bounds either, or (5,5) and (10,10) would show in them. The
// bounds keep their inverted starting values: 0x3FFF is stored as 0x7FFF, bytes FF 7F, and -0x3FFF
// as 0x8003, bytes 03 80.
TEST_F(QvxCompactFontWriterTest, DegenerateContoursAreDroppedAndEmptyGlyphKeepsInvertedBounds)
{
    writer->StartFont("E", 0, 1024, 0, 0, 0);
    writer->ClearPath();
    writer->MoveTo(5, 5);
    writer->LineTo(10, 10);
    writer->LineTo(5, 5);  // closes onto its start: two vertices left
    writer->MoveTo(1, 1);
    writer->LineTo(1, 1);  // the same point: nothing added
    writer->EndGlyph(false);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());
    // {0x3FFF, 0x3FFF, -0x3FFF, -0x3FFF} and no contour.
    std::vector<uint8_t> expected = {0xFF, 0x7F, 0xFF, 0x7F, 0x03, 0x80, 0x03, 0x80, 0x00};
    EXPECT_EQ(GlyphBytes(0), expected);
    CompactOutlineRecorder outline;
    EXPECT_TRUE(font->VisitOutline(0, outline));
    EXPECT_EQ(outline.text, "");
    // An empty box: width is the advance, height 0.
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(0), 0.0f);
}

TEST_F(QvxCompactFontWriterTest, MergingSharesEqualContoursAndEqualGlyphs)
{
    // The shift moves just the start of the second bowl. Edges are stored as differences, so both
    // bowls have the same edge bytes and can share them, each with its own start point.
    auto bowls = [&](int32_t shift) {
        writer->ClearPath();
        Polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
        Polygon({{0 + shift, 100}, {40 + shift, 100}, {40 + shift, 130}, {0 + shift, 130}});
    };
    writer->StartFont("M", 0, 1024, 0, 0, 0);
    for (int g = 0; g < 3; ++g)
    {
        bowls(7);
        writer->EndGlyph(true);
    }
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());

    // Glyph 0 stores one bowl and refers to it; glyph 1 refers to it twice and is stored
    // as such; glyph 2 equals glyph 1 and adds no bytes.
    EXPECT_EQ(writer->SharedContourCount(), 1u + 2u + 2u);
    EXPECT_EQ(writer->SharedGlyphCount(), 1u);
    std::vector<uint8_t> all = String();
    // GlyphBytes would return nothing for glyph 1, whose offset equals glyph 2's, so the offsets
    // are read directly.
    auto offsetOf = [&](uint32_t g) {
        uint32_t at = font->Header().GlyphInfoOffset() + g * 8 + 4;
        return uint32_t(all[at]) | all[at + 1] << 8 | all[at + 2] << 16 | uint32_t(all[at + 3]) << 24;
    };
    EXPECT_NE(offsetOf(0), offsetOf(1));
    EXPECT_EQ(offsetOf(1), offsetOf(2));
    EXPECT_EQ(writer->DataSize(), font->Header().glyphDataEnd - font->Header().glyphDataStart);

    // The second bowl's w is odd: a reference to the first bowl's edge-count field.
    std::vector<uint8_t> glyph = GlyphBytes(0);
    QvxCompactFlatBytes flat;
    flat.Bytes().Resize(uint32_t(glyph.size()));
    for (size_t i = 0; i < glyph.size(); ++i)
        flat.Bytes()[uint32_t(i)] = glyph[i];
    QvxCompactCursor<QvxCompactFlatBytes> cursor(flat, 0, flat.Size());
    // The cursor goes through the glyph in storage order: four bounds, the contour count, then for
    // each contour its start point, w and, unless w is odd, its edge records.
    for (int i = 0; i < 4; ++i)
        cursor.SInt15();
    EXPECT_EQ(cursor.UInt15(), 2u);
    cursor.SInt15();
    cursor.SInt15();
    uint32_t firstW = cursor.UInt30();
    EXPECT_EQ(firstW, 6u);
    // The three records must be stepped over to reach the second contour; their sizes come from
    // their codes.
    for (int i = 0; i < 3; ++i)
    {
        uint8_t record[QvxCompact::kMaxEdgeBytes];
        uint32_t size;
        cursor.EdgeRecord(record, &size);
    }
    EXPECT_EQ(cursor.SInt15(), 7);
    EXPECT_EQ(cursor.SInt15(), 100);
    EXPECT_EQ(cursor.UInt30() & 1, 1u);

    // Both glyphs read back whole; the second is the first's bytes.
    for (int g = 0; g < 3; ++g)
    {
        CompactOutlineRecorder outline;
        ASSERT_TRUE(font->VisitOutline(g, outline));
        EXPECT_EQ(outline.text, "M0,0 L40,0 L40,30 L0,30 Z M7,100 L47,100 L47,130 L7,130 Z ") << g;
    }
}

// Advances, metrics and kerning are stored in units of the nominal size and read back on a scale
// of 1024 to the em. With nominal size 256 the factor is 4, so an advance of 128 reads as 512.
TEST_F(QvxCompactFontWriterTest, KerningKeepsKnownCodesSortedAndAdvancesReadBackScaled)
{
    writer->StartFont("K", kQvxFontBold, 256, 0, 0, 0);
    for (int g = 0; g < 3; ++g)
    {
        writer->ClearPath();
        Polygon({{0, 0}, {10 + g, 0}, {10 + g, 10}});
        writer->EndGlyph(false);
    }
    writer->SetGlyphCode(0, 'A');
    writer->SetGlyphCode(1, 'V');
    writer->SetGlyphCode(2, 'W');
    writer->SetGlyphCode(7, 'X');  // past the glyph count: ignored
    writer->SetGlyphAdvance(0, 256 * 1024 / 1024);
    writer->SetGlyphAdvance(1, 128);
    writer->SetMetrics(230, 50, 8);
    // The pairs are added out of order on purpose and must be stored by first code, then second:
    // AV, AW, WA.
    writer->AddKerningPair('W', 'A', -3);
    writer->AddKerningPair('A', 'W', -2);
    writer->AddKerningPair('A', 'V', -5);
    writer->AddKerningPair('A', 'Z', -9);  // Z has no glyph
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());

    const QvxCompactHeader& h = font->Header();
    EXPECT_EQ(h.kerningCount, 3u);
    std::vector<uint8_t> all = String();
    // The pairs run to the end of the string at 6 bytes each: two 16-bit codes and a signed 16-bit
    // adjustment, so -5 is FB FF.
    std::vector<uint8_t> pairs(all.begin() + h.kerningOffset, all.end());
    std::vector<uint8_t> expected = {'A', 0, 'V', 0, 0xFB, 0xFF, 'A', 0, 'W', 0, 0xFE, 0xFF,
                                     'W', 0, 'A', 0, 0xFD, 0xFF};
    EXPECT_EQ(pairs, expected);

    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_EQ(font->GlyphIndexOf('X'), kQvxNoGlyph);
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 1024.0f);
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 512.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -5.0f * 4);
    EXPECT_FLOAT_EQ(font->KerningBetween('V', 'A'), 0.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'Z'), 0.0f);
    EXPECT_EQ(h.ascent, 230);
    EXPECT_EQ(h.flags, kQvxFontBold);
    EXPECT_STREQ(font->Name(), "K");
}

// Coordinates stop at the SInt15 range of -16384 to 16383, advances at 65535, metrics and kerning
// at the signed 16-bit limits. Nominal size 8192 gives the factor 1024 / 8192 = 1/8 for advances
// and kerning, while the outline text stays in stored units.
TEST_F(QvxCompactFontWriterTest, OutOfRangeValuesAreClampedToTheirFields)
{
    writer->StartFont("Big", 0, 8192, 0, 0, 0);
    writer->ClearPath();
    Polygon({{-30000, -30000}, {30000, -30000}, {30000, 30000}});
    writer->EndGlyph(false);
    writer->SetGlyphCode(0, 'a');
    writer->SetGlyphAdvance(0, 500000);
    writer->SetMetrics(70000, -70000, 0);
    writer->AddKerningPair('a', 'a', 100000);
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());
    CompactOutlineRecorder outline;
    ASSERT_TRUE(font->VisitOutline(0, outline));
    EXPECT_EQ(outline.text, "M-16384,-16384 L16383,-16384 L16383,16383 Z ");
    EXPECT_EQ(font->Header().ascent, 32767);
    EXPECT_EQ(font->Header().descent, -32768);
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 65535.0f / 8.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('a', 'a'), 32767.0f / 8.0f);
}

// The writer's storage is split into pages, so records can straddle a page edge; the flat copy has
// no such edges and serves as the reference. The metrics given to StartFont double on reading, as
// 1024 / 512 = 2.
TEST_F(QvxCompactFontWriterTest, PagedAndFlatStorageReadTheSameString)
{
    writer->StartFont("Pages", kQvxFontItalic, 512, 400, 100, 20);
    // Enough glyphs to cross several 4096-byte pages.
    for (int g = 0; g < 400; ++g)
    {
        writer->ClearPath();
        Polygon({{g, 0}, {g + 300, 5}, {g + 200, 300 + g}, {g - 50, 250}});
        writer->MoveTo(0, 0);
        writer->CurveTo(100, -200 - g, 200, 0);
        writer->LineTo(100, 50);
        writer->EndGlyph(false);
        writer->SetGlyphCode(uint32_t(g), uint32_t(0x100 + g * 2));
    }
    // Advances are set after the last glyph has ended, which must work as long as EndFont has not
    // been called.
    for (int g = 0; g < 400; ++g)
        writer->SetGlyphAdvance(uint32_t(g), uint32_t(g * 3));
    writer->EndFont();
    ASSERT_TRUE(font->FinishCompacting());
    // Guards the test itself: with a shorter string, few or no page edges would be crossed.
    ASSERT_GT(font->StringSize(), 3u * QvxCompactPagedBytes::kPageBytes);

    std::vector<uint8_t> bytes(font->StringSize());
    font->CopyString(bytes.data());
    auto* flat = new QvxCompactFlatTypeface;
    CapturingLog* log = new CapturingLog;
    ASSERT_TRUE(flat->ReadString(bytes.data(), uint32_t(bytes.size()), log));
    EXPECT_EQ(log->entries.size(), 0u);
    EXPECT_EQ(flat->GlyphCount(), 400u);
    EXPECT_FLOAT_EQ(flat->Ascent(), 800.0f);
    EXPECT_FLOAT_EQ(flat->Descent(), 200.0f);
    EXPECT_FLOAT_EQ(flat->Leading(), 40.0f);
    EXPECT_EQ(flat->Flags(), kQvxFontItalic);
    for (int g = 0; g < 400; ++g)
    {
        CompactOutlineRecorder a;
        CompactOutlineRecorder b;
        ASSERT_TRUE(font->VisitOutline(g, a));
        ASSERT_TRUE(flat->VisitOutline(g, b));
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(flat->GlyphIndexOf(uint32_t(0x100 + g * 2)), g);
        // The codes step by two, so each odd code in between must find no glyph instead of a
        // neighbour.
        EXPECT_EQ(flat->GlyphIndexOf(uint32_t(0x101 + g * 2)), kQvxNoGlyph);
        EXPECT_FLOAT_EQ(flat->AdvanceOf(g), float(g * 3) * 2.0f);
        VRectF fa, fb;
        font->GlyphBoundsOf(g, &fa);
        flat->GlyphBoundsOf(g, &fb);
        EXPECT_EQ(fa.left, fb.left);
        EXPECT_EQ(fa.bottom, fb.bottom);
    }
    VString ranges;
    flat->CodeRangesText(&ranges);
    // No two codes are adjacent, so no range forms and the text lists single codes until it is cut
    // after five.
    EXPECT_STREQ(ranges.ToCStr(), "0x100, 0x102, 0x104, 0x106, 0x108 (truncated)");
    flat->Release();
    log->Release();
}
} // namespace
