/*
 * Lays out short texts in a typeface of fixed advances and compares the resulting lines with
 * positions worked out by hand. The fixture builds the font library, the resolver and a document
 * whose default format is that typeface at 20 pixels. A test sets the text first, then formats on
 * ranges of it, and Layout runs one formatter over the paragraphs and turns each line into a
 * string. The last test drives the formatter directly, because it also checks the totals the
 * formatter keeps.
 */
#include "text/layout/QvxParagraphFormatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontSources.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "tests/support/recording/RecordingTextViewListener.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/layout/QvxFormattedLines.h"

namespace
{
// With the fixed-advance typeface at 20 pixels every character is 200 twips wide, the
// ascent 300 and the descent 100 twips, so every line is 400 twips high; a paragraph end
// is laid out with half a space (100 twips) that does not move the pen.
class QvxParagraphFormatterTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_library = new FixedAdvanceFontLib;
        m_typeface = m_library->Add("Fixed");
        m_typeface->SetKerning(u'A', u'V', -128.0f); // -50 twips at 20 pixels
        m_sources = new QvxFontSources(nullptr);
        m_sources->SetSources(m_library, nullptr, nullptr, nullptr);
        m_resolver = new QvxFontResolver(nullptr, m_sources);
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_doc = new QvxTextDocument(m_pool);
        QvxCharFormat base(VMemory::GlobalHeap);
        base.InitDefaults();
        // The name has to match the one given to Add above; a name the library lacks takes the
        // missing-font path, which has a test of its own.
        base.SetFontName("Fixed");
        base.SetFontSizeTwips(400);
        m_doc->SetDefaultCharFormat(base);
    }
    void TearDown() override
    {
        // Released in reverse order of creation, so that each object goes before the ones it was
        // built on. The typeface is not released here: Add returned it and the library's release
        // covers it.
        m_doc->Release();
        m_pool->Release();
        m_resolver->Release();
        m_sources->Release();
        m_library->Release();
        KernelTest::TearDown();
    }

    // The width is in twips, like the advances: 1000 holds five characters of 200. No listener is
    // set, so a test that needs the host's hooks adds one to the returned settings.
    QvxFormatterSettings Settings(uint32_t options, float width)
    {
        QvxFormatterSettings s;
        s.options = options;
        s.textWidth = width;
        s.fonts.resolver = m_resolver;
        return s;
    }

    // Lists one advance per glyph entry, not per character. A bullet, a hyphen or the end of the
    // last paragraph adds an entry that len does not count, and the paragraph end's advance is not
    // part of w: "ab" gives len=2 and w=400 but the advances 200 200 100.
    static std::string Describe(const QvxLayoutLine* line)
    {
        std::string out = "pos=" + std::to_string(line->GetTextPos()) + " len=" + std::to_string(line->GetLength()) +
                          " x=" + std::to_string(line->GetX()) + " y=" + std::to_string(line->GetY()) +
                          " w=" + std::to_string(line->GetWidth()) + " h=" + std::to_string(line->GetHeight()) + " |";
        const QvxLayoutGlyph* g = line->GetGlyphs();
        for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
            out += " " + std::to_string(g[i].GetAdvance());
        return out;
    }

    // Formats every paragraph of the document in order, as one layout pass does.
    std::vector<std::string> Layout(QvxFormattedLines& lines, const QvxFormatterSettings& settings,
                                    uint32_t* formatted = nullptr)
    {
        QvxParagraphFormatter formatter(settings, &lines);
        int32_t y = 0;
        for (uint32_t p = 0; p < m_doc->ParagraphCount(); ++p)
        {
            // Passing the current line count as the index appends the paragraph's lines after
            // those already there, and NextY carries the bottom edge on, so two one-line
            // paragraphs land at y 0 and 400.
            formatter.FormatParagraph(*m_doc->ParagraphAt(p), lines.LineCount(), y);
            y = formatter.NextY();
        }
        if (formatted)
            *formatted = formatter.ParagraphsFormatted();
        std::vector<std::string> out;
        for (uint32_t i = 0; i < lines.LineCount(); ++i)
            out.push_back(Describe(lines.PeekLine(i)));
        return out;
    }

    FixedAdvanceFontLib* m_library = nullptr;
    FixedAdvanceTypeface* m_typeface = nullptr;
    QvxFontSources* m_sources = nullptr;
    QvxFontResolver* m_resolver = nullptr;
    QvxFormatPool* m_pool = nullptr;
    QvxTextDocument* m_doc = nullptr;
};

