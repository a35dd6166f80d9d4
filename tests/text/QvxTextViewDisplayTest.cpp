/*
 * Follows a text view from its settings and text to its layout, highlights and glyph batch. The
 * fixture gives the view a listener and a fixed rectangle, and Draw() runs one display pass over
 * it. The dirty flags tell whether a layout is still due, and the batch build count tells whether
 * a draw made new glyphs or reused the old ones. Other tests leave drawing out and read lines,
 * text or default formats directly.
 */
#include "text/QvxTextView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fonts/glyphs/QvxGlyphKey.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxFilterDesc.h"
#include "tests/support/recording/RecordingTextViewListener.h"
#include "tests/text/LineDisplayRig.h"
#include "tests/text/TextViewFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxCompositionSpan.h"

namespace
{
// A composition as the editor would show it.
class FakeComposition : public QvxCompositionSpan
{
public:
    int32_t CompositionPosition() const override { return position; }
    int32_t CompositionLength() const override { return int32_t(text.size()); }
    // The pointer leads into the string member, so it holds only until the text is changed.
    const char16_t* CompositionText() const override { return text.c_str(); }

    int32_t position = 0;
    std::u16string text;
};

class TextViewDisplayTest : public TextViewFixture
{
protected:
    // The text rectangle lies 40 twips inside the view on each side, which leaves 4000 twips, or
    // 20 characters of 200 twips, per line. None of the texts here wraps.
    void SetUp() override
    {
        TextViewFixture::SetUp();
        m_view->SetListener(&m_listener);
        m_view->SetMultiline(true);
        m_view->SetViewRect(VRectF{0.0f, 0.0f, 4080.0f, 2080.0f}, true);
    }
    // The text objects go first because the view still holds what drawing made for it, such as its
    // glyph batch. The rig may only go after that, and the base fixture last.
    void TearDown() override
    {
        ReleaseTextObjects();
        m_rig.reset();
        TextViewFixture::TearDown();
    }
    void Draw()
    {
        // The rig is made at the first draw and then kept, so that a second draw can find the
        // glyphs of the first. Tests that never draw do without it.
        if (!m_rig)
            m_rig = std::make_unique<linedisplay::Rig>();
        QvxDisplayPass* pass = m_rig->NewPass();
        m_view->Display(pass, VMatrix2D(), VColorTransform());
        delete pass;
    }
    std::string Text() const { return m_view->GetDocument()->GetText().ToCStr(); }

