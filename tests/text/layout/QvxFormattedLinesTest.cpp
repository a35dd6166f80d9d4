/*
 * Checks the buffer that holds laid-out text lines, from the bytes of one line block up to the
 * drawing calls made for underlines and clip masks. Lines are created inside a QvxFormattedLines
 * buffer, in a packed or a long form, and are then filled, searched, scaled and deleted through
 * the buffer or the line. Fonts that count their own destruction show whether format references
 * are dropped the right number of times. Shared helpers build a four-line layout and a three-entry
 * set of references, so the expected values in several tests depend on the numbers in those
 * helpers. Drawing is checked through the recorded path shapes and the recorded renderer calls.
 */
#include "text/layout/QvxFormattedLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fonts/QvxResolvedFont.h"
#include "render/QvxDrawingCanvas.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapePathIterator.h"
#include "render/QvxDisplayPass.h"
#include "tests/render/DisplayTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/text/TextTestFonts.h"
#include "text/layout/QvxLayoutGlyphIterator.h"
#include "text/QvxTextImage.h"

namespace
{
class FormattedLinesTest : public KernelTest
{
};

// A resolved font that counts its destruction, so that tests see every reference that a
// line takes or drops.
class CountingFont : public QvxResolvedFont
{
public:
    CountingFont(QvxFontResource* resource, int* destroyed)
        : QvxResolvedFont(nullptr, resource, "", 0, nullptr), m_destroyed(destroyed)
    {
    }

protected:
    // Protected, so a test cannot delete the font directly and has to end it by dropping its last
    // reference, which is the path under test.
    ~CountingFont() override { ++*m_destroyed; }

private:
    // Borrowed from the test's local variable, which must outlive the font because the destructor
    // writes through it.
    int* m_destroyed;
};

// One table row. The form and the entry count go to CreateLine, because they decide the block's
// size; the remaining values go through the setters in Fill.
struct LineValues
{
    bool longForm;
    int32_t textPos;
    int32_t length;
    uint32_t entries;
    int32_t leading;
    int32_t width;
    int32_t height;
    int32_t x;
    int32_t y;
    int32_t baseline;
    uint32_t paragraphId;
    uint32_t modCount;
    uint32_t alignment;
};

// Leaves out the form and the entry count: both are fixed when the block is allocated, and the
// test compares them with what CreateLine was given.
void Fill(QvxLayoutLine* line, const LineValues& v)
{
    line->SetTextPos(v.textPos);
    line->SetLength(v.length);
    line->SetLeading(v.leading);
    line->SetWidth(v.width);
    line->SetHeight(v.height);
    line->SetX(v.x);
    line->SetY(v.y);
    line->SetBaseline(v.baseline);
    line->SetParagraphId(v.paragraphId);
    line->SetModCount(v.modCount);
    line->SetAlignment(v.alignment);
}

TEST_F(FormattedLinesTest, PackedAndLongFieldsRoundTripAtTheEdgesOfTheirWidths)
{
    // Values follow the member order of LineValues. The second packed row sits on the limits:
    // position 0xFFFFFE, 255 characters and entries, leading -128, and 65535 for width and height.
    // The long rows go just past those limits and then to the ends of the 32-bit range.
    const LineValues rows[] = {
        // packed: position -1 is stored as 0xFFFFFF and reads back as -1
        {false, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {false, 0xFFFFFE, 255, 255, -128, 65535, 65535, -70000, 123456, 65535, 0xFFFFFFFF, 65535, 2},
        {false, 17, 1, 1, 127, 0, 1, 5, -5, 12, 7, 3, 1},
        // long: what the packed fields cannot hold
        {true, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {true, 0xFFFFFF, 300, 256, -129, 65536, 65536, -1, -2, 65535, 9, 65535, 2},
        {true, 0x7FFFFFFF, 0x7FFFFFFF, 1000, 32767, 0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MAX, 0, 0, 0, 1},
        {true, 40, 3, 3, -32768, -5, 20, 0, 0, 16, 4, 2, 0},
    };
    QvxFormattedLines lines;
    for (const LineValues& v : rows)
    {
        SCOPED_TRACE(testing::Message() << "form " << (v.longForm ? "long" : "packed") << " pos " << v.textPos
                                        << " entries " << v.entries);
        // Passing the current count as the index appends, so the lines of earlier rows stay in the
        // buffer while later ones are written. The 2 reserves reference slots that no entry
        // announces here, so nothing is released through them.
        QvxLayoutLine* line = lines.CreateLine(lines.LineCount(), v.entries, 2, v.longForm);
        ASSERT_NE(line, nullptr);
        Fill(line, v);
        EXPECT_EQ(line->IsPacked(), !v.longForm);
        EXPECT_TRUE(line->HoldsRefs());
        EXPECT_EQ(line->GetTextPos(), v.textPos);
        EXPECT_EQ(line->GetLength(), v.length);
        EXPECT_EQ(line->GetGlyphCount(), v.entries);
        EXPECT_EQ(line->GetLeading(), v.leading);
        EXPECT_EQ(line->GetWidth(), v.width);
        EXPECT_EQ(line->GetHeight(), v.height);
        EXPECT_EQ(line->GetX(), v.x);
        EXPECT_EQ(line->GetY(), v.y);
        EXPECT_EQ(line->GetBaseline(), float(v.baseline));
        EXPECT_EQ(line->GetParagraphId(), v.paragraphId);
        EXPECT_EQ(line->GetModCount(), v.modCount);
        EXPECT_EQ(line->GetAlignment(), v.alignment);
        // The block: header, entries, then two pointer-sized slots from a multiple of 8.
        const uint32_t header = v.longForm ? 42 : 30;
        // Rounds up to the next multiple of 8. A packed line with 1 entry gives 30 + 8 = 38, so
        // its slots start at 40; a long line with 3 entries gives 42 + 24 = 66, so they start at
        // 72.
        const uint32_t refsAt = (header + 8 * v.entries + 7) / 8 * 8;
        EXPECT_EQ(line->GetBlockSize(), refsAt + 2 * sizeof(void*));
        // Entries follow the header with no padding. Neither 30 nor 42 is a multiple of 4, so
        // entries are aligned to 2 bytes at most; the padding comes after them, in front of the
        // slots.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(line->GetGlyphs()) - reinterpret_cast<uint8_t*>(line), header);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(line->GetFormatRefs()) - reinterpret_cast<uint8_t*>(line), refsAt);
        // Tests the address itself and not just the offset: the slots hold pointers, so the block
        // must start on a multiple of 8 as well.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(line->GetFormatRefs()) % 8, 0u);
        EXPECT_EQ(line->GetRefCapacity(), 2u);
    }
    // Lines without entries or references: 32 bytes packed, 48 long.
    EXPECT_EQ(QvxLayoutLine::BlockSize(0, 0, false), 32u);
    EXPECT_EQ(QvxLayoutLine::BlockSize(0, 0, true), 48u);
    // A packed line cannot count more than 255 entries.
    EXPECT_EQ(lines.CreateLine(0, 256, 0, false), nullptr);
}

TEST_F(FormattedLinesTest, PackedFormIsChosenOnlyWhenEveryFieldFitsItsWidth)
{
    // The 64-bit members let a row carry values beyond a packed field without wrapping inside the
    // table.
    struct Row
    {
        bool autoSizeNone;
        int64_t textPos, length, entries, leading, height, width;
        bool packed;
    };
    // Each row that expects false breaks a single condition and keeps the other values in range,
    // so a failing row points at one check. Width has a lower bound too: -1 needs the long form.
    // So does a line whose autoSizeNone is false, however small its values are.
    const Row rows[] = {
        {true, 0, 0, 0, 0, 0, 0, true},
        {true, -1, 255, 255, -128, 65535, 65535, true},
        {true, 0xFFFFFE, 10, 10, 127, 10, 10, true},
        // 0xFFFFFF would read back as -1: such positions need the long form
        {true, 0xFFFFFF, 10, 10, 0, 10, 10, false},
        {true, 0x1000000, 10, 10, 0, 10, 10, false},
        {false, 0, 10, 10, 0, 10, 10, false},
        {true, 0, 256, 10, 0, 10, 10, false},
        {true, 0, 10, 256, 0, 10, 10, false},
        {true, 0, 10, 10, -129, 10, 10, false},
        {true, 0, 10, 10, 128, 10, 10, false},
        {true, 0, 10, 10, 0, 65536, 10, false},
        {true, 0, 10, 10, 0, 10, 65536, false},
        {true, 0, 10, 10, 0, 10, -1, false},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(QvxLayoutLine::FitsPackedForm(r.autoSizeNone, r.textPos, r.length, r.entries, r.leading, r.height,
                                                r.width),
                  r.packed)
            << "pos " << r.textPos << " length " << r.length << " entries " << r.entries << " leading " << r.leading
            << " height " << r.height << " width " << r.width;
    }
}

TEST_F(FormattedLinesTest, GlyphEntrySizeAndAdvanceEncodingsKeepSignAndSixteenths)
{
    // The raw value counts whole pixels or sixteenths of a pixel, depending on the flag.
    struct Row
    {
        float size;
        uint32_t raw;
        bool sixteenths;
        float readBack;
    };
    // Sixteenths are used when the size is an exact number of them and that number is at most
    // 4095: 12.5 * 16 = 200 fits, and so does 255.9375 * 16 = 4095. 12.01 * 16 = 192.16 is not
    // whole and 256.5 * 16 = 4104 is too large, so both are cut to whole pixels. A whole size such
    // as 12 stays in pixels. Results outside 0 to 4095 are clamped, as 5000 and -3 show.
    const Row sizes[] = {
        {12.0f, 12, false, 12.0f},      {12.5f, 200, true, 12.5f},   {12.01f, 12, false, 12.0f},
        {0.0625f, 1, true, 0.0625f},    {255.9375f, 4095, true, 255.9375f},
        {256.5f, 256, false, 256.0f},   {5000.0f, 4095, false, 4095.0f}, {-3.0f, 0, false, 0.0f},
    };
    for (const Row& r : sizes)
    {
        QvxLayoutGlyph g{};
        // Set before the size, so that the later size write has a count it could damage.
        g.SetCharCount(7);
        g.SetSize(r.size);
        EXPECT_EQ(g.GetRawSize(), r.raw) << r.size;
        EXPECT_EQ((g.flags & QvxLayoutGlyph::kSixteenths) != 0, r.sixteenths) << r.size;
        EXPECT_EQ(g.GetSize(), r.readBack) << r.size;
        EXPECT_EQ(g.GetCharCount(), 7u) << "the size must not touch the character count";
    }
    const int32_t advances[] = {0, 1, -1, 65535, -65535, 70000, -70000};
    for (int32_t a : advances)
    {
        QvxLayoutGlyph g{};
        // A flag unrelated to the sign, set first so that the advance has something to preserve in
        // the same field.
        g.flags = QvxLayoutGlyph::kUnderline;
        g.SetAdvance(a);
        // The advance is kept as a magnitude of at most 65535 plus a sign flag, so the range is
        // symmetric: 70000 is held as 65535 and -70000 as -65535.
        const int32_t held = a > 65535 ? 65535 : a < -65535 ? -65535 : a;
        EXPECT_EQ(g.GetAdvance(), held) << a;
        EXPECT_EQ((g.flags & QvxLayoutGlyph::kNegativeAdvance) != 0, a < 0) << a;
        EXPECT_TRUE(g.flags & QvxLayoutGlyph::kUnderline) << "the sign must not touch other flags";
    }
    QvxLayoutGlyph g{};
    g.SetCharCount(20);
    // The count saturates. Keeping just the low four bits of 20 would give 4, which would look
    // like a valid count.
    EXPECT_EQ(g.GetCharCount(), 15u);
}

// Four lines: one on top, two sharing the second top side by side, one below.
//   line 0: text [0, 10),  y 0,   height 100, leading 20, x 0,   width 500
//   line 1: text [10, 15), y 120, height 100, leading 0,  x 0,   width 200
//   line 2: text [15, 20), y 120, height 100, leading 0,  x 300, width 200
//   line 3: text [20, 27), y 220, height 100, leading 0,  x 0,   width 400
void BuildSearchLines(QvxFormattedLines* lines)
{
    const int32_t rows[4][7] = {
        {0, 10, 0, 100, 20, 0, 500},
        {10, 5, 120, 100, 0, 0, 200},
        {15, 5, 120, 100, 0, 300, 200},
        {20, 7, 220, 100, 0, 0, 400},
    };
    for (const auto& r : rows)
    {
        QvxLayoutLine* line = lines->CreateLine(lines->LineCount(), 0, 0, false);
        // A failed ASSERT leaves this helper alone; the calling test carries on with the lines
        // built so far.
        ASSERT_NE(line, nullptr);
        line->SetTextPos(r[0]);
        line->SetLength(r[1]);
        line->SetY(r[2]);
        line->SetHeight(r[3]);
        line->SetLeading(r[4]);
        line->SetX(r[5]);
        line->SetWidth(r[6]);
    }
}

TEST_F(FormattedLinesTest, SearchesFindTheLineByPositionByYAndAtAPoint)
{
    QvxFormattedLines empty;
    // An empty buffer must answer with an empty cursor and not with index 0, which would name a
    // line that does not exist.
    EXPECT_TRUE(empty.FindLineByPosition(0).IsEmpty());
    EXPECT_TRUE(empty.FindLineByY(0.0f).IsEmpty());
    EXPECT_TRUE(empty.FindLineAtPoint(0.0f, 0.0f).IsEmpty());

    QvxFormattedLines lines;
    BuildSearchLines(&lines);
    // The searches copy this setting into the cursor they return, which the position loop checks
    // through showEveryLine.
    lines.AddFlags(QvxFormattedLines::kShowEveryLine);

    const struct
    {
        int32_t pos;
        int index;  // -1: none
    } byPos[] = {{-1, -1}, {0, 0}, {9, 0}, {10, 1}, {14, 1}, {15, 2}, {19, 2}, {20, 3}, {27, 3}, {28, -1}};
    for (const auto& r : byPos)
    {
        QvxLineCursor c = lines.FindLineByPosition(r.pos);
        if (r.index < 0)
        {
            EXPECT_TRUE(c.IsEmpty()) << "position " << r.pos;
            // An empty cursor names no line, so its other members are not compared.
            continue;
        }
        ASSERT_FALSE(c.IsEmpty()) << "position " << r.pos;
        EXPECT_EQ(c.buffer, &lines);
        EXPECT_EQ(c.index, uint32_t(r.index)) << "position " << r.pos;
        EXPECT_TRUE(c.showEveryLine);
    }

    const struct
    {
        float y;
        int index;
    } byY[] = {{-5.0f, -1}, {0.0f, 0}, {119.5f, 0}, {120.0f, 1}, {219.0f, 1}, {220.0f, 3}, {319.0f, 3}, {320.0f, -1}};
    for (const auto& r : byY)
    {
        QvxLineCursor c = lines.FindLineByY(r.y);
        EXPECT_EQ(c.IsEmpty() ? -1 : int(c.index), r.index) << "y " << r.y;
    }

    const struct
    {
        float x, y;
        int index;
    } atPoint[] = {{50.0f, 150.0f, 1},  {350.0f, 150.0f, 2}, {250.0f, 150.0f, -1}, {-10.0f, 150.0f, -1},
                   {499.0f, 50.0f, 0},  {500.0f, 50.0f, -1}, {0.0f, 250.0f, 3},    {10.0f, 400.0f, -1}};
    for (const auto& r : atPoint)
    {
        QvxLineCursor c = lines.FindLineAtPoint(r.x, r.y);
        EXPECT_EQ(c.IsEmpty() ? -1 : int(c.index), r.index) << "point " << r.x << "," << r.y;
    }
}

TEST_F(FormattedLinesTest, VisibilityLetsOnlyLinesAfterTheFirstVisibleOverhangByOnePixel)
{
    QvxFormattedLines lines;
    BuildSearchLines(&lines);
    // The view is 200 twips high, and one pixel is 20 twips, which gives the limit of 220 used
    // below.
    lines.SetViewRect(VRectF{0.0f, 0.0f, 500.0f, 200.0f});
    // h + 20 = 220: line 1 ends at 220, line 3 at 320.
    EXPECT_TRUE(lines.IsLineVisible(0, 0.0f));
    EXPECT_TRUE(lines.IsLineVisible(1, 0.0f));
    EXPECT_FALSE(lines.IsLineVisible(3, 0.0f));
    // The offset is added to the line's y, so the bottom moves from 220 to 221 and passes the
    // limit by one twip.
    EXPECT_FALSE(lines.IsLineVisible(1, 1.0f));
    EXPECT_FALSE(lines.IsLineVisible(4, 0.0f));

    lines.SetFirstVisibleLine(1);
    EXPECT_EQ(lines.FirstVisibleOffset(), 120);
    EXPECT_FALSE(lines.IsLineVisibleScrolled(0)) << "a line before the first visible one is never visible";
    EXPECT_TRUE(lines.IsLineVisibleScrolled(1));
    EXPECT_TRUE(lines.IsLineVisibleScrolled(3));
    // The first visible line counts by its top alone.
    EXPECT_TRUE(lines.IsLineVisible(1, 100.0f));
    EXPECT_FALSE(lines.IsLineVisible(1, 101.0f));
    EXPECT_TRUE(lines.NeedsClipMask(50.0f)) << "top 170 inside a 200 view, bottom 270 below it";
    // 120 - 120 puts the top at 0 and the bottom at 100, so the line fits in the view and needs no
    // clipping.
    EXPECT_FALSE(lines.NeedsClipMask(-120.0f));
    // The index is past the last line, so there is no line to take a top from and the offset falls
    // back to 0.
    lines.SetFirstVisibleLine(9);
    EXPECT_EQ(lines.FirstVisibleOffset(), 0);
    EXPECT_EQ(lines.MinLineHeight(), 100);
    EXPECT_EQ(QvxFormattedLines().MinLineHeight(), 0);
}

TEST_F(FormattedLinesTest, ScaleLinesTruncatesLineFieldsAndEntriesAndMarksTheRebuild)
{
    QvxFormattedLines lines;
    QvxLayoutLine* packed = lines.CreateLine(0, 3, 0, false);
    QvxLayoutLine* longLine = lines.CreateLine(1, 2, 0, true);
    ASSERT_TRUE(packed && longLine);
    // Columns are width, height, baseline, leading, x and y. Odd values leave a fraction when
    // halved, and the negative ones tell truncation from rounding down: -41 * 0.5 = -20.5 must
    // become -20, not -21.
    const int32_t fields[2][6] = {{301, 201, 151, -41, -301, 999}, {100001, 70001, 3001, -1001, 77, -77}};
    QvxLayoutLine* all[2] = {packed, longLine};
    for (int i = 0; i < 2; ++i)
    {
        all[i]->SetWidth(fields[i][0]);
        all[i]->SetHeight(fields[i][1]);
        all[i]->SetBaseline(fields[i][2]);
        all[i]->SetLeading(fields[i][3]);
        all[i]->SetX(fields[i][4]);
        all[i]->SetY(fields[i][5]);
    }
    // The first three go to the packed line and the last two to the long line, so scaling is
    // checked behind both header sizes.
    const struct
    {
        int32_t advance;
        float size;
    } entries[] = {{-33, 13.0f}, {101, 12.0f}, {7, 300.0f}, {-65535, 200.0f}, {1, 0.5f}};
    for (int i = 0; i < 3; ++i)
    {
        packed->GetGlyphs()[i] = QvxLayoutGlyph{};
        packed->GetGlyphs()[i].SetAdvance(entries[i].advance);
        packed->GetGlyphs()[i].SetSize(entries[i].size);
    }
    for (int i = 0; i < 2; ++i)
    {
        longLine->GetGlyphs()[i] = QvxLayoutGlyph{};
        longLine->GetGlyphs()[i].SetAdvance(entries[3 + i].advance);
        longLine->GetGlyphs()[i].SetSize(entries[3 + i].size);
    }
    // Cleared after the setup, so that the flag seen below can only come from ScaleLines.
    lines.ClearFlags(QvxFormattedLines::kRebuild);

    const float f = 0.5f;
    EXPECT_EQ(lines.ScaleLines(f), 2u);
    EXPECT_TRUE(lines.GetFlags() & QvxFormattedLines::kRebuild);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(all[i]->GetWidth(), int32_t(fields[i][0] * f));
        EXPECT_EQ(all[i]->GetHeight(), int32_t(fields[i][1] * f));
        EXPECT_EQ(all[i]->GetBaselineInt(), int32_t(fields[i][2] * f));
        EXPECT_EQ(all[i]->GetLeading(), int32_t(fields[i][3] * f)) << "truncated toward zero";
        EXPECT_EQ(all[i]->GetX(), int32_t(fields[i][4] * f));
        EXPECT_EQ(all[i]->GetY(), int32_t(fields[i][5] * f));
    }
    const QvxLayoutGlyph* g = packed->GetGlyphs();
    // -33 * 0.5 = -16.5 is cut toward zero, like the line fields.
    EXPECT_EQ(g[0].GetAdvance(), -16);
    EXPECT_EQ(g[0].GetSize(), 6.5f);
    // 6.5 needs the finer unit (104 sixteenths), although the 13.0 it came from was stored in
    // whole pixels. Scaling therefore has to choose the unit again; entry 1 ends at 6.0 and stays
    // without the flag.
    EXPECT_TRUE(g[0].flags & QvxLayoutGlyph::kSixteenths);
    EXPECT_EQ(g[1].GetAdvance(), 50);
    EXPECT_EQ(g[1].GetSize(), 6.0f);
    EXPECT_FALSE(g[1].flags & QvxLayoutGlyph::kSixteenths);
    EXPECT_EQ(g[2].GetSize(), 150.0f);
    g = longLine->GetGlyphs();
    EXPECT_EQ(g[0].GetAdvance(), -32767);
    EXPECT_EQ(g[0].GetSize(), 100.0f);
    // An advance of 1 halves to 0.5 and is lost, so scaling down and back up does not restore an
    // entry.
    EXPECT_EQ(g[1].GetAdvance(), 0);
    EXPECT_EQ(g[1].GetSize(), 0.25f);

    // Growing past 256 pixels drops the sixteenths.
    lines.ScaleLines(40.0f);
    // 6.5 * 40 = 260, and 260 * 16 = 4160 exceeds the raw limit of 4095, so the size has to go
    // back to whole pixels and the old flag has to be cleared.
    EXPECT_EQ(packed->GetGlyphs()[0].GetSize(), 260.0f);
    EXPECT_FALSE(packed->GetGlyphs()[0].flags & QvxLayoutGlyph::kSixteenths);
}

// Entries 0..2 of a line: a font and a colour, a colour, then a font and an image.
void AnnounceRefs(QvxLayoutLine* line, QvxResolvedFont* font, QvxTextImage* image)
{
    QvxLayoutGlyph* g = line->GetGlyphs();
    g[0] = QvxLayoutGlyph{};
    g[0].flags = QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
    g[1] = QvxLayoutGlyph{};
    g[1].flags = QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kColorRef;
    g[2] = QvxLayoutGlyph{};
    g[2].flags = QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kImageRef;
    // Slots carry no index of their own: they are read in entry order, and within an entry as
    // font, colour, image. Entry 0 takes slots 0 and 1, entry 1 slot 2, entry 2 slots 3 and 4, so
    // the line needs at least 3 entries and 5 slots. The pointers are stored without adding
    // references; the caller has to supply one for each font slot and one for the image.
    QvxLayoutRef* refs = line->GetFormatRefs();
    refs[0].font = font;
    refs[1].color = 0xFF112233;
    refs[2].color = 0xFF445566;
    refs[3].font = font;
    refs[4].image = image;
}

TEST_F(FormattedLinesTest, DeletingLinesDropsTheirReferencesOnlyWhenTheLineHoldsThem)
{
    int destroyed = 0;
    QvxFontResource* resource = NewTestFontResource("Counting");
    QvxResolvedFont* font = new CountingFont(resource, &destroyed);
    resource->Release();
    QvxTextImage* image = new QvxTextImage();

    QvxFormattedLines lines;
    QvxLayoutLine* holding = lines.CreateLine(0, 3, 5, false);
    QvxLayoutLine* borrowing = lines.CreateLine(1, 3, 5, true);
    QvxLayoutLine* spare = lines.CreateLine(2, 0, 0, false);
    ASSERT_TRUE(holding && borrowing && spare);
    AnnounceRefs(holding, font, image);
    // Two font references for slots 0 and 3 and one image reference for slot 4, all owned by the
    // holding line from here on.
    font->AddRef();
    font->AddRef();
    image->AddRef();
    AnnounceRefs(borrowing, font, image);
    // This line has the same pointers but no references were added for it. If it still counted as
    // holding them, deleting it would drop references that belong to others.
    borrowing->SetHoldsRefs(false);
    // The creator's reference plus the two of the holding line; the image has the creator's plus
    // one.
    EXPECT_EQ(font->GetRefCount(), 3);
    EXPECT_EQ(image->GetRefCount(), 2);

    // The borrowing line goes first: nothing of the font or image may move.
    lines.DeleteLines(1, 1);
    EXPECT_EQ(lines.LineCount(), 2u);
    // Deleting closes the gap, so the line from index 2 is now at index 1.
    EXPECT_EQ(lines.PeekLine(1), spare);
    EXPECT_EQ(font->GetRefCount(), 3);
    EXPECT_EQ(image->GetRefCount(), 2);

    // Releasing the holding line in place drops one font reference per announcement and
    // the image's, and leaves the line without entries.
    holding->ReleaseRefs();
    EXPECT_EQ(font->GetRefCount(), 1);
    EXPECT_EQ(image->GetRefCount(), 1);
    // Without entries nothing is announced any more, so deleting the line afterwards cannot
    // release the same references a second time.
    EXPECT_EQ(holding->GetGlyphCount(), 0u);
    // The count reaches past the two remaining lines and is cut to what is there.
    lines.DeleteLines(0, 5);
    EXPECT_EQ(lines.LineCount(), 0u);
    // The test's own reference still keeps the font alive.
    EXPECT_EQ(destroyed, 0);

    font->Release();
    image->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(FormattedLinesTest, TheBufferFreesItsLinesAndTheLastFontReferenceDestroysTheFont)
{
    int destroyed = 0;
    QvxFontResource* resource = NewTestFontResource("Counting");
    QvxResolvedFont* font = new CountingFont(resource, &destroyed);
    resource->Release();
    QvxTextImage* image = new QvxTextImage();
    {
        // The inner scope destroys the buffer before the check that follows it, and the line's
        // references go with it.
        QvxFormattedLines lines;
        QvxLayoutLine* line = lines.CreateLine(0, 3, 5, false);
        ASSERT_NE(line, nullptr);
        // The creator's reference plus this one cover the two font slots, and the image's creator
        // reference covers its slot. The test gives them all away and so must not release anything
        // at the end.
        font->AddRef();
        AnnounceRefs(line, font, image);  // the line holds the caller's references
        // Insertion moves later lines up.
        QvxLayoutLine* first = lines.CreateLine(0, 1, 0, true);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(lines.PeekLine(0), first);
        EXPECT_EQ(lines.PeekLine(1), line);
        EXPECT_EQ(lines.CreateLine(5, 1, 0, true), nullptr) << "an index past the end inserts nothing";
    }
    EXPECT_EQ(destroyed, 1) << "the line's two font references were its last";
}

TEST_F(FormattedLinesTest, GetLineAndScrollingMarkTheRebuildButPeekingDoesNot)
{
    QvxFormattedLines lines;
    EXPECT_EQ(lines.GetCachedTextScale(), -1.0f);
    EXPECT_EQ(lines.GetCachedHScroll(), -1);
    EXPECT_EQ(lines.GetGlyphParams().text.strength, 16);
    EXPECT_EQ(lines.GetGlyphParams().shadow.strength, 16);
    EXPECT_EQ(lines.GetGlyphParams().text.flags, 0);
    BuildSearchLines(&lines);
    // Building the lines may leave the flag set, so it is cleared to give the next checks a known
    // start.
    lines.ClearFlags(QvxFormattedLines::kRebuild);
    EXPECT_NE(lines.PeekLine(0), nullptr);
    EXPECT_FALSE(lines.GetFlags() & QvxFormattedLines::kRebuild);
    // Index 4 is past the last line, yet the flag is set all the same: GetLine marks the rebuild
    // even when it has no line to return.
    EXPECT_EQ(lines.GetLine(4), nullptr);
    EXPECT_TRUE(lines.GetFlags() & QvxFormattedLines::kRebuild);
    lines.ClearFlags(QvxFormattedLines::kRebuild);
    lines.SetFirstVisibleLine(2);
    EXPECT_TRUE(lines.GetFlags() & QvxFormattedLines::kRebuild);
}

TEST_F(FormattedLinesTest, EndsWithParagraphEndNeedsACoveredCharacter)
{
    QvxFormattedLines lines;
    QvxLayoutLine* line = lines.CreateLine(0, 2, 0, false);
    ASSERT_NE(line, nullptr);
    QvxLayoutGlyph* g = line->GetGlyphs();
    // Both entries start with no flags and no characters, so the checks below change one condition
    // at a time on the last entry.
    g[0] = QvxLayoutGlyph{};
    g[1] = QvxLayoutGlyph{};
    EXPECT_FALSE(line->EndsWithParagraphEnd());
    g[1].flags = QvxLayoutGlyph::kParagraphEnd;
    EXPECT_FALSE(line->EndsWithParagraphEnd()) << "the entry covers no character";
    g[1].SetCharCount(1);
    EXPECT_TRUE(line->EndsWithParagraphEnd());
    QvxLayoutLine* empty = lines.CreateLine(1, 0, 0, true);
    ASSERT_NE(empty, nullptr);
    // With no entries there is no last one to look at, and the answer must be false.
    EXPECT_FALSE(empty->EndsWithParagraphEnd());
}
}

namespace
{
TEST(FormattedLinesScaleTest, TextScaleIsTheHeightOverTheImageOfTheXAxis)
{
    // Members are in the order sx, shx, tx, shy, sy, ty. The x axis maps to u = (sx, shy) and the
    // y axis to v = (shx, sy), and the scale is the determinant over the length of u. The quarter
    // turn gives 4 / 2 = 2, and the skewed row 2 / 1 = 2. When u is zero the division is
    // impossible and the length of v is used: (3, 4) gives 5.
    const struct
    {
        VMatrix2D m;
        float scale;
    } rows[] = {
        {VMatrix2D{}, 1.0f},
        {VMatrix2D{2.0f, 0.0f, 50.0f, 0.0f, 3.0f, -7.0f}, 3.0f},
        {VMatrix2D{0.0f, -2.0f, 0.0f, 2.0f, 0.0f, 0.0f}, 2.0f},   // rotated a quarter turn
        {VMatrix2D{1.0f, 5.0f, 0.0f, 0.0f, 2.0f, 0.0f}, 2.0f},    // skew leaves the height
        {VMatrix2D{3.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f}, 0.0f},    // collapsed onto a line
        {VMatrix2D{0.0f, 3.0f, 0.0f, 0.0f, 4.0f, 0.0f}, 5.0f},    // no x axis: |v|
        {VMatrix2D{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(QvxFormattedLines::TextScale(r.m), r.scale)
            << r.m.sx << " " << r.m.shx << " " << r.m.shy << " " << r.m.sy;
}
}

namespace
{
struct Box
{
    int32_t left, top, right, bottom;
};

// Returns one bounding box per path record, in drawing order. Just the end points of edges are
// measured, which is exact for the straight-sided shapes expected here.
std::vector<Box> FilledBoxes(const QvxDrawingCanvas* canvas)
{
    std::vector<Box> out;
    // A buffer that has drawn nothing may have no canvas, which counts as no boxes.
    if (!canvas)
        return out;
    for (QvxPathRecordIterator records(canvas->Shape()); records.HasRecord(); records.NextRecord())
    {
        // Markers separate groups of records and have no outline, so they would add a false box.
        if (records.IsGroupMarker())
            continue;
        int32_t x = records.StartX(), y = records.StartY();
        Box b{x, y, x, y};
        QvxPathRecordEdgeIterator edges(records);
        QvxRawEdge raw;
        while (edges.NextRawEdge(&raw))
        {
            // Edge values are relative and the last pair leads to the edge's end point, so they
            // are summed from the record's start to get absolute positions.
            x += raw.values[raw.count - 2];
            y += raw.values[raw.count - 1];
            b.left = std::min(b.left, x);
            b.top = std::min(b.top, y);
            b.right = std::max(b.right, x);
            b.bottom = std::max(b.bottom, y);
        }
        out.push_back(b);
    }
    return out;
}

// Twips snapped to the 20-twip device pixels of a 1/20 matrix.
int32_t Snap20(float twips)
{
    // Adding a half before rounding down picks the nearest pixel: 13 / 20 + 0.5 = 1.15 gives 20,
    // and 213 / 20 + 0.5 = 11.15 gives 220.
    return int32_t(std::floor(twips / 20.0f + 0.5f) * 20.0f);
}

TEST_F(FormattedLinesTest, UnderlineStylesDrawTheirDashesAndUnknownStylesNothing)
{
    const VMatrix2D toDevice{0.05f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f};
    VMatrix2D toTwips;
    toTwips.SetInverseOf(toDevice);
    const VRectF clip{0.0f, 0.0f, 1000.0f, 1000.0f};
    const float x = 13.0f, y = 100.0f, thickness = 20.0f, unit = 20.0f, length = 200.0f;
    // The right end of the line, 13 + 200. Neither end lies on a pixel boundary, so snapped and
    // unsnapped edges can be told apart.
    const int32_t x1 = 213;

    for (uint32_t style : {0u, 6u, 7u})
    {
        QvxFormattedLines lines;
        lines.DrawDecoration(x, y, thickness, unit, clip, length, style, 0xFF000000, toDevice, toTwips);
        EXPECT_TRUE(FilledBoxes(lines.GetDecorationCanvas()).empty()) << "style " << style;
    }
    for (uint32_t style = 1; style <= 5; ++style)
    {
        SCOPED_TRACE(testing::Message() << "style " << style);
        QvxFormattedLines lines;
        lines.DrawDecoration(x, y, thickness, unit, clip, length, style, 0xFF000000, toDevice, toTwips);
        ASSERT_NE(lines.GetDecorationCanvas(), nullptr);
        const std::vector<Box> got = FilledBoxes(lines.GetDecorationCanvas());
        std::vector<Box> want;
        // Solid styles are one box that keeps the unsnapped ends 13 and 213; style 2 is twice as
        // thick, from 100 to 140.
        if (style <= 2)
            want.push_back({13, 100, x1, style == 2 ? 140 : 120});
        else if (style <= 4)
        {
            // Each gap is as long as its dash. Style 3 has dashes of 40 starting at 13, 93 and
            // 173, which snap to 20-60, 100-140 and 180-220; style 4 has dashes of 20 starting
            // every 40.
            const float dash = style == 3 ? 2 * unit : unit;
            for (float dx = x; dx < x1; dx += 2 * dash)
                want.push_back({Snap20(dx), 100, Snap20(std::min(dx + dash, float(x1))), 120});
        }
        else
        {
            // Style 5 alternates between an upper and a lower step and does not snap: 13-33 at
            // height 100, then 33-53 at height 120, and so on up to 213.
            for (float dx = x; dx < x1; dx += 2 * unit)
            {
                want.push_back({int32_t(dx), 100, int32_t(std::min(dx + unit, float(x1))), 120});
                // Leaves out the lower step when the upper one already reaches the end, since it
                // would have no width.
                if (dx + unit < x1)
                    want.push_back({int32_t(dx + unit), 120, int32_t(std::min(dx + 2 * unit, float(x1))), 140});
            }
        }
        // Stops the test on a mismatch, because the loop indexes both lists by the size of one.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].left, want[i].left) << i;
            EXPECT_EQ(got[i].top, want[i].top) << i;
            EXPECT_EQ(got[i].right, want[i].right) << i;
            EXPECT_EQ(got[i].bottom, want[i].bottom) << i;
        }
    }

    // Clipped on both sides, with the end rounded to a whole twip.
    QvxFormattedLines lines;
    const VRectF narrow{40.0f, 0.0f, 150.6f, 1000.0f};
    // The line would run from -50 to 450; the clip cuts it to 40 and 150.6.
    lines.DrawDecoration(-50.0f, 10.0f, 20.0f, 20.0f, narrow, 500.0f, 1, 0xFF112233, toDevice, toTwips);
    const std::vector<Box> clipped = FilledBoxes(lines.GetDecorationCanvas());
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].left, 40);
    EXPECT_EQ(clipped[0].right, 151);
    EXPECT_EQ(clipped[0].top, 10);
    EXPECT_EQ(clipped[0].bottom, 30);
}
}

namespace
{
TEST_F(FormattedLinesTest, ClipMaskDrawsTheViewQuadAndScalesSidesPast32767Twips)
{
    displaytest::Display display;
    QvxDisplayPass* pass = display.NewPass();
    const VMatrix2D matrix{0.05f, 0.0f, 10.0f, 0.0f, 0.05f, 20.0f};
    // Sides longer than 32767 twips are shortened and the matrix makes up for it. 65534 is 2 *
    // 32767, so sx doubles to 0.1; 98301 is 3 * 32767, so sy becomes 0.15. The other axis keeps
    // its 0.05.
    const struct
    {
        VRectF view;
        uint32_t mode;
        float sx, sy;
    } rows[] = {
        {VRectF{100.0f, 200.0f, 2100.0f, 1200.0f}, QvxFormattedLines::kClipMaskFirst, 0.05f, 0.05f},
        {VRectF{0.0f, 0.0f, 65534.0f, 400.0f}, QvxFormattedLines::kClipMaskNested, 0.1f, 0.05f},
        {VRectF{0.0f, 0.0f, 300.0f, 98301.0f}, QvxFormattedLines::kClipMaskFirst, 0.05f, 0.15f},
    };
    for (const auto& r : rows)
    {
        // Drops what earlier steps recorded, so that the first and last calls below belong to this
        // mask.
        display.TakeCalls();
        QvxFormattedLines::PushClipMask(pass, matrix, r.view, r.mode);
        const std::vector<std::string> calls = display.TakeCalls();
        auto has = [&calls](const std::string& line) {
            return std::find(calls.begin(), calls.end(), line) != calls.end();
        };
        ASSERT_GE(calls.size(), 8u);
        EXPECT_EQ(calls.front(), "BeginMask " + std::to_string(r.mode));
        EXPECT_EQ(calls.back(), "EndMaskDefinition");
        VMatrix2D want = matrix;
        // The view's corner goes into the translation, so the quad can start at its own origin:
        // for the first row 10 + 0.05 * 100 = 15, and 20 + 0.05 * 200 = 30 for ty.
        want.tx = matrix.tx + 0.05f * r.view.left;
        want.ty = matrix.ty + 0.05f * r.view.top;
        want.sx = r.sx;
        want.sy = r.sy;
        EXPECT_TRUE(has("SetMatrix " + RecordingRenderer::Text(want))) << "view width " << r.view.right - r.view.left;
        EXPECT_TRUE(has("SetSolidFill ffffffff"));
        // Four corners and six indices make two triangles that share a diagonal.
        EXPECT_TRUE(has("SetVertexData data count 4 kind 1 cached false"));
        EXPECT_TRUE(has("SetIndexData data count 6 format 1 cached false"));
        EXPECT_TRUE(has("DrawIndexedTriangleList 0 0 4 0 2"));
    }
    QvxFormattedLines::PushClipMask(pass, matrix, rows[1].view, QvxFormattedLines::kClipMaskFirst);
    EXPECT_TRUE(display.renderer->LastVertexBytes().empty()) << "the quad is not left with the renderer";
    display.TakeCalls();
    // Popping ends the mask with a single call and draws no quad, so the view passed here has no
    // effect on the result.
    QvxFormattedLines::PushClipMask(pass, matrix, rows[0].view, QvxFormattedLines::kClipMaskPop);
    const std::vector<std::string> pop = display.TakeCalls();
    ASSERT_EQ(pop.size(), 1u);
    EXPECT_EQ(pop[0], "EndNestedMask");
    delete pass;
}
}

namespace
{
TEST_F(FormattedLinesTest, ReleasingReferencesNeverReadsPastTheLineBlock)
{
    int destroyed = 0;
    QvxFontResource* resource = NewTestFontResource("Counting");
    QvxResolvedFont* font = new CountingFont(resource, &destroyed);
    resource->Release();
    QvxFormattedLines lines;
    // Room for two slots, while the entries announce five.
    QvxLayoutLine* line = lines.CreateLine(0, 2, 2, false);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetRefCapacity(), 2u);
    QvxLayoutGlyph* g = line->GetGlyphs();
    g[0] = QvxLayoutGlyph{};
    g[0].flags = QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
    g[1] = QvxLayoutGlyph{};
    g[1].flags = QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef |
                 QvxLayoutGlyph::kImageRef;
    // Pays for slot 0, the one font slot that exists; the creator's reference stays with the test.
    font->AddRef();
    line->GetFormatRefs()[0].font = font;
    line->GetFormatRefs()[1].color = 0xFF000000;
    // Entry 0 uses up both slots. Entry 1 would go on to slots 2, 3 and 4, beyond the end of the
    // block, so the walk has to stop at the capacity instead of trusting the flags.
    line->ReleaseRefs();
    EXPECT_EQ(font->GetRefCount(), 1) << "the one slot that holds the font is released once";
    EXPECT_EQ(line->GetGlyphCount(), 0u);
    font->Release();
    EXPECT_EQ(destroyed, 1);
}
}

namespace
{
TEST(LayoutLineFormatTest, FreshLineAnnouncesNoReferencesWhateverTheBlockHeld)
{
    // A recycled heap block full of old entries: a line deleted before the formatter wrote
    // its entries would otherwise release the references they announce.
    for (bool longForm : {false, true})
    {
        const uint32_t size = QvxLayoutLine::BlockSize(4, 3, longForm);
        // Aligned to 8 for the reference slots. With 8-byte pointers the sizes are 88 packed (30 +
        // 32 rounds to 64, plus 24) and 104 long (42 + 32 rounds to 80, plus 24), so bytes remain
        // behind the block for the overrun check.
        alignas(8) uint8_t block[256];
        ASSERT_LE(size, sizeof block);
        // All bits set means that any entry left uncleared would announce a font, a colour and an
        // image, and any slot would hold a wild pointer.
        std::memset(block, 0xFF, sizeof block);
        QvxLayoutLine* line = QvxLayoutLine::Format(block, size, longForm);
        // Raises the count without writing an entry, which is the state of a line between its
        // creation and the formatter's work.
        line->SetGlyphCount(4);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(line->GetGlyphs()[i].flags, 0) << i;
        for (uint32_t i = 0; i < line->GetRefCapacity(); ++i)
            EXPECT_EQ(line->GetFormatRefs()[i].raw, 0u) << i;
        // With no flags set the walk must touch no slot, even though the line now counts four
        // entries.
        line->ReleaseRefs();
        EXPECT_EQ(block[size], 0xFF) << "nothing written past the block";
    }
}
}  // namespace