constexpr uint32_t kWrap = QvxFormatterSettings::kWordWrap;

TEST_F(QvxParagraphFormatterTest, ParagraphTableGivesHandWorkedLines)
{
    struct Row
    {
        const char* what;
        std::u16string text;
        uint32_t options;
        float width;
        std::function<void(QvxTextDocument&)> setup;
        std::vector<std::string> lines;
    };
    // Captures by value, because the returned function runs later, when the table is walked and
    // the arguments here are gone. The end of -1 reaches to the end of the text.
    auto para = [](std::function<void(QvxParaFormat&)> set) {
        return [set](QvxTextDocument& doc) {
            QvxParaFormat pf;
            set(pf);
            doc.SetParaFormat(pf, 0, -1);
        };
    };
    // The range defaults to the whole text. The second kerning row starts at 1, which leaves the
    // first A without kerning; since the pair AV follows its first character's format, that A
    // keeps 200 instead of 150.
    auto chars = [](std::function<void(QvxCharFormat&)> set, uint32_t start = 0, ptrdiff_t end = -1) {
        return [set, start, end](QvxTextDocument& doc) {
            QvxCharFormat cf(VMemory::GlobalHeap);
            set(cf);
            doc.SetCharFormat(cf, start, end);
        };
    };
    // Some rows by number: in "ab   cd" at 600 the spaces hang past the edge to 1000 and the line
    // breaks only before c. In the comma row the comma would end at 800, past 700, and may not
    // start a line, so the break goes back to after the space at position 2. The 12-pixel row has
    // 120 twips a character, so its tab runs from 240 to 640 and advances 400. Letter spacing of
    // 40 also widens the paragraph end, from 100 to 140.
    const std::vector<Row> rows = {
        {"word wrap off keeps one line", u"abcdefghij", 0, 1000, nullptr,
         {"pos=0 len=10 x=0 y=0 w=2000 h=400 | 200 200 200 200 200 200 200 200 200 200 100"}},
        {"long word breaks before the first character that does not fit", u"abcdefghij", kWrap, 1000, nullptr,
         {"pos=0 len=5 x=0 y=0 w=1000 h=400 | 200 200 200 200 200",
          "pos=5 len=5 x=0 y=400 w=1000 h=400 | 200 200 200 200 200 100"}},
        {"trailing spaces never break", u"ab   cd", kWrap, 600, nullptr,
         {"pos=0 len=5 x=0 y=0 w=1000 h=400 | 200 200 200 200 200",
          "pos=5 len=2 x=0 y=400 w=400 h=400 | 200 200 100"}},
        {"comma that may not start a line breaks after the space", u"x A\u3001B", kWrap, 700, nullptr,
         {"pos=0 len=2 x=0 y=0 w=400 h=400 | 200 200", "pos=2 len=3 x=0 y=400 w=600 h=400 | 200 200 200 100"}},
        {"bullet sits 300 twips before text at 700", u"ab", 0, 2000, para([](QvxParaFormat& p) { p.SetBullet(true); }),
         {"pos=0 len=2 x=400 y=0 w=700 h=400 | 300 200 200 100"}},
        {"tab stop 50 at pen 400 advances 600", u"ab\tc", 0, 4000,
         para([](QvxParaFormat& p) {
             // Stops are given in pixels: 50 is 1000 twips, and from a pen at 400 the tab advances
             // 600.
             p.SetTabStopsCount(1);
             p.SetTabStop(0, 50);
         }),
         {"pos=0 len=4 x=0 y=0 w=1200 h=400 | 200 200 600 200 100"}},
        {"tab past the last stop does not fall back to the default interval", u"ab\tc\td", 0, 4000,
         para([](QvxParaFormat& p) {
             // The first tab reaches the only stop at 1000 and c ends at 1200; the second tab
             // finds no stop ahead and advances 0.
             p.SetTabStopsCount(1);
             p.SetTabStop(0, 50);
         }),
         {"pos=0 len=6 x=0 y=0 w=1400 h=400 | 200 200 600 200 0 200 100"}},
        {"tab without stops at 12 pixels uses 640 twips", u"ab\tc", 0, 4000,
         chars([](QvxCharFormat& c) { c.SetFontSizeTwips(240); }),
         {"pos=0 len=4 x=0 y=0 w=760 h=240 | 120 120 400 120 60"}},
        {"justification stretches every line but the last", u"aa bb cc", kWrap, 1200,
         para([](QvxParaFormat& p) { p.SetAlignment(QvxParaFormat::kJustify); }),
         {"pos=0 len=6 x=0 y=0 w=1370 h=400 | 200 200 370 200 200 370",
          "pos=6 len=2 x=0 y=400 w=400 h=400 | 200 200 100"}},
        {"right alignment", u"ab", 0, 1000, para([](QvxParaFormat& p) { p.SetAlignment(QvxParaFormat::kRight); }),
         {"pos=0 len=2 x=600 y=0 w=400 h=400 | 200 200 100"}},
        {"centre alignment", u"ab", 0, 1000, para([](QvxParaFormat& p) { p.SetAlignment(QvxParaFormat::kCenter); }),
         {"pos=0 len=2 x=300 y=0 w=400 h=400 | 200 200 100"}},
        {"kerning changes only the preceding glyph", u"AVA", 0, 4000,
         chars([](QvxCharFormat& c) { c.SetKerning(true); }),
         {"pos=0 len=3 x=0 y=0 w=550 h=400 | 150 200 200 100"}},
        {"kerning is the preceding character's format's", u"AVA", 0, 4000,
         chars([](QvxCharFormat& c) { c.SetKerning(true); }, 1),
         {"pos=0 len=3 x=0 y=0 w=600 h=400 | 200 200 200 100"}},
        {"letter spacing adds to each advance", u"ab", 0, 4000,
         chars([](QvxCharFormat& c) { c.SetLetterSpacingTwips(40); }),
         {"pos=0 len=2 x=0 y=0 w=480 h=400 | 240 240 140"}},
        {"paragraphs stack", u"ab\ncd", 0, 4000, nullptr,
         {"pos=0 len=3 x=0 y=0 w=400 h=400 | 200 200 100", "pos=3 len=2 x=0 y=400 w=400 h=400 | 200 200 100"}},
    };
    for (const Row& row : rows)
    {
        // Replacing the text must also drop the previous row's formats, as the rows share one
        // document: the kerning rows follow the centred one and expect x=0. The setup runs
        // afterwards because it formats ranges of the new text.
        m_doc->SetWideText(row.text.c_str(), ptrdiff_t(row.text.size()));
        if (row.setup)
            row.setup(*m_doc);
        QvxFormattedLines lines;
        std::vector<std::string> got = Layout(lines, Settings(row.options, row.width));
        EXPECT_EQ(got, row.lines) << row.what;
    }
}