    RecordingTextViewListener m_listener;
    std::unique_ptr<linedisplay::Rig> m_rig;
};

TEST_F(TextViewDisplayTest, GlyphParametersCarryAntiAliasingFauxStylesOutlineAndFilter)
{
    QvxFilterDesc shadow;
    shadow.kindFlags = 0;  // drop shadow
    shadow.color = 0xFF0000FFu;
    shadow.distance = 80;
    shadow.blurX = shadow.blurY = 4.0f;
    struct Row
    {
        const char* name;
        bool advanced;
        bool bold;
        bool italic;
        uint8_t outline;
        bool withShadow;
        uint8_t textFlags;
        uint8_t shadowFlagsLow;  // the anti-aliasing bits of the shadow layer
        uint8_t extra;
    };
    // The extra value is twice the low four bits of the outline: 5 gives 10, and 0x13 keeps 3 and
    // gives 6.
    const Row rows[] = {
        {"as created", false, false, false, 0, false, 0x80 | kQvxGlyphGridFit, kQvxGlyphGridFit, 0},
        {"advanced anti-aliasing", true, false, false, 0, false, 0x80 | kQvxGlyphGridFit | kQvxGlyphExactSize,
         kQvxGlyphGridFit | kQvxGlyphExactSize, 0},
        {"faux bold", false, true, false, 0, false, 0x80 | kQvxGlyphGridFit | kQvxGlyphFauxBold, kQvxGlyphGridFit, 0},
        {"faux italic", false, false, true, 0, false, 0x80 | kQvxGlyphGridFit | kQvxGlyphFauxItalic, kQvxGlyphGridFit,
         0},
        {"outline 5", false, false, false, 5, false, 0x80 | kQvxGlyphGridFit, kQvxGlyphGridFit, 10},
        {"outline past 4 bits keeps its low bits", false, false, false, 0x13, false, 0x80 | kQvxGlyphGridFit,
         kQvxGlyphGridFit, 6},
        {"drop shadow", false, false, false, 0, true, 0x80 | kQvxGlyphGridFit, kQvxGlyphGridFit, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Every row sets all five properties again, since the same view serves all rows and would
        // otherwise carry over the settings of the row before.
        m_view->SetAdvancedAntiAliasing(row.advanced);
        m_view->SetFauxBold(row.bold);
        m_view->SetFauxItalic(row.italic);
        m_view->SetOutline(row.outline);
        // A count of 0 takes the filter away again even though the pointer is valid; the shadow
        // colour then has to be 0.
        m_view->SetFilters(&shadow, row.withShadow ? 1 : 0);
        QvxGlyphParams params;
        m_view->MakeGlyphParams(&params);
        EXPECT_EQ(params.text.flags, row.textFlags);
        EXPECT_EQ(params.shadow.flags & 0x07, row.shadowFlagsLow);
        EXPECT_EQ(params.text.extra, row.extra);
        EXPECT_EQ(params.OutlineWidth(), uint32_t(row.outline & 0x0F));
        EXPECT_EQ(params.shadowColor != 0, row.withShadow);
    }
}

TEST_F(TextViewDisplayTest, DisplayLaysOutDrawsSelectionAndRebuildsOnlyWhenTheSelectionChanges)
{
    m_view->SetText("hello world", -1);
    m_view->SetSelection(0, 5);
    m_view->SetSelectionBackground(0xFF336699u);
    Draw();
    EXPECT_EQ(m_view->GetDirtyFlags() & (QvxTextView::kTextChanged | QvxTextView::kLayoutChanged), 0)
        << "the layout ran first";
    ASSERT_EQ(m_view->GetLines().LineCount(), 1u);
    QvxDrawingCanvas* background = m_view->GetHighlighter()->BackgroundCanvas();
    ASSERT_NE(background, nullptr);
    VRectF bounds;
    background->ComputeBound(&bounds);
    // Five characters of 200 twips from the text rectangle's corner (40, 40).
    EXPECT_FLOAT_EQ(bounds.left, 40.0f);
    EXPECT_FLOAT_EQ(bounds.right, 1040.0f);
    // The highlighter is clean once its change has been drawn, which is why the second draw can
    // keep the batch.
    EXPECT_TRUE(m_view->GetHighlighter()->IsClean());
    EXPECT_EQ(m_view->GetLines().GetBatchBuildCount(), 1u);

    Draw();
    EXPECT_EQ(m_view->GetLines().GetBatchBuildCount(), 1u) << "nothing changed";

    m_view->SetSelection(6, 11);
    Draw();
    EXPECT_EQ(m_view->GetLines().GetBatchBuildCount(), 2u);
    // The canvas is fetched again instead of using the earlier pointer, because the redraw may
    // have replaced it. The left edge is then 40 + 6 * 200 = 1240, the "w" of "world".
    m_view->GetHighlighter()->BackgroundCanvas()->ComputeBound(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, 40.0f + 6 * 200.0f);

    m_view->SetText("changed", -1);
    Draw();
    EXPECT_EQ(m_view->GetLines().GetBatchBuildCount(), 3u) << "new lines, new batch";
}

TEST_F(TextViewDisplayTest, CompositionIsLaidOutAtItsPositionAndMovesWhatFollows)
{
    m_view->SetText("abcdef\rgh", -1);
    FakeComposition composition;
    composition.position = 3;
    composition.text = u"XY";
    // The range marks the "e" at 4. Behind a composition of two characters at 3 it has to move to
    // 6, while its own start stays as given.
    QvxHighlightRange after;
    after.start = 4;
    after.length = 1;
    after.flags = QvxHighlightRange::kTextColor;
    m_view->GetHighlighter()->Add(after);
    // The view is handed the address of a local object, so the composition must be taken off again
    // before the test ends.
    m_view->SetComposition(&composition);
    m_view->Update();
    ASSERT_EQ(m_view->GetLines().LineCount(), 2u);
    QvxLayoutLine* first = m_view->GetLines().PeekLine(0);
    QvxLayoutLine* second = m_view->GetLines().PeekLine(1);
    // "abc", "XY", "def", the paragraph end.
    ASSERT_EQ(first->GetGlyphCount(), 9u);
    for (uint32_t i = 0; i < first->GetGlyphCount(); ++i)
        EXPECT_EQ((first->GetGlyphs()[i].flags & QvxLayoutGlyph::kComposition) != 0, i == 3 || i == 4) << i;
    EXPECT_EQ(first->GetLength(), 9);
    // Nine glyphs but eight advances, 1600 twips: the paragraph end adds nothing to the width.
    EXPECT_EQ(first->GetWidth(), 8 * 200);
    EXPECT_EQ(second->GetTextPos(), 7 + 2) << "the next paragraph lies behind the composition";
    // The range added above is found under id 1, as the first one in the list.
    EXPECT_EQ(m_view->GetHighlighter()->FindById(1)->adjustedStart, 6);

    // Gone again: the text is laid out as it is.
    m_view->SetComposition(nullptr);
    m_view->Update();
    EXPECT_EQ(m_view->GetLines().PeekLine(0)->GetGlyphCount(), 7u);
    EXPECT_EQ(m_view->GetLines().PeekLine(1)->GetTextPos(), 7);
    EXPECT_EQ(m_view->GetHighlighter()->FindById(1)->adjustedStart, 4);
}

TEST_F(TextViewDisplayTest, HtmlReplaceAndAppend)
{
    EXPECT_TRUE(m_view->SetWideHtml(u"<p>one <b>two</b></p>", -1, false));
    // A closed paragraph ends with a paragraph end of its own.
    EXPECT_EQ(Text(), "one two\n");
    EXPECT_TRUE(m_view->GetDirtyFlags() & QvxTextView::kLayoutChanged);
    // The update settles the flags left by the replacement, so that the flag checked after the
    // append comes from the append alone.
    m_view->Update();
    EXPECT_TRUE(m_view->AppendHtml("<p>three</p>", -1, false));
    EXPECT_EQ(Text(), "one two\nthree\n");
    EXPECT_TRUE(m_view->GetDirtyFlags() & QvxTextView::kTextChanged);
    // Nothing was laid out since the append; asking for the line count brings the lines up to
    // date.
    EXPECT_EQ(m_view->GetLineCount(), 3u) << "two paragraphs and the empty last one";
    EXPECT_TRUE(m_view->SetWideHtml(u"<p>four</p>", -1, false));
    EXPECT_EQ(Text(), "four\n") << "replaced";
}

TEST_F(TextViewDisplayTest, DefaultFormatsFollowTheCharacterBeforeThePosition)
{
    m_view->SetText("aaabbb\rccc", -1);
    QvxCharFormat red(VMemory::GlobalHeap);
    red.SetColor(0xFFFF0000u);
    // The ends are not included, so red covers the three b at 3 to 5 and blue the three c at 7 to
    // 9. The paragraph end at 6 keeps the default format.
    m_view->SetCharFormat(red, 3, 6);
    QvxCharFormat blue(VMemory::GlobalHeap);
    blue.SetColor(0xFF0000FFu);
    m_view->SetCharFormat(blue, 7, 10);
    struct Row
    {
        uint32_t position;
        uint32_t color;
    };
    // For position 4 the character at 3 decides, a red b. At 7 the character before is a paragraph
    // end, so the c at 7 itself decides.
    const Row rows[] = {
        {3, 0xFF000000u},  // after an 'a'
        {4, 0xFFFF0000u},  // after a 'b'
        {7, 0xFF0000FFu},  // a paragraph start takes its own character's format
        {8, 0xFF0000FFu},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.position);
        m_view->SetDefaultFormatsAt(row.position);
        ASSERT_NE(m_view->GetDocument()->GetDefaultCharFormat(), nullptr);
        EXPECT_EQ(m_view->GetDocument()->GetDefaultCharFormat()->GetColor(), row.color);
    }
}

TEST_F(TextViewDisplayTest, ResetEmptiesTheViewAndLeavesItUsable)
{
    m_view->SetText("one\rtwo", -1);
    Draw();
    ASSERT_EQ(m_view->GetLines().LineCount(), 2u);
    m_view->Reset();
    EXPECT_EQ(m_view->GetLines().LineCount(), 0u);
    EXPECT_EQ(m_view->GetLines().GetGlyphBatch(), nullptr) << "the batch went back to the font cache";
    // Reset also detaches the listener, so a view that is used again needs a new one before it can
    // report anything.
    EXPECT_EQ(m_view->GetListener(), nullptr);
    EXPECT_EQ(m_view->GetDocument()->GetLength(), 0u);
    EXPECT_EQ(m_view->GetLineCount(), 0u);
    m_view->SetText("again", -1);
    EXPECT_EQ(m_view->GetLineCount(), 1u);
}
}  // namespace
