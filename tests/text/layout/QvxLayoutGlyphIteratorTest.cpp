#include "text/layout/QvxLayoutGlyphIterator.h"

#include <gtest/gtest.h>

#include "fonts/QvxResolvedFont.h"
#include "tests/support/KernelFixture.h"
#include "tests/text/TextTestFonts.h"
#include "text/QvxTextImage.h"
#include "text/layout/QvxFormattedLines.h"

namespace
{
class LayoutGlyphIteratorTest : public KernelTest
{
};

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kPurple = 0xFF800080;

QvxLayoutGlyph Entry(uint32_t chars, uint16_t flags)
{
    QvxLayoutGlyph g{};
    g.flags = flags;
    g.SetCharCount(chars);
    g.SetAdvance(100);
    return g;
}

// One line at text position 10:
//   e0 covers 10: font and red, underlined
//   e1 covers 11
//   e2 covers nothing (the tail of e1's cluster)
//   e3 covers 12: blue
//   e4 covers nothing, flagged as the end of a wrapped line (or not, by the caller)
//   e5 covers 13 and 14: an image, underlined
struct Line
{
    QvxFormattedLines lines;
    QvxLayoutLine* line = nullptr;

    Line(QvxResolvedFont* font, QvxTextImage* image, bool wrapEnd)
    {
        line = lines.CreateLine(0, 6, 4, false);
        line->SetTextPos(10);
        line->SetLength(5);
        QvxLayoutGlyph* g = line->GetGlyphs();
        g[0] = Entry(1, QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef |
                            QvxLayoutGlyph::kUnderline);
        g[1] = Entry(1, 0);
        g[2] = Entry(0, 0);
        g[3] = Entry(1, QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kColorRef);
        g[4] = Entry(0, wrapEnd ? QvxLayoutGlyph::kWrapEnd : 0);
        g[5] = Entry(2, QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kImageRef | QvxLayoutGlyph::kUnderline);
        QvxLayoutRef* refs = line->GetFormatRefs();
        font->AddRef();
        refs[0].font = font;
        refs[1].color = kRed;
        refs[2].color = kBlue;
        image->AddRef();
        refs[3].image = image;
    }
};

struct Expect
{
    uint32_t color;
    uint32_t underlineStyle;
    uint32_t underlineColor;
    int32_t cursorAt;  // the highlight cursor's position
};

void Walk(QvxLayoutLine* line, QvxHighlightList* list, const Expect (&want)[6], QvxResolvedFont* font,
          QvxTextImage* image)
{
    QvxLayoutGlyphIterator it;
    line->MakeGlyphIterator(&it, list);
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_FALSE(it.IsAtEnd()) << i;
        EXPECT_EQ(it.Entry(), line->GetGlyphs() + i);
        EXPECT_EQ(it.GetColor(), want[i].color) << "entry " << i;
        EXPECT_EQ(it.GetUnderlineStyle(), want[i].underlineStyle) << "entry " << i;
        EXPECT_EQ(it.GetUnderlineColor(), want[i].underlineColor) << "entry " << i;
        if (list)
        {
            EXPECT_EQ(it.Highlight().position, want[i].cursorAt) << "entry " << i;
        }
        EXPECT_EQ(it.GetFont(), font);
        EXPECT_EQ(it.GetImage(), i == 5 ? image : nullptr) << "the image belongs to its entry only";
        it.Advance();
    }
    EXPECT_TRUE(it.IsAtEnd());
}

TEST_F(LayoutGlyphIteratorTest, FormatChangesAndHighlightsGiveEachEntryItsColourAndUnderline)
{
    QvxFontResource* resource = NewTestFontResource("Iterated");
    QvxResolvedFont* font = new QvxResolvedFont(nullptr, resource, "", 0, nullptr);
    resource->Release();
    QvxTextImage* image = new QvxTextImage();

    for (bool wrapEnd : {false, true})
    {
        SCOPED_TRACE(wrapEnd ? "wrap end" : "plain tail");
        Line l(font, image, wrapEnd);
        ASSERT_NE(l.line, nullptr);
        EXPECT_EQ(font->GetRefCount(), 2);

        // Without highlights the formats alone decide.
        const Expect plain[6] = {
            {kRed, 1, kRed, 0}, {kRed, 0, kRed, 0},  {kRed, 0, kRed, 0},
            {kBlue, 0, kRed, 0}, {kBlue, 0, kRed, 0}, {kBlue, 1, kBlue, 0},
        };
        Walk(l.line, nullptr, plain, font, image);

        // A dotted green range over 11 and 12 with a purple underline, and a later
        // yellow range over 12 to 14 with a thick underline and no underline colour.
        QvxHighlightList list;
        QvxHighlightRange a;
        a.start = a.adjustedStart = 11;
        a.length = a.adjustedLength = 2;
        a.textColor = kGreen;
        a.underlineColor = kPurple;
        a.flags = QvxHighlightRange::kTextColor | QvxHighlightRange::kUnderlineColor | 3;
        list.Add(a);
        QvxHighlightRange b;
        b.start = b.adjustedStart = 12;
        b.length = b.adjustedLength = 3;
        b.textColor = kYellow;
        b.flags = QvxHighlightRange::kTextColor | 2;
        list.Add(b);

        // e2 covers nothing: its cursor stays on 11, but only a wrap end takes the
        // highlight of that position (the others keep their format colour, and the
        // underline colour of the entry before); e4 likewise shares e3's position 12.
        const Expect lit[6] = {
            {kRed, 1, kRed, 10},
            {kGreen, 3, kPurple, 11},
            {kRed, 0, kPurple, 11},
            {kYellow, 2, kPurple, 12},
            wrapEnd ? Expect{kYellow, 2, kPurple, 12} : Expect{kBlue, 0, kPurple, 12},
            {kYellow, 2, kYellow, 13},
        };
        Walk(l.line, &list, lit, font, image);
        EXPECT_EQ(font->GetRefCount(), 2) << "the iterator gives back what it held";
        EXPECT_EQ(image->GetRefCount(), 2);
    }
    font->Release();
    image->Release();
}

TEST_F(LayoutGlyphIteratorTest, CursorMovesByTheCharactersOfTheEntriesBehindIt)
{
    // Entries covering 2, 0, 0, 3, 1 characters from position 100: the cursor stands on
    // 100, 100, 100, 102, 105, each tail keeping its cluster's position.
    QvxFormattedLines lines;
    QvxLayoutLine* line = lines.CreateLine(0, 5, 0, true);
    ASSERT_NE(line, nullptr);
    line->SetTextPos(100);
    const uint32_t chars[5] = {2, 0, 0, 3, 1};
    const int32_t at[5] = {100, 100, 100, 102, 105};
    for (int i = 0; i < 5; ++i)
        line->GetGlyphs()[i] = Entry(chars[i], 0);
    QvxHighlightList list;
    QvxHighlightRange r;
    r.start = r.adjustedStart = 102;
    r.length = r.adjustedLength = 3;
    r.flags = QvxHighlightRange::kBackground;
    r.backgroundColor = kGreen;
    list.Add(r);
    QvxLayoutGlyphIterator it;
    line->MakeGlyphIterator(&it, &list);
    for (int i = 0; i < 5; ++i, it.Advance())
    {
        ASSERT_FALSE(it.IsAtEnd());
        EXPECT_EQ(it.Highlight().position, at[i]) << "entry " << i;
        EXPECT_EQ((it.Highlight().flags & QvxHighlightRange::kBackground) != 0, at[i] >= 102 && at[i] < 105)
            << "entry " << i;
    }
    EXPECT_TRUE(it.IsAtEnd());
}
}
