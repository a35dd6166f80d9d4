#include "text/QvxTextView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/recording/RecordingTextViewListener.h"
#include "tests/text/TextViewFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxViewDocument.h"

namespace
{
// Adds a recording listener to the shared view fixture, so that tests can count the scroll notices
// the view sends.
class QvxTextViewTest : public TextViewFixture
{
protected:
    void SetUp() override
    {
        // Has to run first, because the next line already uses m_view, which belongs to the base
        // fixture.
        TextViewFixture::SetUp();
        m_view->SetListener(&m_listener);
    }
    // A view rectangle whose text rectangle is `width` x `height` at (left, top).
    static VRectF TextRect(float left, float top, float width, float height)
    {
        VRectF r;
        // Undoes the 40-twip margin on each side: a width of 1000 at left 0 gives a view from -40
        // to 1040.
        r.left = left - 40;
        r.top = top - 40;
        r.right = left + width + 40;
        r.bottom = top + height + 40;
        return r;
    }
    // Takes a snapshot of the line objects in order. The pointers are borrowed, not owned; tests
    // compare them by identity to tell a line that was kept from one that was made anew.
    std::vector<QvxLayoutLine*> Lines()
    {
        std::vector<QvxLayoutLine*> out;
        for (uint32_t i = 0; i < m_view->GetLineCount(); ++i)
            out.push_back(m_view->GetLines().PeekLine(i));
        return out;
    }

    // The view holds its address, and the counts start afresh for each test because gtest builds a
    // new fixture object every time.
    RecordingTextViewListener m_listener;
};

// Compares line objects and positions before and after an edit: the edited paragraph alone may be
// formatted, earlier lines stay put, and later ones are the same objects shifted down.
TEST_F(QvxTextViewTest, EditFormatsOnlyItsParagraphAndMovesLaterLines)
{
    std::u16string text;
    // Every paragraph has seven characters, such as "para Aa", which take 1400 of the 1500 twips
    // and so fit on one line until two more are added.
    for (int i = 0; i < 100; ++i)
        text += u"para " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) +
                u"\n";
    m_view->SetWordWrap(true);
    m_view->SetViewRect(TextRect(0, 0, 1500, 4000), false);
    m_view->SetWideText(text.c_str(), ptrdiff_t(text.size()));
    m_view->Format();
    EXPECT_EQ(m_view->GetParagraphsFormatted(), m_view->GetDocument()->ParagraphCount());
    std::vector<QvxLayoutLine*> before = Lines();
    std::vector<int32_t> ys;
    for (QvxLayoutLine* line : before)
        ys.push_back(line->GetY());
    ASSERT_EQ(before.size(), 101u) << "one line per paragraph and the empty last line";

    // One paragraph from the middle and the last one with text, after which only the empty line is
    // left to move.
    for (uint32_t k : {50u, 99u})
    {
        // Two more characters make paragraph k wrap into two lines ("paxxra " and "Xy").
        const uint32_t position = m_view->GetDocument()->ParagraphAt(k)->Start() + 2;
        m_view->GetDocument()->InsertTextDefault(u"xx", position, 2, false);
        m_view->Format();
        EXPECT_EQ(m_view->GetParagraphsFormatted(), 1u) << k;
        std::vector<QvxLayoutLine*> after = Lines();
        ASSERT_EQ(after.size(), before.size() + 1) << k;
        for (uint32_t i = 0; i < k; ++i)
        {
            EXPECT_EQ(after[i], before[i]) << "line " << i << " must be kept";
            EXPECT_EQ(after[i]->GetY(), ys[i]);
        }
        // The first half of the wrapped paragraph, "paxxra ", counts its trailing space: seven
        // characters.
        EXPECT_EQ(after[k]->GetLength(), 7);
        EXPECT_EQ(after[k + 1]->GetY(), ys[k] + 400);
        for (uint32_t i = k + 1; i < before.size(); ++i)
        {
            // Old line i is now at i + 1, since the wrap put one more line before it. Its text
            // position must also follow the two inserted characters, which the paragraph start
            // already reflects.
            EXPECT_EQ(after[i + 1], before[i]) << "line " << i << " must be kept";
            EXPECT_EQ(after[i + 1]->GetY(), ys[i] + 400) << "later lines move by the height change";
            EXPECT_EQ(after[i + 1]->GetTextPos(), m_view->GetDocument()->ParagraphAt(i)->Start());
        }
        // Undo for the next round.
        m_view->GetDocument()->RemoveText(position, 2);
        m_view->Format();
        // The snapshot is taken again, because the edited paragraph may have new line objects
        // after the removal and the next round compares against these.
        before = Lines();
        ys.clear();
        for (QvxLayoutLine* line : before)
            ys.push_back(line->GetY());
    }