TEST_F(QvxParagraphFormatterTest, EntryFlagsMarkWrapEndSpacesParagraphEndAndReferences)
{
    m_doc->SetWideText(u"ab cd", 5);
    QvxFormattedLines lines;
    // At 700 twips "ab " takes 600 and c would end at 800, so the line breaks after the space and
    // "cd" forms the second line.
    Layout(lines, Settings(kWrap, 700));
    ASSERT_EQ(lines.LineCount(), 2u);
    const QvxLayoutGlyph* first = lines.PeekLine(0)->GetGlyphs();
    // The first entry announces the font and the colour; the space ends the wrapped line.
    EXPECT_EQ(first[0].flags & 0xF000, QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef |
                                           QvxLayoutGlyph::kColorRef);
    // References are stored in the order their flags announce them, so the font takes slot 0 and
    // the colour slot 1.
    EXPECT_EQ(lines.PeekLine(0)->GetFormatRefs()[1].color, 0xFF000000u);
    // The second character has the same format, so it announces nothing and the iterator keeps
    // what the first entry set.
    EXPECT_EQ(first[1].flags & 0xF000, 0);
    EXPECT_NE(first[2].flags & QvxLayoutGlyph::kSpace, 0);
    EXPECT_NE(first[2].flags & QvxLayoutGlyph::kNotDrawn, 0) << "a space has empty bounds";
    EXPECT_NE(first[2].flags & QvxLayoutGlyph::kWrapEnd, 0);
    const QvxLayoutLine* second = lines.PeekLine(1);
    const QvxLayoutGlyph& end = second->GetGlyphs()[second->GetGlyphCount() - 1];
    EXPECT_EQ(end.flags & (QvxLayoutGlyph::kParagraphEnd | QvxLayoutGlyph::kNotDrawn),
              QvxLayoutGlyph::kParagraphEnd | QvxLayoutGlyph::kNotDrawn);
    // Entry sizes are in pixels: the 400 twips of the default format read back as 20.
    EXPECT_EQ(end.GetSize(), 20.0f);
}

