/*
 * Drives an editor with times, keys, mouse events and selections and checks what it shows: the
 * blinking caret, the block caret, scrolling, selection colours and character boxes. Most results
 * are read from the view's scroll and from the ranges in its highlighter. The drawn caret is
 * checked through a recording renderer instead: a test clears the recorded calls, lets the editor
 * draw into a display pass, and ReadCaret turns the matrix, vertices and fill back into device
 * pixels. Lengths are in twips, 20 to a pixel at scale 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "render/QvxDisplayPass.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/text/LineDisplayRig.h"
#include "tests/text/edit/TextEditorFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "text/edit/QvxHighlightList.h"

namespace
{
class QvxTextEditorDisplayTest : public TextEditorFixture
{
protected:
    // The range of the block caret, or null.
    const QvxHighlightRange* BlockCaret()
    {
        // Looked up anew on each call, so that a test sees the range as it is after the latest
        // edit.
        return m_view->GetHighlighter()->FindById(QvxHighlightList::kBlockCaretId);
    }
};

// The half second runs from the last change, not from a fixed grid. The caret goes off at 0.6,
// stays off at 0.9 because only 0.3 has passed, and comes on at 1.2. The change due at 1.8 is held
// back, the one at 2.4 happens, and 2.5 is too soon after it.
TEST_F(QvxTextEditorDisplayTest, CaretBlinksEveryHalfSecondAndKeepShownDelaysOnePhase)
{
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    EXPECT_TRUE(m_editor->IsCaretShown()) << "setting the caret shows it";
    struct Row
    {
        double time;
        bool keepShown;  // ShowCaret(true, true) before this advance
        bool shown;
    };
    const Row rows[] = {
        {0.0, false, true},  {0.3, false, true},  {0.6, false, false}, {0.9, false, false}, {1.2, false, true},
        {1.8, true, true},   {2.4, false, false}, {2.5, false, false}, {3.1, false, true},
    };
    for (const Row& row : rows)
    {
        if (row.keepShown)
            m_editor->ShowCaret(true, true);
        m_editor->Advance(row.time);
        EXPECT_EQ(m_editor->IsCaretShown(), row.shown) << "at " << row.time;
    }
    // A read-only field has no caret and never blinks one on.
    m_editor->SetReadOnly(true);
    // Asking for the caret outright must not get past the read-only state.
    m_editor->ShowCaret(true, false);
    EXPECT_FALSE(m_editor->IsCaretShown());
    // The two times lie far more than half a second apart, so a running blink would have had its
    // chance to switch the caret on.
    m_editor->Advance(10.0);
    m_editor->Advance(20.0);
    EXPECT_FALSE(m_editor->IsCaretShown());
}

TEST_F(QvxTextEditorDisplayTest, BlockCaretHighlightFollowsTheCaretAndTheBlink)
{
    ASSERT_NE(MakeEditor(Text(u"abcd")), nullptr);
    m_editor->SetCaretIndex(2);
    EXPECT_EQ(BlockCaret(), nullptr) << "no block caret before it is asked for";
    m_editor->SetBlockCaret(true);
    // The pointer is dereferenced in the lines below, so a missing range has to end the test here.
    ASSERT_NE(BlockCaret(), nullptr);
    EXPECT_EQ(BlockCaret()->start, 2);
    EXPECT_EQ(BlockCaret()->length, 1);
    EXPECT_EQ(BlockCaret()->backgroundColor, 0xFF000000u);
    EXPECT_EQ(BlockCaret()->textColor, 0xFFFFFFFFu);

    // The first call gives the blink its starting time; the 0.6 that follows is then measured from
    // 0.
    m_editor->Advance(0.0);
    m_editor->Advance(0.6);  // hidden
    EXPECT_FALSE(m_editor->IsCaretShown());
    // Hiding empties the range but keeps it in the list, so the lookup still finds it and the next
    // phase only has to restore the length.
    EXPECT_EQ(BlockCaret()->length, 0);
    m_editor->Advance(1.2);  // shown
    EXPECT_EQ(BlockCaret()->length, 1);

    // Moving the caret moves the block when the display is forwarded.
    m_editor->OnKeyDown(39, 0);
    m_view->ForwardToEditor(QvxTextView::kEditorDisplay, 0, 0, true);
    EXPECT_EQ(BlockCaret()->start, 3);
    EXPECT_EQ(BlockCaret()->length, 1);
    // Overwriting with the block caret replaces the highlighted character.
    m_editor->SetOverwriteMode(true);
    // The caret stands at 3, on the d, and overwriting replaces that character instead of pushing
    // it along.
    m_editor->InsertChar(u'x');
    EXPECT_EQ(DocumentText(), "abcx");

    m_editor->SetBlockCaret(false);
    EXPECT_EQ(BlockCaret()->length, 0);
    EXPECT_FALSE(m_editor->GetFlags() & QvxTextEditor::kBlockCaret);
    // Forwarding the display moved the block earlier, so it is repeated to see that it doesn't
    // fill the range again once the block caret is off.
    m_view->ForwardToEditor(QvxTextView::kEditorDisplay, 0, 0, true);
    EXPECT_EQ(BlockCaret()->length, 0) << "off, the display leaves it empty";
}

// Each line holds a letter and a line break, so line n starts at position 2n. The view shows three
// of the six lines, which makes 3 the largest scroll.
TEST_F(QvxTextEditorDisplayTest, SelectingPastTheTextScrollsALineAtEachAdvance)
{
    ASSERT_NE(MakeEditor(Text(u"a\nb\nc\nd\ne\nf").Multiline()), nullptr);
    // Below: press on line 1, hold the pointer under the text.
    m_editor->OnMouseDown(CellX(0), CellY(1), 1);
    ASSERT_EQ(m_editor->GetCaretIndex(), 2);
    m_editor->OnMouseMove(CellX(0), 1270.0f);
    EXPECT_EQ(m_editor->GetCaretIndex(), 6) << "the line under the text is reached by the move";
    EXPECT_EQ(m_view->GetScroll(), 1u);
    struct Row
    {
        uint32_t scroll;
        int32_t caret;
    };
    const Row below[] = {{2, 8}, {3, 10}, {3, 10}};
    double t = 0.0;
    for (const Row& row : below)
    {
        m_editor->Advance(t += 0.1);
        EXPECT_EQ(m_view->GetScroll(), row.scroll);
        EXPECT_EQ(m_editor->GetCaretIndex(), row.caret);
        EXPECT_EQ(m_view->GetSelectionStart(), 2) << "the anchor stays where the press was";
        EXPECT_EQ(m_view->GetSelectionEnd(), row.caret);
    }
    m_editor->OnMouseUp(0.0f, 0.0f, 0);

    // Above: press on the first shown line (line 3), hold the pointer over the text.
    m_editor->OnMouseDown(CellX(0), CellY(0), 1);
    ASSERT_EQ(m_editor->GetCaretIndex(), 6);
    m_editor->OnMouseMove(CellX(0), 10.0f);
    EXPECT_EQ(m_view->GetScroll(), 2u);
    const Row above[] = {{1, 2}, {0, 0}, {0, 0}};
    for (const Row& row : above)
    {
        m_editor->Advance(t += 0.1);
        EXPECT_EQ(m_view->GetScroll(), row.scroll);
        EXPECT_EQ(m_editor->GetCaretIndex(), row.caret);
        // The anchor is still reported as the start, though the caret now lies before it.
        EXPECT_EQ(m_view->GetSelectionStart(), 6);
    }
    // Released, nothing scrolls any more.
    m_editor->OnMouseUp(0.0f, 0.0f, 0);
    // At the bottom there is room to scroll up, so a scroll left running by the last drag would
    // show as a change after the advance.
    m_view->SetScroll(3);
    m_editor->Advance(t += 0.1);
    EXPECT_EQ(m_view->GetScroll(), 3u);
}

TEST_F(QvxTextEditorDisplayTest, ScrollingTheCaretIntoViewLeavesAMarginOnlyForLeftAlignedLines)
{
    // 26 characters of 200 twips in a text rectangle 2000 twips wide.
    const char16_t* alphabet = u"abcdefghijklmnopqrstuvwxyz";
    struct Row
    {
        const char* what;
        uint32_t columns;
        bool rightAligned;
        bool wordWrap;
        int32_t caret;
        uint32_t hScroll;
    };
    const Row rows[] = {
        // The caret's pixel ends at 40 + 2400 + 20: 420 past the text's right edge.
        {"left aligned: overshoot and 1200 twips", 10, false, false, 12, 420 + 1200},
        {"aligned: the overshoot only", 10, true, false, 12, 420},
        {"back to the start", 10, false, false, 0, 0},
        // In a view two characters wide the margin would pass the character before the
        // caret: the scroll stops at its left edge (2200) less 40.
        {"the character before the caret stays in view", 2, false, false, 12, 2160},
        {"word wrap scrolls nothing sideways", 10, false, true, 26, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Field field = Text(alphabet).Size(row.columns, 3);
        field.wordWrap = row.wordWrap;
        ASSERT_NE(MakeEditor(field), nullptr);
        QvxParaFormat alignment;
        alignment.SetAlignment(row.rightAligned ? QvxParaFormat::kRight : QvxParaFormat::kLeft);
        // The alignment has to be in place before the caret is set, because setting the caret is
        // what scrolls and the margin depends on the alignment.
        m_view->SetParaFormat(alignment, 0, -1);
        // Gives each row the same starting point, so the expected scroll comes from this caret
        // move alone.
        m_view->SetHScroll(0);
        m_editor->SetCaretIndex(row.caret);
        EXPECT_EQ(m_view->GetHScroll(), row.hScroll);
        VRectF rect;
        ASSERT_TRUE(m_editor->GetCaretRect(uint32_t(row.caret), &rect, nullptr, nullptr, true, nullptr));
        EXPECT_GE(rect.left, m_view->GetTextRect().left) << "the caret shows";
        // The whole caret has to fit, so its pixel of 20 twips is added before comparing with the
        // right edge.
        EXPECT_LE(rect.left + 20.0f, m_view->GetTextRect().right);
    }
}

TEST_F(QvxTextEditorDisplayTest, ScrollingTheCaretIntoViewMakesItsLineTheFirstOrLastShown)
{
    ASSERT_NE(MakeEditor(Text(u"a\nb\nc\nd\ne\nf").Multiline()), nullptr);
    struct Row
    {
        int32_t caret;
        uint32_t scroll;
    };
    const Row rows[] = {{10, 3}, {6, 3}, {4, 2}, {0, 0}, {8, 2}};
    for (const Row& row : rows)
    {
        m_editor->SetCaretIndex(row.caret);
        EXPECT_EQ(m_view->GetScroll(), row.scroll) << "caret " << row.caret;
    }
    EXPECT_FALSE(m_editor->ScrollToPosition(8, true, false)) << "a shown position scrolls nothing";

    // Text scaled to fit its view never scrolls, even where the smallest scale leaves
    // lines below the view: twenty lines need 8000 twips, and no line is made smaller
    // than 120 twips.
    std::u16string many;
    // The line break goes before each letter but the first, so there are twenty lines and the last
    // starts at position 38.
    for (int i = 0; i < 20; ++i)
        many += i ? u"\na" : u"a";
    ASSERT_NE(MakeEditor(Text(many.c_str()).Multiline()), nullptr);
    m_view->SetSizingModes(uint8_t(QvxTextView::kFitShrink << 4));
    EXPECT_FALSE(m_editor->ScrollToPosition(38, true, false));
    EXPECT_EQ(m_view->GetScroll(), 0u);
}

// The caret's quad in device pixels, from the last matrix and vertices handed over.
struct DrawnCaret
{
    // Stays false when no triangles were drawn; the box fields are then zero and mean nothing.
    bool drawn = false;
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    // The width before the stage matrix is applied, which shows how the caret thins as the scale
    // grows.
    float twipsWide = 0.0f;
    std::string fill;
};

// Keeps the last matrix and the last fill among the recorded calls and maps the last uploaded
// vertices through them. The caller has to clear the calls before drawing, or an earlier drawing
// could be taken for the caret.
DrawnCaret ReadCaret(RecordingRenderer* renderer, const VMatrix2D& stage)
{
    DrawnCaret out;
    std::string matrixLine;
    for (const std::string& call : renderer->Calls())
    {
        if (call.rfind("SetMatrix ", 0) == 0)
            matrixLine = call;
        // 13 is the length of the prefix with its space, so what remains is the colour as text.
        if (call.rfind("SetSolidFill ", 0) == 0)
            out.fill = call.substr(13);
        if (call.rfind("DrawIndexedTriangleList", 0) == 0)
            out.drawn = true;
    }
    const auto uploads = renderer->XY16Uploads();
    // Vertices alone prove nothing; without a draw call and a matrix the caret counts as not
    // measured.
    if (!out.drawn || uploads.empty() || matrixLine.empty())
        return out;
    VMatrix2D m;
    // The numbers are recorded row by row, sx shx tx and then shy sy ty. If fewer than six can be
    // read, an empty result is returned, so the test fails on drawn and not on a wrong position.
    if (std::sscanf(matrixLine.c_str(), "SetMatrix %f %f %f %f %f %f", &m.sx, &m.shx, &m.tx, &m.shy, &m.sy, &m.ty) != 6)
        return DrawnCaret();
    const std::vector<int16_t>& xy = uploads.back();
    // The limits start inverted, so the first vertex replaces both ends of each.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, minTx = 1e9f, maxTx = -1e9f;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
    {
        // Two steps, vertex to twips and twips to device, because the width is wanted in both
        // units.
        VPointF twips;
        m.TransformPoint(twips, VPointF{float(xy[i]), float(xy[i + 1])});
        VPointF device;
        stage.TransformPoint(device, twips);
        minX = std::min(minX, device.x);
        maxX = std::max(maxX, device.x);
        minY = std::min(minY, device.y);
        maxY = std::max(maxY, device.y);
        minTx = std::min(minTx, twips.x);
        maxTx = std::max(maxTx, twips.x);
    }
    out.left = minX;
    out.right = maxX;
    out.top = minY;
    out.bottom = maxY;
    out.twipsWide = maxTx - minTx;
    return out;
}

TEST_F(QvxTextEditorDisplayTest, CaretIsOneDevicePixelWideOnAWholePixelAtEveryScale)
{
    linedisplay::Rig rig;
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    m_editor->SetCaretIndex(1);
    VMatrix2D field;
    field.tx = 7.0f;  // off the pixel grid at both scales
    field.ty = 3.0f;
    VColorTransform plain;
    float widthAtOne = 0.0f;
    // The order of the scales matters: the width found at 1 is what the one at 3 is compared with.
    for (float scale : {1.0f, 3.0f})
    {
        SCOPED_TRACE(scale);
        QvxDisplayPass* pass = rig.NewPass(scale);
        rig.renderer->ClearCalls();
        m_editor->DisplayCaret(pass, field, plain);
        // The stage matrix belongs to the pass, so it is read before the pass is deleted. The
        // deletion in turn comes before the ASSERT, which would leave the test and leak the pass.
        const DrawnCaret caret = ReadCaret(rig.renderer, pass->GetStageMatrix());
        delete pass;
        ASSERT_TRUE(caret.drawn);
        EXPECT_NEAR(caret.right - caret.left, 1.0f, 1e-3f);
        EXPECT_NEAR(caret.left, std::round(caret.left), 1e-3f) << "on a whole pixel";
        // The character's left edge lies at 7 + 40 + 200 twips; the caret is the pixel
        // nearest to it.
        const float edge = (7.0f + 240.0f) * 0.05f * scale;
        // At scale 1 the edge is at 247 * 0.05 = 12.35, so pixel 12; at scale 3 it is at 37.05, so
        // pixel 37.
        EXPECT_NEAR(caret.left, std::floor(edge + 0.5f), 1e-3f);
        // The line's height, from its top in the text rectangle.
        EXPECT_NEAR(caret.top, (3.0f + 40.0f) * 0.05f * scale, 1e-3f);
        // Only the left edge is moved to a whole pixel. The top stays at 43 * 0.05 = 2.15 for
        // scale 1, and the line's 400 twips come to 20 pixels.
        EXPECT_NEAR(caret.bottom - caret.top, 400.0f * 0.05f * scale, 1e-3f);
        EXPECT_EQ(caret.fill, "ff000000") << "the text's colour";
        if (scale == 1.0f)
            widthAtOne = caret.twipsWide;
        else
            EXPECT_NEAR(caret.twipsWide * 3.0f, widthAtOne, 1e-2f) << "three times thinner in twips";
    }
}

TEST_F(QvxTextEditorDisplayTest, CaretIsDrawnOnlyWhileShownInAnEditableFieldWithoutBlockCaret)
{
    linedisplay::Rig rig;
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    VMatrix2D field;
    VColorTransform redder;
    // Adding 255 to red turns the black of the text, ff000000, into ffff0000, so a caret drawn
    // without the transform would be noticed.
    redder.redAdd = 255.0f;
    struct Row
    {
        const char* what;
        int setup;  // 0 shown, 1 blinked off, 2 read-only, 3 block caret, 4 scrolled out of the view
        bool drawn;
    };
    const Row rows[] = {
        {"shown", 0, true},
        {"blinked off", 1, false},
        {"read-only", 2, false},
        {"block caret", 3, false},
        {"outside the view", 4, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new editor for each row, so that no state of one case reaches the next.
        ASSERT_NE(MakeEditor(Text(u"abc\ndef\nghi\njkl").Multiline()), nullptr);
        m_editor->SetBlockCaret(false);
        m_editor->SetCaretIndex(1);
        // Starts the blink at 0, which makes the 0.6 of the second case fall into the hidden
        // phase.
        m_editor->Advance(0.0);
        if (row.setup == 1)
            m_editor->Advance(0.6);
        if (row.setup == 2)
        {
            m_editor->SetReadOnly(true);
            m_editor->ShowCaret(true, false);
        }
        if (row.setup == 3)
            m_editor->SetBlockCaret(true);
        if (row.setup == 4)
            m_view->SetScroll(1);
        QvxDisplayPass* pass = rig.NewPass(1.0f);
        rig.renderer->ClearCalls();
        m_editor->DisplayCaret(pass, field, redder);
        const DrawnCaret caret = ReadCaret(rig.renderer, pass->GetStageMatrix());
        delete pass;
        EXPECT_EQ(caret.drawn, row.drawn);
        if (row.drawn)
            EXPECT_EQ(caret.fill, "ffff0000") << "the caret's colour goes through the colour transform";
        m_editor->SetReadOnly(false);
    }
}
} // namespace

namespace
{
TEST_F(QvxTextEditorDisplayTest, SelectionTakesTheFocusedOrUnfocusedColours)
{
    ASSERT_NE(MakeEditor(Text(u"abcdef")), nullptr);
    m_editor->SetSelection(1, 4);
    // Gives the selection's background and text colour, or a pair of zeros when the range is
    // missing or lacks one of the two flags, so a colour that is stored but not in use doesn't
    // pass.
    auto colours = [this] {
        const QvxHighlightRange* range = m_view->GetHighlighter()->FindById(QvxHighlightList::kSelectionId);
        if (!range || (range->flags & (QvxHighlightRange::kBackground | QvxHighlightRange::kTextColor)) !=
                          (QvxHighlightRange::kBackground | QvxHighlightRange::kTextColor))
            return std::pair<uint32_t, uint32_t>(0, 0);
        return std::pair<uint32_t, uint32_t>(range->backgroundColor, range->textColor);
    };
    m_editor->UseFocusedSelectionColors();
    EXPECT_EQ(colours(), std::make_pair(0xFF000000u, 0xFFFFFFFFu));
    EXPECT_TRUE(m_editor->GetFlags() & QvxTextEditor::kFocusedColors);

    // Losing focus also ends a Shift selection and a mouse selection.
    m_editor->OnKeyDown(16, QvxEditKeyBindings::kShift);
    m_editor->OnMouseDown(CellX(5), CellY(0), 1);
    // Both states must really be on here, or finding them off after the loss of focus would prove
    // nothing.
    ASSERT_TRUE(m_editor->IsExtending());
    ASSERT_TRUE(m_editor->IsMouseSelecting());
    m_editor->UseUnfocusedSelectionColors();
    EXPECT_EQ(colours(), std::make_pair(0xFF808080u, 0xFFFFFFFFu));
    EXPECT_FALSE(m_editor->GetFlags() & (QvxTextEditor::kFocusedColors | QvxTextEditor::kExtending |
                                         QvxTextEditor::kMouseSelecting));

    // New colours show in the pair in force.
    m_editor->SetFocusedColors(0xFF112233u, 0xFF445566u);
    EXPECT_EQ(colours(), std::make_pair(0xFF808080u, 0xFFFFFFFFu)) << "unfocused: the focused pair waits";
    m_editor->UseFocusedSelectionColors();
    EXPECT_EQ(colours(), std::make_pair(0xFF112233u, 0xFF445566u));
    // The same the other way round: the unfocused pair is set while the focused one is in force
    // and shows after the switch.
    m_editor->SetUnfocusedColors(0xFF010203u, 0xFF040506u);
    m_editor->UseUnfocusedSelectionColors();
    EXPECT_EQ(colours(), std::make_pair(0xFF010203u, 0xFF040506u));
}

TEST_F(QvxTextEditorDisplayTest, CaretTakesTheColourOfTheTextOrOfTheSelectionOverIt)
{
    linedisplay::Rig rig;
    ASSERT_NE(MakeEditor(Text(u"abcdef")), nullptr);
    QvxCharFormat green(VMemory::GlobalHeap);
    green.SetColor(0xFF00FF00u);
    m_view->SetCharFormat(green, 0, -1);
    VMatrix2D field;
    VColorTransform plain;
    // Draws the caret once and returns its fill; "none" keeps a caret that wasn't drawn apart from
    // one with a wrong colour.
    auto fill = [&] {
        QvxDisplayPass* pass = rig.NewPass(1.0f);
        rig.renderer->ClearCalls();
        m_editor->DisplayCaret(pass, field, plain);
        const DrawnCaret caret = ReadCaret(rig.renderer, pass->GetStageMatrix());
        delete pass;
        return caret.drawn ? caret.fill : std::string("none");
    };
    m_editor->SetCaretIndex(2);
    EXPECT_EQ(fill(), "ff00ff00") << "typing at the caret would be green";
    // A backward selection leaves the caret on its first selected character.
    m_editor->UseFocusedSelectionColors();
    // The caret ends at 2 with characters 2 and 3 selected, so it takes the selection's text
    // colour, white in the focused pair, and not the green of the text.
    m_editor->SetSelection(4, 2);
    EXPECT_EQ(fill(), "ffffffff");
}
} // namespace

namespace
{
// Walks along the line and checks two things at each position: the box joins the one before it,
// and a point just inside it leads back to the same position.
TEST_F(QvxTextEditorDisplayTest, CharacterRectanglesAgreeWithTheHitTestPastBulletsImagesAndAlignment)
{
    struct Row
    {
        const char* what;
        Field field;
        int alignment;  // 0 left, 1 right, 2 bullet
        // The last entry is the end of the text, which has a box too. For the image, position 2
        // lies between its two characters and has no box of its own, so the list goes from 1 to 3.
        std::vector<int32_t> positions;
    };
    const Row rows[] = {
        {"plain", Text(u"abcd"), 0, {0, 1, 2, 3, 4}},
        {"right aligned", Text(u"abcd"), 1, {0, 1, 2, 3, 4}},
        {"after a bullet", Text(u"abcd").Multiline(), 2, {0, 1, 2, 3, 4}},
        {"around an image for two characters", Text(u"a:)b").Smiley(), 0, {0, 1, 3, 4}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_NE(MakeEditor(row.field), nullptr);
        QvxParaFormat format;
        if (row.alignment == 1)
            format.SetAlignment(QvxParaFormat::kRight);
        if (row.alignment == 2)
            format.SetBullet(true);
        if (row.alignment)
            m_view->SetParaFormat(format, 0, -1);
        // Negative means there is no box before the first one to compare with.
        float previousRight = -1.0f;
        for (int32_t position : row.positions)
        {
            VRectF rect;
            int32_t line = -1;
            ASSERT_TRUE(m_editor->GetCharRect(uint32_t(position), &rect, &line, nullptr, true, nullptr));
            // Each box starts where the one of the caret position before it ends.
            if (previousRight >= 0.0f)
                EXPECT_EQ(rect.left, previousRight) << "at " << position;
            previousRight = rect.right;
            // A point just inside the character's box hits the position itself.
            const float x = rect.left + 1.0f - float(m_view->GetHScroll());
            EXPECT_EQ(m_view->GetCaretIndexAtX(uint32_t(line), x), position);
        }
    }
}
} // namespace