    // Moving the view rectangle keeps the layout.
    const uint16_t count = m_view->GetLayoutCount();
    // The size is the same and only the origin moves. The layout count still goes up by one, yet
    // no dirty flag is set and the line objects are the same. The flags are read before Lines(),
    // which could itself bring the layout up to date.
    m_view->SetViewRect(TextRect(500, 700, 1500, 4000), true);
    EXPECT_EQ(m_view->GetDirtyFlags() & (QvxTextView::kTextChanged | QvxTextView::kLayoutChanged), 0);
    EXPECT_EQ(m_view->GetLayoutCount(), count + 1);
    EXPECT_EQ(Lines(), before);
}

TEST_F(QvxTextViewTest, TextWidthOfAnUnchangedAlignedParagraphDoesNotDependOnWhichParagraphWasEdited)
{
    // Right, centre and justified lines are placed from the text width, so their lines do
    // not carry the pen extent that counts toward the text width; an edit elsewhere must
    // still report what a fresh layout of the same text reports.
    const QvxParaFormat::Alignment alignments[] = {QvxParaFormat::kRight, QvxParaFormat::kCenter,
                                                   QvxParaFormat::kJustify};
    for (QvxParaFormat::Alignment alignment : alignments)
    {
        QvxParaFormat aligned;
        aligned.SetAlignment(alignment);
        aligned.SetRightMargin(10);
        aligned.SetLeftMargin(5);
        m_view->SetWordWrap(true);
        m_view->SetViewRect(TextRect(0, 0, 4000, 4000), false);
        m_view->SetWideText(u"ab   \nc", 7);
        m_view->SetParaFormat(aligned, 0, 1);
        m_view->Format();
        const float fresh = m_view->GetTextWidth();
        // Guards the comparisons below, which would also hold if every width came out as zero.
        EXPECT_GT(fresh, 0.0f);

        // Position 7 is the end of "ab   \nc", so the aligned first paragraph is left unchanged.
        m_view->GetDocument()->InsertTextDefault(u"d", 7, 1, false);
        m_view->Format();
        EXPECT_EQ(m_view->GetTextWidth(), fresh) << int(alignment) << ": an edit of the last paragraph only";

        QvxTextView* other = NewView();
        other->SetWordWrap(true);
        other->SetViewRect(TextRect(0, 0, 4000, 4000), false);
        other->SetWideText(u"ab   \ncd", 8);
        other->SetParaFormat(aligned, 0, 1);
        // No Format call is needed here: asking for the width lays out the new view.
        EXPECT_EQ(other->GetTextWidth(), fresh) << int(alignment) << ": the same text laid out afresh";
        other->Release();
    }
}