TEST_F(QvxParagraphFormatterTest, MissingFontAndGlyphStillLayOutWithoutLog)
{
    QvxCharFormat cf(VMemory::GlobalHeap);
    cf.SetFontName("Nowhere");
    m_doc->SetWideText(u"a\u4E01b", 3);
    // Only b, at position 2, gets the unknown font; the missing glyph before it stays in the fixed
    // typeface, so the two cases do not mix.
    m_doc->SetCharFormat(cf, 2, -1);
    QvxFormattedLines lines;
    std::vector<std::string> got = Layout(lines, Settings(0, 4000));
    ASSERT_EQ(got.size(), 1u);
    // U+4E01 is missing: glyph -1 with the typeface's missing-glyph advance (512 units).
    const QvxLayoutGlyph* g = lines.PeekLine(0)->GetGlyphs();
    EXPECT_EQ(g[1].glyph, QvxLayoutGlyph::kNoGlyph);
    // 512 units x 0.390625 (400 twips over 1024 units) gives 200 twips, the same as a character
    // that exists.
    EXPECT_EQ(g[1].GetAdvance(), 200);
    // Characters without a glyph or a font still count, so text positions after them stay right.
    EXPECT_EQ(lines.PeekLine(0)->GetLength(), 3);
}

// Five characters fit in 1000 twips, so the formatter proposes a break at 5 and asks the host. In
// the last case the host answers 3: the first line takes 600 plus a 220 hyphen, the second starts
// at 3 and is asked about again, and the four characters left from 6 fit in 800 without a third
// call.
TEST_F(QvxParagraphFormatterTest, HostLineBreakerMovesTheBreakAndAddsHyphen)
{
    m_doc->SetWideText(u"abcdefghij", 10);
    struct Case
    {
        const char* what;
        uint8_t flags;
        bool answer;
        std::vector<std::string> lines;
        size_t calls;
    };
    const Case cases[] = {
        {"hook off: never asked", QvxTextViewListener::kDefaultFlags, true,
         {"pos=0 len=5 x=0 y=0 w=1000 h=400 | 200 200 200 200 200",
          "pos=5 len=5 x=0 y=400 w=1000 h=400 | 200 200 200 200 200 100"},
         0},
        {"host declines: the formatter's break stays", QvxTextViewListener::kDefaultFlags | 1, false,
         {"pos=0 len=5 x=0 y=0 w=1000 h=400 | 200 200 200 200 200",
          "pos=5 len=5 x=0 y=400 w=1000 h=400 | 200 200 200 200 200 100"},
         1},
        // The hyphen is max(200, 512 x 0.390625 + 20) = 220 twips and covers no character.
        {"host breaks after three with a hyphen", QvxTextViewListener::kDefaultFlags | 1, true,
         {"pos=0 len=3 x=0 y=0 w=820 h=400 | 200 200 200 220", "pos=3 len=3 x=0 y=400 w=820 h=400 | 200 200 200 220",
          "pos=6 len=4 x=0 y=800 w=800 h=400 | 200 200 200 200 100"},
         2},
    };
    for (const Case& c : cases)
    {
        RecordingTextViewListener listener;
        listener.SetFlags(c.flags);
        listener.answerLineBreak = c.answer;
        // Counted from the start of the line, not of the paragraph: the same answer ends the first
        // line at 3 and the second at 6.
        listener.breakPosition = 3;
        listener.hyphen = true;
        QvxFormatterSettings settings = Settings(kWrap, 1000);
        settings.fonts.listener = &listener;
        QvxFormattedLines lines;
        EXPECT_EQ(Layout(lines, settings), c.lines) << c.what;
        // Stops here on a wrong count, since the checks below index into the recorded calls.
        ASSERT_EQ(listener.lineBreaks.size(), c.calls) << c.what;
        if (c.calls)
        {
            const RecordingTextViewListener::LineBreakCall& first = listener.lineBreaks[0];
            EXPECT_EQ(first.record.charCount, 5);
            EXPECT_EQ(first.charX, (std::vector<float>{0, 200, 400, 600, 800})) << "twips, as the formatter has them";
            // This is the formatter's own proposal. It reads 5 even where the host answers 3, so
            // the record holds the call as it came in, before the answer.
            EXPECT_EQ(first.record.breakPosition, 5);
            EXPECT_EQ(first.record.pen, 1000.0f);
            // In font units, unlike the pen and the character positions, which are in twips.
            EXPECT_EQ(first.record.hyphenWidth, 512.0f);
            // The host gets the text beyond the proposed break too, not just the five characters
            // that fit.
            EXPECT_EQ(first.text, u"abcdefghij");
            EXPECT_EQ(first.record.lineStart, 0);
            if (c.calls > 1)
            {
                EXPECT_EQ(listener.lineBreaks[1].record.lineStart, 3) << "the second line starts at the host's break";
            }
        }
    }
}
} // namespace

