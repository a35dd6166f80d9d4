/*
 * Checks the answers a text view gives about positions, lines, boxes and links, and the edits and
 * highlights that change them. Each test sets a short text on the fixture's view and compares
 * results against a table worked out from fixed character sizes. Queries bring the layout up to
 * date themselves, while tests that look at the lines or dirty flags directly call Format() first.
 * Edits go through EditCommand(), which reports a character count, and are checked by that count
 * together with the text left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/text/VString.h"
#include "tests/text/TextViewFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxTextImage.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"

namespace
{
// Fixed-advance characters: 200 twips wide, lines 400 twips high; the text rectangle
// starts 40 twips inside the view rectangle at (0, 0).
class QvxTextViewQueryTest : public TextViewFixture
{
protected:
    // Views 4080 x 4080 twips.
    QvxTextView* NewView() override
    {
        // The width of 4080 less 40 on each side holds 20 characters, so no text in these tests
        // wraps and a new line comes only from a paragraph end.
        QvxTextView* view = TextViewFixture::NewView();
        VRectF rect;
        rect.right = 4080;
        rect.bottom = 4080;
        view->SetViewRect(rect, false);
        return view;
    }
    std::string Text() { return m_view->GetDocument()->GetText().ToCStr(); }
};

// The rectangle is taken by reference, so in a call like Box(query(&r), r) it is read after the
// query has filled it, whatever the order in which the arguments are evaluated. A failed query
// gives "none" without a look at the rectangle.
std::string Box(bool ok, const VRectF& r)
{
    if (!ok)
        return "none";
    return std::to_string(int(r.left)) + " " + std::to_string(int(r.top)) + " " + std::to_string(int(r.right)) + " " +
           std::to_string(int(r.bottom));
}

TEST_F(QvxTextViewQueryTest, PositionAndLineQueriesAnswerFromTheLines)
{
    // Line 0 "ab cd\n" (x 0, 1000 wide, y 0), line 1 "ef" (y 400).
    m_view->SetWideText(u"ab cd\nef", 8);
    QvxTextView* v = m_view;
    struct Row
    {
        const char* what;
        std::function<std::string()> query;
        std::string expected;
    };
    auto n = [](int64_t value) { return std::to_string(value); };
    // These three are shared by the queries below, which hold them by reference, so they must live
    // as long as the table.
    VRectF r;
    bool ends = false;
    int32_t length = 0;
    const std::vector<Row> rows = {
        {"char at point inside b", [&] { return n(v->GetCharIndexAtPoint(40 + 250, 40 + 100)); }, "1"},
        {"char at point in line 1", [&] { return n(v->GetCharIndexAtPoint(40 + 210, 40 + 500)); }, "7"},
        {"char right of the line's end", [&] { return n(v->GetCharIndexAtPoint(40 + 1050, 40 + 100)); }, "-1"},
        {"char left of the line's x", [&] { return n(v->GetCharIndexAtPoint(40 - 10, 40 + 100)); }, "-1"},
        {"caret below the last line", [&] { return n(v->GetCaretIndexAtPoint(40 + 150, 40 + 5000)); }, "7"},
        {"caret above the first line", [&] { return n(v->GetCaretIndexAtPoint(40 + 90, -500)); }, "0"},
        {"caret right half of a", [&] { return n(v->GetCaretIndexAtX(0, 150)); }, "1"},
        {"caret left half of a", [&] { return n(v->GetCaretIndexAtX(0, 90)); }, "0"},
        {"caret on the paragraph end", [&] { return n(v->GetCaretIndexAtX(0, 1020)); }, "5"},
        {"caret on a bad line", [&] { return n(v->GetCaretIndexAtX(5, 0)); }, "-1"},
        {"line at y", [&] { return n(v->GetLineAtY(450)); }, "1"},
        {"line of position 7", [&] { return n(v->GetLineOfPosition(7)); }, "1"},
        {"line of position 3", [&] { return n(v->GetLineOfPosition(3)); }, "0"},
        {"line offset", [&] { return n(v->GetLineOffset(1)); }, "6"},
        {"line offset of a bad line", [&] { return n(v->GetLineOffset(9)); }, "-1"},
        {"line 0 length ends its paragraph",
         [&] {
             // The length is stored first because the call also writes the flag, which may only be
             // read afterwards.
             std::string len = n(v->GetLineLength(0, &ends));
             return len + (ends ? " ends" : "");
         }, "6 ends"},
        {"line 1 length", [&] {
             // The flag is still true from the row before, so the plain "2" shows that the call
             // writes false as well and does not just leave the flag alone.
             std::string len = n(v->GetLineLength(1, &ends));
             return len + (ends ? " ends" : "");
         }, "2"},
        {"bad line length", [&] {
             std::string len = n(v->GetLineLength(7, &ends));
             return len + (ends ? " ends" : "");
         }, "-1"},
        {"line text",
         [&] {
             // The string is built from pointer and length, so nothing here depends on a
             // terminator behind the line. Narrowing to char is enough for the plain letters used.
             const char16_t* t = v->GetLineText(1, &length);
             return t ? std::string(t, t + length) : std::string("null");
         },
         "ef"},
        {"boundaries of b", [&] { return Box(v->GetCharBoundaries(1, &r), r); }, "240 40 440 440"},
        {"boundaries of f", [&] { return Box(v->GetCharBoundaries(7, &r), r); }, "240 440 440 840"},
        {"no boundaries for a paragraph end", [&] { return Box(v->GetCharBoundaries(5, &r), r); }, "none"},
        {"no boundaries at the length", [&] { return Box(v->GetCharBoundaries(8, &r), r); }, "none"},
        {"paragraph start", [&] { return n(v->GetParagraphStart(7)); }, "6"},
        // The fixed typeface's glyphs span the advance, from the ascent to the descent.
        {"exact box of f", [&] { return Box(v->GetExactCharBoundaries(7, &r), r); }, "240 440 440 840"},
        {"exact box of a paragraph end: a third of its empty space glyph",
         [&] { return Box(v->GetExactCharBoundaries(5, &r), r); }, "1040 40 1040 440"},
        {"no exact box at the length", [&] { return Box(v->GetExactCharBoundaries(8, &r), r); }, "none"},
        {"bottom scroll", [&] { return n(v->GetBottomScroll()); }, "1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.query(), row.expected) << row.what;
    QvxLineMetrics m;
    ASSERT_TRUE(v->GetLineMetrics(0, &m));
    // Five characters of 200 twips; the paragraph end counts in the line's length of 6 but not in
    // its width. Ascent and descent add up to the height, 300 + 100.
    EXPECT_EQ(m.width, 1000);
    EXPECT_EQ(m.height, 400);
    EXPECT_EQ(m.ascent, 300);
    EXPECT_EQ(m.descent, 100);
    EXPECT_FALSE(v->GetLineMetrics(9, &m));
    // A missing output is answered with false, even for a line that exists.
    EXPECT_FALSE(v->GetLineMetrics(0, nullptr));
}

// A point left of a line puts the caret before the line's first character, not past
// its last (a selection dragged there would otherwise run to the end of the line).
TEST_F(QvxTextViewQueryTest, CaretLeftOfALineGoesToTheLinesStartNotItsEnd)
{
    // The second character spans 200 to 400, so 250 puts the caret before it and 350 behind it. To
    // the right of a line the caret stops before a paragraph end, at 5 in "ab cd\nef", but behind
    // the last character of the text, at 8. Above or below the text the nearest line is used and x
    // still counts.
    struct Row
    {
        const char16_t* text;
        const char* what;
        float x, y; // view coordinates; the text starts at (40, 40)
        int32_t caret;
    } rows[] = {
        {u"abc", "left of the line", 10, 140, 0},
        {u"abc", "left half of b", 40 + 250, 140, 1},
        {u"abc", "right half of b", 40 + 350, 140, 2},
        {u"abc", "right of the line", 40 + 2000, 140, 3},
        {u"abc", "above, inside b", 40 + 250, -500, 1},
        {u"abc", "below, inside b", 40 + 250, 5000, 1},
        {u"abc", "above and left", 10, -500, 0},
        // Line 0 "ab cd\n" (positions 0 to 5), line 1 "ef" (from 6).
        {u"ab cd\nef", "left of line 0", 10, 140, 0},
        {u"ab cd\nef", "left of line 1", 10, 540, 6},
        {u"ab cd\nef", "inside line 1", 40 + 250, 540, 7},
        {u"ab cd\nef", "right of line 0 stops before its paragraph end", 40 + 3000, 140, 5},
        {u"ab cd\nef", "right of line 1", 40 + 2000, 540, 8},
        {u"ab cd\nef", "above, inside b", 40 + 250, -500, 1},
        {u"ab cd\nef", "below, inside f", 40 + 250, 5000, 7},
        {u"ab cd\nef", "below and left", 10, 5000, 6},
    };
    for (const Row& row : rows)
    {
        const std::u16string text(row.text);
        m_view->SetWideText(text.c_str(), uint32_t(text.size()));
        EXPECT_EQ(m_view->GetCaretIndexAtPoint(row.x, row.y), row.caret) << row.what;
    }
    // The line-relative query: left of the line's own x.
    EXPECT_EQ(m_view->GetCaretIndexAtX(1, -5), 6);
}

TEST_F(QvxTextViewQueryTest, EditCommandsRespectTheLimitAndNeverPassNegativeCounts)
{
    // The rows keep a plain pointer to this view's document, so the view is released only after
    // the loop that uses them.
    QvxTextView* other = NewView();
    other->SetWideText(u"XYZ", 3);
    const QvxTextDocument* xyz = other->GetDocument();
    struct Row
    {
        const char* what;
        const char16_t* initial;
        // The most characters the text may hold; 0 means no limit.
        uint32_t limit;
        uint32_t kind;
        QvxEditCommandData data;
        // The number of characters put in, or taken out by a pure removal. A replacement reports
        // only what went in, so it can return 0 and still have removed something, as the last row
        // does.
        uint32_t returned;
        const char* text;
    };
    // Fills every field, so that a row passes 0 or null for whatever its command has no use for. A
    // count of -1 takes the text up to its terminator.
    auto d = [](uint32_t start, uint32_t end, char16_t c, const char16_t* text, ptrdiff_t count,
                const QvxTextDocument* doc) {
        QvxEditCommandData data;
        data.start = start;
        data.end = end;
        data.character = c;
        data.text = text;
        data.count = count;
        data.document = doc;
        return data;
    };
    // The room left is the limit less what stays after the removal. Replacing 1 to 3 of "abcd"
    // under a limit of 5 keeps two characters and leaves room for three, so "wxyz" goes in as
    // "wxy". With seven characters under a limit of 5 the room is 0 and must not wrap round to a
    // huge unsigned number; after removing one, six are still too many.
    const Row rows[] = {
        {"insert a character", u"abcd", 0, 0, d(1, 0, u'x', nullptr, 0, nullptr), 1, "axbcd"},
        {"insert a character over the limit", u"abcd", 4, 0, d(1, 0, u'x', nullptr, 0, nullptr), 0, "abcd"},
        {"insert text cut to the limit", u"abcd", 5, 1, d(4, 0, 0, u"xyz", 3, nullptr), 1, "abcdx"},
        {"insert text without a limit", u"abcd", 0, 1, d(0, 0, 0, u"xyz", -1, nullptr), 3, "xyzabcd"},
        {"insert a document cut to the limit", u"abcd", 6, 2, d(2, 0, 0, nullptr, 0, xyz), 2, "abXYcd"},
        {"remove a character", u"abcd", 0, 3, d(1, 0, 0, nullptr, 0, nullptr), 1, "acd"},
        {"remove a range given backwards", u"abcd", 0, 4, d(3, 1, 0, nullptr, 0, nullptr), 2, "ad"},
        {"replace a range by a character", u"abcd", 4, 5, d(3, 1, u'x', nullptr, 0, nullptr), 1, "axd"},
        {"replace an empty range over the limit", u"abcd", 4, 5, d(1, 1, u'x', nullptr, 0, nullptr), 0, "abcd"},
        {"replace by text cut to the limit", u"abcd", 5, 6, d(1, 3, 0, u"wxyz", 4, nullptr), 3, "awxyd"},
        {"replace by a document cut to the limit", u"abcd", 2, 7, d(0, 4, 0, nullptr, 0, xyz), 2, "XY"},
        {"backspace", u"abcd", 0, 8, d(2, 0, 0, nullptr, 0, nullptr), 1, "acd"},
        {"backspace at 0", u"abcd", 0, 8, d(0, 0, 0, nullptr, 0, nullptr), 0, "abcd"},
        // Text set by script may be longer than the limit: nothing more goes in.
        {"insert into text past the limit", u"abcdefg", 5, 1, d(0, 0, 0, u"x", 1, nullptr), 0, "abcdefg"},
        {"character into text past the limit", u"abcdefg", 5, 0, d(0, 0, u'x', nullptr, 0, nullptr), 0,
         "abcdefg"},
        {"replace in text past the limit", u"abcdefg", 5, 6, d(0, 1, 0, u"xy", 2, nullptr), 0, "bcdefg"},
    };
    for (const Row& row : rows)
    {
        // The limit is lifted before the starting text is set and put on after it, so that the
        // limit of the row before has no influence on that text.
        m_view->SetMaxChars(0);
        m_view->SetWideText(row.initial, -1);
        m_view->SetMaxChars(row.limit);
        EXPECT_EQ(m_view->EditCommand(row.kind, row.data), row.returned) << row.what;
        EXPECT_EQ(Text(), row.text) << row.what;
    }
    other->Release();

    // A backwards or empty range removes nothing and still marks the view.
    struct Range
    {
        uint32_t start, end;
        const char* text;
    };
    // Unlike the edit command above, which takes 3 to 1 as 1 to 3, RemoveRange does not swap its
    // ends: 5 to 3 removes nothing. The end is not included, so 3 to 5 takes "de".
    const Range ranges[] = {{5, 3, "abcdefg"}, {3, 3, "abcdefg"}, {3, 5, "abcfg"}};
    for (const Range& range : ranges)
    {
        m_view->SetWideText(u"abcdefg", 7);
        // The layout clears the text flag and the ASSERT makes sure of it, so the flag seen after
        // the removal was set by the removal.
        m_view->Format();
        ASSERT_EQ(m_view->GetDirtyFlags() & QvxTextView::kTextChanged, 0);
        m_view->RemoveRange(range.start, range.end);
        EXPECT_EQ(Text(), range.text) << range.start << "," << range.end;
        EXPECT_NE(m_view->GetDirtyFlags() & QvxTextView::kTextChanged, 0) << range.start << "," << range.end;
    }
}

TEST_F(QvxTextViewQueryTest, BackspaceTakesBulletThenIndentBeforeJoiningParagraphs)
{
    m_view->SetWideText(u"ab\ncd", 5);
    QvxParaFormat bullet;
    bullet.SetBullet(true);
    bullet.SetIndent(5);
    // The range is empty but lies at the start of the second paragraph, and that paragraph takes
    // the format.
    m_view->GetDocument()->SetParaFormat(bullet, 3, 3);
    QvxEditCommandData data;
    data.start = 3;
    // The first backspace takes only the bullet. It removes no character, hence the 0, and the
    // indent of 5 stays.
    EXPECT_EQ(m_view->EditCommand(8, data), 0u);
    const QvxParaFormat* pf = m_view->GetDocument()->ParagraphAt(1)->GetParaFormat();
    EXPECT_FALSE(pf->IsBullet());
    // The bullet is switched off explicitly and not merely dropped: the format still counts it as
    // set.
    EXPECT_TRUE(pf->Has(QvxParaFormat::kHasBullet));
    EXPECT_EQ(pf->GetIndent(), 5);
    EXPECT_EQ(m_view->EditCommand(8, data), 0u);
    // The format is fetched again instead of reading it through the earlier pointer, because the
    // change may have given the paragraph another format object.
    EXPECT_EQ(m_view->GetDocument()->ParagraphAt(1)->GetParaFormat()->GetIndent(), 0);
    EXPECT_EQ(Text(), "ab\ncd");
    // Both paragraphs are laid out before they are joined, so that there are old lines which the
    // join has to get rid of.
    m_view->Format();
    ASSERT_EQ(m_view->GetLineCount(), 2u);
    // With bullet and indent gone, the third backspace takes the paragraph end and reports one
    // character.
    EXPECT_EQ(m_view->EditCommand(8, data), 1u);
    EXPECT_EQ(Text(), "abcd");
    // The joined paragraph's old lines are gone after the next layout.
    EXPECT_EQ(m_view->GetLineCount(), 1u);
    // The output for the paragraph end may be null when only the length is wanted.
    EXPECT_EQ(m_view->GetLineLength(0, nullptr), 4);
}

// Builds an entry from a terminated pattern. Anything past kMaxPattern characters is cut off
// silently, and the length says how many were copied.
QvxImageSubstitution Substitution(const char16_t* pattern, QvxTextImage* image)
{
    QvxImageSubstitution entry;
    uint8_t n = 0;
    while (pattern[n] && n < QvxImageSubstitution::kMaxPattern)
    {
        entry.pattern[n] = pattern[n];
        ++n;
    }
    entry.length = n;
    entry.image = image;
    return entry;
}

// Writes each glyph of the first line as its advance and the number of characters it stands for,
// followed by the line's length. The line is looked up before anything here asks for a layout, so
// callers run Format() first.
std::string Advances(QvxTextView* view)
{
    std::string out;
    const QvxLayoutLine* line = view->GetLines().PeekLine(0);
    if (view->GetLineCount() == 0 || !line)
        return "no line";
    for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
        out += (i ? " " : "") + std::to_string(line->GetGlyphs()[i].GetAdvance()) + "/" +
               std::to_string(line->GetGlyphs()[i].GetCharCount());
    return out + " len=" + std::to_string(line->GetLength());
}

TEST_F(QvxTextViewQueryTest, SubstitutionReplacesItsCharactersByTheImageOnly)
{
    QvxTextImage* smile = new QvxTextImage;
    smile->width = 400;
    smile->height = 300;
    QvxTextImage* other = new QvxTextImage;
    ASSERT_TRUE(m_view->AddImageSubstitution(Substitution(u":)", smile)));
    ASSERT_TRUE(m_view->AddImageSubstitution(Substitution(u":-", other)));
    EXPECT_FALSE(m_view->AddImageSubstitution(Substitution(u":)", other))) << "an equal pattern is refused";
    // The pattern only has to match at the start of the text; the x behind it does no harm.
    EXPECT_EQ(m_view->FindImageSubstitution(u":)x", 3)->image, smile);
    EXPECT_EQ(m_view->FindImageSubstitution(u":(x", 3), nullptr);
    EXPECT_EQ(m_view->FindImageSubstitution(u":", 1), nullptr) << "the text must hold the whole pattern";

    struct Row
    {
        const char16_t* text;
        // In "a:)b" the image takes 400 + 40 = 440 twips and stands for two characters, so the
        // counts 1 + 2 + 1 give the length 4. The closing glyph has an advance of 100 but stands
        // for no character.
        std::string advances;
    };
    // The image is its width plus 40 twips and covers both characters.
    const Row rows[] = {{u"a:)b", "200/1 440/2 200/1 100/0 len=4"},
                        {u"a:(b", "200/1 200/1 200/1 200/1 100/0 len=4"}};
    for (const Row& row : rows)
    {
        m_view->SetWideText(row.text, -1);
        m_view->Format();
        EXPECT_EQ(Advances(m_view), row.advances);
    }
    m_view->SetWideText(u"a:)b", 4);
    m_view->Format();
    // The reference points at a glyph of the current line, so it is read before the next layout.
    const QvxLayoutGlyph& image = m_view->GetLines().PeekLine(0)->GetGlyphs()[1];
    EXPECT_EQ(image.flags & (QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kImageRef),
              QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kImageRef);

    // Removing the image's entries stops the substitution.
    m_view->RemoveImageSubstitutions(smile);
    EXPECT_EQ(m_view->FindImageSubstitution(u":)", 2), nullptr);
    // The text is not set again, so the plain advances can come back only if removing the entries
    // made the view lay it out anew.
    m_view->Format();
    EXPECT_EQ(Advances(m_view), "200/1 200/1 200/1 200/1 100/0 len=4");
    smile->Release();
    other->Release();
}

TEST_F(QvxTextViewQueryTest, SelectionHighlightCoversLowToHighAndRebuildsOnlyOnChange)
{
    QvxHighlightList* highlights = m_view->GetHighlighter();
    QvxHighlightRange* range = m_view->GetSelectionHighlight();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->length, 0) << "the selection starts empty";
    EXPECT_EQ(m_view->GetSelectionHighlight(), range) << "one selection range";

    struct Step
    {
        int32_t start, end;
        int32_t rangeStart, rangeLength;
        bool rebuild;
    };
    // The steps build on each other. Going from 5, 2 to 2, 5 swaps the ends but covers the same
    // three characters, so nothing needs rebuilding. 4, 4 is empty and still a change, because the
    // old highlight has to disappear.
    const Step steps[] = {{5, 2, 2, 3, true}, {2, 5, 2, 3, false}, {4, 4, 4, 0, true}, {0, 7, 0, 7, true}};
    for (const Step& step : steps)
    {
        // Marked clean before each step, so that the state afterwards shows what this one
        // selection did.
        highlights->SetClean(true);
        m_view->SetSelection(step.start, step.end);
        range = m_view->GetSelectionHighlight();
        EXPECT_EQ(range->start, step.rangeStart) << step.start << "," << step.end;
        EXPECT_EQ(range->length, step.rangeLength) << step.start << "," << step.end;
        EXPECT_EQ(!highlights->IsClean(), step.rebuild) << step.start << "," << step.end;
        // Only the highlight is put in order; the selection keeps which end was given first.
        EXPECT_EQ(m_view->GetSelectionStart(), step.start) << "the ends are kept as given";
        EXPECT_EQ(m_view->GetSelectionEnd(), step.end);
    }
    highlights->SetClean(true);
    m_view->SetSelectionBackground(0xFF3366CC);
    m_view->SetSelectionTextColor(0xFFFFFFFF);
    range = m_view->GetSelectionHighlight();
    // Setting a colour also switches on the flag for it, without a separate call.
    EXPECT_EQ(range->flags & (QvxHighlightRange::kBackground | QvxHighlightRange::kTextColor),
              QvxHighlightRange::kBackground | QvxHighlightRange::kTextColor);
    EXPECT_EQ(range->backgroundColor, 0xFF3366CCu);
    EXPECT_EQ(range->textColor, 0xFFFFFFFFu);
    EXPECT_FALSE(highlights->IsClean());
}

TEST_F(QvxTextViewQueryTest, LinkUnderPointGivesItsStretchOfEqualUrl)
{
    // "ab cd ef": "b c" links to one URL, "d" to another.
    m_view->SetWideText(u"ab cd ef", 8);
    QvxCharFormat one(VMemory::GlobalHeap);
    one.SetUrl("http://a/");
    // The ends are not included, so the links cover 1 to 3 and 4 alone. They touch at 4, and only
    // the different URLs keep them apart.
    m_view->GetDocument()->SetCharFormat(one, 1, 4);
    QvxCharFormat two(VMemory::GlobalHeap);
    two.SetUrl("http://b/");
    m_view->GetDocument()->SetCharFormat(two, 4, 5);
    struct Row
    {
        float x;
        bool link;
        int32_t start, end;
    };
    // Every character is 200 twips wide, so 650 falls in character 3. The range returned is the
    // whole stretch, 1 to 4, not the single character hit.
    const Row rows[] = {
        {40 + 50, false, -1, -1},   // a
        {40 + 250, true, 1, 4},     // b
        {40 + 650, true, 1, 4},     // c
        {40 + 850, true, 4, 5},     // d
        {40 + 1250, false, -1, -1}, // f
        {40 + 5000, false, -1, -1}, // past the line
    };
    for (const Row& row : rows)
    {
        // Starts at -1 so that rows without a link can tell that no range was written.
        int32_t range[2] = {-1, -1};
        EXPECT_EQ(m_view->GetLinkAtPoint(row.x, 40 + 100, range), row.link) << row.x;
        EXPECT_EQ(range[0], row.start) << row.x;
        EXPECT_EQ(range[1], row.end) << row.x;
        // The range is optional: with null the answer has to be the same.
        EXPECT_EQ(m_view->GetLinkAtPoint(row.x, 40 + 100, nullptr), row.link) << row.x;
    }
}
} // namespace