// The 800 twips of text plus two margins of 40 give 880. Anchored left, the view runs from 1000 to
// 1880; right, from 3000 - 880 = 2120; centred, 440 to either side of 2000.
TEST_F(QvxTextViewTest, AutoSizeKeepsTheAnchoredEdge)
{
    struct Case
    {
        uint8_t anchor;
        float left, right;
    };
    // The text "abcd" is 800 twips wide: the view becomes 880 wide around its anchor.
    const Case cases[] = {{QvxTextView::kAnchorLeft, 1000, 1880},
                          {QvxTextView::kAnchorRight, 2120, 3000},
                          {QvxTextView::kAnchorCenter, 1560, 2440}};
    for (const Case& c : cases)
    {
        VRectF rect;
        rect.left = 1000;
        rect.right = 3000;
        rect.top = 0;
        rect.bottom = 1000;
        // Set again for each case, because auto size has replaced the rectangle in the case
        // before.
        m_view->SetViewRect(rect, false);
        m_view->SetAutoSize(true);
        m_view->SetSizingModes(c.anchor);
        m_view->SetWideText(u"abcd", 4);
        const VRectF& got = m_view->GetViewRect();
        EXPECT_EQ(got.left, c.left) << int(c.anchor);
        EXPECT_EQ(got.right, c.right) << int(c.anchor);
        EXPECT_EQ(m_view->GetTextWidth(), 800.0f);
    }
}

TEST_F(QvxTextViewTest, TextFitShrinksFitsAndKeepsLinesAt120Twips)
{
    struct Case
    {
        const char* what;
        uint8_t fit;
        const char16_t* text;
        float width, height;
        float textWidth, textHeight, lineHeight;
    };
    // Worked from a 400-twip line: "abcdefghij" is 2000 wide, so a width of 1000 halves it, while
    // "ab" at 400 by 400 grows 2.5 times to fill 1000. In the last case a width of 200 would need
    // 40-twip lines; shrinking stops at 120, a scale of 0.3, and the text stays 600 wide, beyond
    // its rectangle.
    const Case cases[] = {
        {"shrink leaves fitting text alone", QvxTextView::kFitShrink, u"ab", 1000, 1000, 400, 400, 400},
        {"shrink halves text twice too wide", QvxTextView::kFitShrink, u"abcdefghij", 1000, 1000, 1000, 200, 200},
        {"fit enlarges short text", QvxTextView::kFitFill, u"ab", 1000, 1000, 1000, 1000, 1000},
        {"shrink stops at 120-twip lines", QvxTextView::kFitShrink, u"abcdefghij", 200, 1000, 600, 120, 120},
    };
    for (const Case& c : cases)
    {
        m_view->SetViewRect(TextRect(0, 0, c.width, c.height), false);
        // The sizing modes share one byte: the fit is shifted by four bits, the vertical alignment
        // by two, and the anchor is passed unshifted.
        m_view->SetSizingModes(uint8_t(c.fit << 4));
        m_view->SetMultiline(true);
        m_view->SetWideText(c.text, -1);
        EXPECT_EQ(m_view->GetTextWidth(), c.textWidth) << c.what;
        EXPECT_EQ(m_view->GetTextHeight(), c.textHeight) << c.what;
        EXPECT_EQ(m_view->GetLines().PeekLine(0)->GetHeight(), int32_t(c.lineHeight)) << c.what;
    }
}

TEST_F(QvxTextViewTest, VerticalAlignmentMovesTheTextRectangle)
{
    struct Case
    {
        uint8_t alignment;
        float top;
    };
    // 400 twips of text in a 1000-twip text rectangle starting at 40.
    const Case cases[] = {{QvxTextView::kAlignTop, 40}, {1, 40}, {QvxTextView::kAlignBottom, 640},
                          {QvxTextView::kAlignCenter, 340}};
    // The free height is 1000 - 400 = 600 twips: bottom adds all of it to the top, 40 + 600, and
    // centre half, 40 + 300. Value 1 acts like top. The bottom edge stays at 1040 throughout.
    for (const Case& c : cases)
    {
        m_view->SetViewRect(TextRect(40, 40, 1000, 1000), false);
        m_view->SetSizingModes(uint8_t(c.alignment << 2));
        m_view->SetWideText(u"ab", 2);
        m_view->Format();
        EXPECT_EQ(m_view->GetTextRect().top, c.top) << int(c.alignment);
        EXPECT_EQ(m_view->GetTextRect().bottom, 1040.0f);
    }
}