TEST_F(QvxParagraphFormatterTest, HugePositionsAndMetricsSaturateInsteadOfOverflowing)
{
    // Each row lays out positions past 2^31 twips; the sanitizer build stops at any
    // conversion or sum out of range. 3,276.75 pixels (65,535 twips) is the largest size:
    // a character 32,768 twips wide, a line 65,535 twips high.
    constexpr uint16_t kLargest = 65535;
    struct Row
    {
        const char* what;
        std::u16string text;
        uint32_t options;
        float width;
        std::function<void(QvxTextDocument&)> setup;
        // Takes the formatter as well as the lines, because NextY and MaximumWidth are totals that
        // no single line holds. An ASSERT inside a check leaves only that check; the loop goes on
        // to the next row.
        std::function<void(const QvxFormattedLines&, const QvxParagraphFormatter&)> check;
    };
    auto format = [](uint16_t sizeTwips, int16_t letterSpacing = 0) {
        return [=](QvxTextDocument& doc) {
            QvxCharFormat cf(VMemory::GlobalHeap);
            cf.SetFontSizeTwips(sizeTwips);
            if (letterSpacing)
                cf.SetLetterSpacingTwips(letterSpacing);
            doc.SetCharFormat(cf, 0, -1);
        };
    };
    // The optional second step runs after the paragraph format, so a row can set a character
    // format as well.
    auto para = [](std::function<void(QvxParaFormat&)> set, std::function<void(QvxTextDocument&)> then = nullptr) {
        return [=](QvxTextDocument& doc) {
            QvxParaFormat pf;
            set(pf);
            doc.SetParaFormat(pf, 0, -1);
            if (then)
                then(doc);
        };
    };
    // Needs at least one line, which the loop asserts before it runs a check.
    auto firstLine = [](const QvxFormattedLines& lines) { return lines.PeekLine(0); };
    const std::u16string longWord(100000, u'w');
    const std::vector<Row> rows = {
        {"a tab stop of a billion pixels", u"a\tb", 0, 1000,
         para([](QvxParaFormat& pf) {
             pf.SetTabStopsCount(1);
             // A billion pixels is 20,000,000,000 twips, far past INT32_MAX (2,147,483,647), so
             // the pen has to be clamped as it reaches the stop.
             pf.SetTabStop(0, 1000000000);
         }),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter& f) {
             EXPECT_EQ(firstLine(lines)->GetWidth(), INT32_MAX);
             // As a float the literal rounds up to 2147483648, which is also what INT32_MAX
             // converts to, so a saturated width still passes.
             EXPECT_GE(f.MaximumWidth(), 2147483647.0f);
         }},
        {"a line of 4,194,304 characters at 127 pixels", std::u16string(4194304, u'x'), 0, 1000, format(2540),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // At 2540 twips a character is 1270 wide, and 4,194,304 of them come to 5,326,766,080
             // twips. The width saturates while the character count stays exact.
             EXPECT_EQ(firstLine(lines)->GetWidth(), INT32_MAX);
             EXPECT_EQ(firstLine(lines)->GetLength(), 4194304);
         }},
        {"the largest letter spacing on a long line", std::u16string(70000, u'x'), 0, 1000, format(400, 32767),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // Each character takes 200 + 32,767 = 32,967 twips, so 70,000 of them make
             // 2,307,690,000.
             EXPECT_EQ(firstLine(lines)->GetWidth(), INT32_MAX);
         }},
        {"lines at the largest size, more than 2^31 twips in all", std::u16string(33000, u'x'), kWrap, 1,
         format(kLargest),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter& f) {
             // No character fits in a width of 1 twip, yet each line still takes one; otherwise
             // the formatter would never get through the text.
             ASSERT_EQ(lines.LineCount(), 33000u);
             EXPECT_EQ(lines.PeekLine(1)->GetY(), 65535);
             EXPECT_EQ(f.NextY(), INT32_MAX);
             for (uint32_t i = 1; i < lines.LineCount(); ++i)
                 ASSERT_GE(lines.PeekLine(i)->GetY(), lines.PeekLine(i - 1)->GetY()) << i;
         }},
        {"the largest indent and margins", u"ab", 0, 1000,
         para([](QvxParaFormat& pf) {
             pf.SetIndent(32767);
             pf.SetBlockIndent(65535);
             pf.SetLeftMargin(65535);
             pf.SetRightMargin(65535);
         }),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // Left margin, block indent and first-line indent add up in pixels and become
             // 3,276,740 twips, well within range. The right margin does not move x, and with
             // wrapping off the negative room left for text does not matter.
             EXPECT_EQ(firstLine(lines)->GetX(), (65535 + 65535 + 32767) * 20);
         }},
        {"right-aligned in a rectangle as wide as a float holds", u"ab", 0, 3e38f,
         para([](QvxParaFormat& pf) { pf.SetAlignment(QvxParaFormat::kRight); }),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // The right edge is what holds at INT32_MAX; the line's own 400 twips then come off
             // it.
             EXPECT_EQ(firstLine(lines)->GetX(), INT32_MAX - 400);
         }},
        {"centred in a rectangle as wide as a float holds", u"ab", 0, 3e38f,
         para([](QvxParaFormat& pf) { pf.SetAlignment(QvxParaFormat::kCenter); }),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // Half of 3e38 is still far past the limit, so x itself saturates, without the 400
             // taken off in the right-aligned row.
             EXPECT_EQ(firstLine(lines)->GetX(), INT32_MAX);
         }},
        {"justified past 2^31 twips by a negative indent", u"a b " + longWord, kWrap, 3e9f,
         para(
             [](QvxParaFormat& pf) {
                 pf.SetAlignment(QvxParaFormat::kJustify);
                 pf.SetIndent(-32768);
             },
             format(kLargest)),
         [&](const QvxFormattedLines& lines, const QvxParagraphFormatter&) {
             // The last line is not stretched, so the long word has to go to a second line: its
             // 100,000 characters of 32,768 twips need 3,276,800,000, more than the 3e9 of the
             // rectangle and the indent's extra 655,360 together. That leaves "a b " alone on the
             // first.
             ASSERT_GE(lines.LineCount(), 2u);
             const QvxLayoutLine* line = firstLine(lines);
             EXPECT_EQ(line->GetLength(), 4);
             EXPECT_EQ(line->GetWidth(), INT32_MAX);
             EXPECT_EQ(line->GetGlyphs()[1].GetAdvance(), 65535) << "the stretched space holds at its largest";
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        m_doc->SetWideText(row.text.data(), ptrdiff_t(row.text.size()));
        // Called without a null check, unlike in the table test above, so each row here must
        // supply a setup; an empty std::function would throw.
        row.setup(*m_doc);
        QvxFormattedLines lines;
        // Used directly rather than through Layout, which keeps its formatter to itself and would
        // build a string of millions of advances for the longest rows.
        QvxParagraphFormatter formatter(Settings(row.options, row.width), &lines);
        formatter.FormatParagraph(*m_doc->ParagraphAt(0), 0, 0);
        ASSERT_GE(lines.LineCount(), 1u);
        row.check(lines, formatter);
    }
}