TEST_F(QvxTextViewTest, MaximumScrollSkipsEmptyLastLineAndClampsWithOneNotice)
{
    std::u16string text;
    for (int i = 0; i < 10; ++i)
        text += u"x\n";
    m_view->SetViewRect(TextRect(0, 0, 1000, 1200), false);
    m_view->SetWideText(text.c_str(), ptrdiff_t(text.size()));
    // Ten lines and the empty line after the last paragraph end; three fit.
    EXPECT_EQ(m_view->GetLineCount(), 11u);
    // Scroll positions are line indexes from zero. The empty last line is left out, so the maximum
    // is 10 - 3 = 7.
    EXPECT_EQ(m_view->GetMaxScroll(), 7u);
    EXPECT_TRUE(m_view->SetScroll(20));
    EXPECT_EQ(m_view->GetScroll(), 7u);
    EXPECT_EQ(m_listener.scrollCount, 1);

    // Removes everything from position 10 on, which leaves five "x\n" paragraphs and a maximum of
    // 5 - 3 = 2. The old scroll of 7 is clamped when the layout is next brought up to date.
    m_view->GetDocument()->RemoveText(10, -1);
    EXPECT_EQ(m_view->GetMaxScroll(), 2u);
    EXPECT_EQ(m_view->GetScroll(), 2u);
    EXPECT_EQ(m_listener.scrollCount, 2) << "one notice for the clamp";
    // Setting the current position returns false and sends no notice.
    EXPECT_FALSE(m_view->SetScroll(2));
    EXPECT_EQ(m_listener.scrollCount, 2);
}

// Runs the same steps with a log and with a null one; layout must work in both, and repeated font
// problems must leave a single entry.
TEST_F(QvxTextViewTest, FontProblemsAreWrittenOncePerViewAndNeverWithoutLog)
{
    for (bool withLog : {true, false})
    {
        CapturingLog* log = new CapturingLog;
        QvxTextView* view = new QvxTextView(m_pool, m_resolver, withLog ? log : nullptr);
        // The view keeps a pointer to this local, and is released before it goes out of scope.
        RecordingTextViewListener listener;
        listener.fieldName = "_level0.name";
        view->SetListener(&listener);
        QvxCharFormat missing(VMemory::GlobalHeap);
        missing.InitDefaults();
        missing.SetFontName("Absent");
        missing.SetFontSizeTwips(400);
        view->GetDocument()->SetDefaultCharFormat(missing);
        view->SetViewRect(TextRect(0, 0, 4000, 4000), false);
        // Two paragraphs in a missing font, and a character the fixed font lacks.
        view->SetWideText(u"ab\ncd", 5);
        view->Format();
        QvxCharFormat fixed(VMemory::GlobalHeap);
        fixed.SetFontName("Fixed");
        view->GetDocument()->SetCharFormat(fixed, 0, 1);
        view->GetDocument()->InsertTextDefault(u"\u4E01", 0, 1, false);
        // Forces all paragraphs through layout again, so the second Format meets the missing font
        // once more as well as the missing character.
        view->MarkChanged(QvxTextView::kChangeAllParagraphs);
        view->Format();
        EXPECT_EQ(view->GetLineCount(), 2u) << "the text is laid out all the same";
        if (withLog)
        {
            ASSERT_EQ(log->entries.size(), 1u);
            // A result of 0 from rfind with start 0 means that the entry begins with this text;
            // what follows the heading is left open.
            EXPECT_EQ(log->entries[0].text.rfind("Missing font \"Absent\" in \"_level0.name\". Search log:\n", 0), 0u)
                << log->entries[0].text;
            EXPECT_NE(view->GetDrawingFlags() & 0x10, 0);
        }
        else
        {
            EXPECT_EQ(log->entries.size(), 0u);
        }
        view->Release();
        log->Release();
    }
}

// The steps build on each other, so their order cannot change: the append continues the text set
// by the HTML step, and the replace swaps "b\nc", positions 1 up to but not including 4, for "X",
// which joins two paragraphs.
TEST_F(QvxTextViewTest, DocumentChangesThroughTheViewAreLaidOutOnTheNextQuery)
{
    m_view->SetViewRect(TextRect(0, 0, 4000, 4000), false);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* text;
        uint32_t lines;
        float width;
    };
    // Declared before the steps because a lambda captures it by reference.
    QvxParaFormat right;
    right.SetAlignment(QvxParaFormat::kRight);
    const Step steps[] = {
        {"html without multiline keeps one paragraph",
         [&] { m_view->SetHtml("<P>ab</P><P>cd</P>", -1, false); }, "abcd", 1, 800},
        {"html when multiline", [&] {
             m_view->SetMultiline(true);
             m_view->SetHtml("<P>ab</P><P>cde</P>", -1, false);
         }, "ab\ncde\n", 3, 600},
        {"append", [&] { m_view->AppendText("fg", 2); }, "ab\ncde\nfg", 3, 600},
        {"replace", [&] { m_view->ReplaceText(u"X", 1, 4, 1); }, "aXde\nfg", 2, 800},
        {"right alignment", [&] { m_view->SetParaFormat(right, 0, -1); }, "aXde\nfg", 2, 800},
    };
    for (const Step& step : steps)
    {
        step.change();
        // Read before the line count and width below, since those queries carry out the pending
        // layout.
        EXPECT_NE(m_view->GetDirtyFlags() & (QvxTextView::kTextChanged | QvxTextView::kLayoutChanged), 0) << step.what;
        EXPECT_EQ(std::string(m_view->GetDocument()->GetText().ToCStr()), step.text) << step.what;
        EXPECT_EQ(m_view->GetLineCount(), step.lines) << step.what;
        EXPECT_EQ(m_view->GetTextWidth(), step.width) << step.what;
    }
    // Right alignment ends the 800-twip line at the rectangle's right edge, so it starts at 3200.
    EXPECT_EQ(m_view->GetLines().PeekLine(0)->GetX(), 4000 - 800);
}

TEST_F(QvxTextViewTest, HorizontalScrollClampsToTextBeyondTheRectangleAndLineToBottomShowsIt)
{
    m_view->SetViewRect(TextRect(0, 0, 1000, 1200), false);
    m_view->SetWideText(u"abcdefghij\nx\nx\nx\nx\nx", -1);
    // Ten characters are 2000 twips in a 1000-twip rectangle.
    EXPECT_EQ(m_view->GetMaxHScroll(), 1000u);
    EXPECT_TRUE(m_view->SetHScroll(5000));
    EXPECT_EQ(m_view->GetHScroll(), 1000u);
    EXPECT_EQ(m_listener.hScrollCount, 1);
    EXPECT_FALSE(m_view->SetHScroll(1000));
    EXPECT_EQ(m_listener.hScrollCount, 1);
    // Word wrap leaves nothing to scroll: the next layout clamps with one notice.
    m_view->SetWordWrap(true);
    // This query runs the layout that word wrap made necessary, and the clamp happens there, so
    // the scroll and notice count are checked after it.
    EXPECT_EQ(m_view->GetMaxHScroll(), 0u);
    EXPECT_EQ(m_view->GetHScroll(), 0u);
    EXPECT_EQ(m_listener.hScrollCount, 2);

    // Lines: "abcde", "fghij", then five "x": line 6 is the last, three lines fit.
    ASSERT_EQ(m_view->GetLineCount(), 7u);
    m_view->ScrollLineToBottom(6);
    EXPECT_EQ(m_view->GetScroll(), 4u);
    m_view->ScrollLineToBottom(2);
    EXPECT_EQ(m_view->GetScroll(), 0u);
    EXPECT_EQ(m_view->GetBottomScroll(), 2u);
}
} // namespace
