/*
 * Turns keys, typed characters, mouse events and clipboard actions into edits, caret moves and
 * selection changes of one text view. Key and typing handlers read the view's selection, run an
 * edit command on the view and pass the resulting position to SetCaretPosition, which brings
 * caret, selection, scrolling and default formats in line. GetCharRect measures positions for
 * scrolling, vertical movement and caret drawing. The caret rectangle is cached until the caret,
 * the document or the layout changes. Advance needs calling with a running time, as it blinks the
 * caret and drags the selection while the mouse is held outside the text.
 */
#include "text/edit/QvxTextEditor.h"

#include <cmath>
#include <new>

#include "kernel/VClock.h"
#include "kernel/VStatRegistry.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VColor.h"
#include "kernel/math/VPointF.h"
#include "kernel/text/VUnicode.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "render/mesh/QvxVertexFormat.h"
#include "text/QvxCharFormat.h"
#include "text/QvxTextView.h"
#include "text/QvxTextViewListener.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxViewDocument.h"
#include "text/document/QvxWideBuffer.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"
#include "text/edit/QvxHighlightList.h"
#include "text/edit/QvxImeComposition.h"
#include "text/layout/QvxFormattedLines.h"
#include "text/layout/QvxLayoutLine.h"

namespace
{
uint64_t KernelMilliseconds() { return VClock::GetTickMicroseconds() / 1000; }

// One clock for all editors, used to time repeated clicks.
QvxTextEditor::Clock g_clock = KernelMilliseconds;

// A document change that replaced the whole text.
constexpr uint32_t kWholeTextChanged = QvxTextView::kChangeAllParagraphs | QvxTextView::kChangeCaret;
// One pixel of the caret's width when the caret is scrolled into view.
constexpr float kPixelTwips = 20.0f;
} // namespace

// Null puts the kernel clock back, so g_clock can be called without a test.
void QvxTextEditor::SetClock(Clock clock) { g_clock = clock ? clock : KernelMilliseconds; }

uint64_t QvxTextEditor::NowMilliseconds() { return g_clock(); }

QvxTextEditor::QvxTextEditor(QvxTextView* view) : m_view(view)
{
    if (m_view)
        m_view->AddRef();
}

QvxTextEditor::~QvxTextEditor()
{
    // Comes before the view is released: the composition's destructor reaches the highlighter
    // through this editor's view.
    EndComposition();
    if (m_keys)
        m_keys->Release();
    if (m_clipboard)
        m_clipboard->Release();
    if (m_view)
        m_view->Release();
}

// At most one composition exists at a time, so an earlier one is ended first. When memory fails
// the answer is null and the earlier one is gone as well.
QvxImeComposition* QvxTextEditor::StartComposition()
{
    EndComposition();
    // Counted as text memory, in the heap that holds the editor.
    static const VAllocInfo kTextMemory = {VStatId::Text};
    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxImeComposition), &kTextMemory);
    if (!block)
        return nullptr;
    m_composition = new (block) QvxImeComposition(this);
    m_composition->NotifyView();
    return m_composition;
}

void QvxTextEditor::EndComposition()
{
    QvxImeComposition* composition = m_composition;
    if (!composition)
        return;
    // Cleared before the view is told and the reference dropped, so that anything asking the
    // editor meanwhile finds no composition.
    m_composition = nullptr;
    if (m_view->GetComposition() == composition)
        m_view->SetComposition(nullptr);
    composition->Release();
    m_caretRectValid = false;
}

bool QvxTextEditor::HasCompositionText() const
{
    return m_composition && m_composition->CompositionLength() > 0;
}

// Maps a document position to its place in the text as shown, where the composed string takes up
// positions. With 3 characters composed at 5, position 5 stays 5 and 6 becomes 9. A sum too large
// for 32 bits is held at 0xFFFFFFFF.
uint32_t QvxTextEditor::DocToViewPosition(uint32_t position) const
{
    if (!m_composition || m_composition->CompositionLength() <= 0 || m_composition->CompositionPosition() < 0 ||
        position <= uint32_t(m_composition->CompositionPosition()))
        return position;
    const uint64_t moved = uint64_t(position) + uint32_t(m_composition->CompositionLength());
    return moved > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(moved);
}

void QvxTextEditor::SetClipboard(QvxClipboardState* clipboard)
{
    // The new reference is taken before the old one is dropped, so setting the same object again
    // cannot destroy it.
    if (clipboard)
        clipboard->AddRef();
    if (m_clipboard)
        m_clipboard->Release();
    m_clipboard = clipboard;
}

void QvxTextEditor::SetKeyBindings(QvxEditKeyBindings* keys)
{
    // Same order as in SetClipboard, for the same reason.
    if (keys)
        keys->AddRef();
    if (m_keys)
        m_keys->Release();
    m_keys = keys;
}

void QvxTextEditor::SetBlockCaret(bool on)
{
    if (on)
    {
        // The flag goes first, because UpdateBlockCaret returns at once without it.
        m_flags |= kBlockCaret;
        UpdateBlockCaret();
    }
    else
        HideBlockCaret();
}

// --- Caret and selection -------------------------------------------------------------

void QvxTextEditor::ShowCaret(bool show, bool keepShown)
{
    // A read-only field gets no caret even when one is asked for.
    SetFlag(kCaretShown, show && !IsReadOnly());
    // Restarts the blink period, so a caret that has just moved stays visible for a whole period.
    m_blinkTime = 0.0;
    if (keepShown)
        m_flags |= kKeepCaretShown;
}

// Moves a caret that would land inside an image standing for several characters to one of its
// edges. For an image over positions 10 to 13, a caret sent to 12 goes to 14 when it was at 8, and
// to 10 when it was at 20.
int32_t QvxTextEditor::SkipSubstitution(int32_t position, int32_t previous) const
{
    const int32_t index = m_view->GetLineOfPosition(uint32_t(position));
    const QvxLayoutLine* line = index >= 0 ? m_view->GetLines().PeekLine(uint32_t(index)) : nullptr;
    if (!line || line->GetTextPos() < 0)
        return position;
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    int64_t at = line->GetTextPos();
    for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
    {
        // Entries that cover no characters take no position and are passed over.
        const uint32_t covered = glyphs[i].GetCharCount();
        if (covered == 0)
            continue;
        if (position >= at && position < at + covered)
        {
            // Inside an image that stands for several characters: before it when the
            // caret came from behind, after it when it came from before.
            if (covered != 1 && position != at)
                return int32_t(position < previous ? at : at + covered);
            return position;
        }
        at += covered;
    }
    return position;
}

// Places the caret and fits the selection to it. Negative positions become -1, no caret; larger
// ones than the text length are cut to it. Without `keep` the selection collapses to the caret.
// With `keep` it is extended from its start while extending is on, left alone while the mouse
// selects, and collapsed otherwise.
void QvxTextEditor::SetCaretPosition(int32_t position, bool keep)
{
    // Kept for two later uses: the direction in which an image is skipped, and the anchor of a
    // selection that starts here.
    const int32_t previous = m_caret;
    if (position < 0)
        position = -1;
    if (position != -1)
    {
        const uint32_t length = m_view->GetDocument()->GetLength();
        if (uint32_t(position) > length)
            position = int32_t(length);
        ShowCaret(true, false);
        if (m_view->HasImageSubstitutions())
            position = SkipSubstitution(position, previous);
    }
    m_caret = position;
    m_caretRectValid = false;
    // A caret move forgets the column; OnKeyDown stores it again after a vertical move.
    m_preferredX = -1.0f;
    if (position != -1)
    {
        // The caret is a document position, so the composed characters are not counted. A block
        // caret asks for the full width of its character to be in view.
        ScrollToPosition(uint32_t(position), true, (m_flags & kBlockCaret) != 0);
        m_view->SetDefaultFormatsAt(uint32_t(position));
    }
    if (!IsSelectable())
        return;
    const int32_t start = m_view->GetSelectionStart();
    const int32_t end = m_view->GetSelectionEnd();
    if (!keep)
        m_view->SetSelection(position, position);
    else if (!IsExtending())
    {
        // While the mouse selects, SelectTo and OnMouseDown set the selection themselves.
        if (!IsMouseSelecting() && (start != position || end != position))
            m_view->SetSelection(position, position);
    }
    else if (start < 0)
    {
        // No selection yet: the caret it started from is the anchor.
        m_view->SetSelection(previous >= 0 ? previous : position, position);
    }
    else if (end != position)
        m_view->SetSelection(start, position);
}

void QvxTextEditor::SetSelection(int32_t start, int32_t end)
{
    // The caret goes to the end of the selection; a field that is neither editable nor selectable
    // keeps its caret as it is.
    if (!IsReadOnly() || IsSelectable())
        SetCaretPosition(end, IsSelectable());
    // Set last, because SetCaretPosition may have collapsed or extended the selection.
    m_view->SetSelection(start, end);
}

// The x that vertical moves aim at. The remembered one wins, so passing through a short line does
// not lose the column; without it the caret's own x is measured, or 0 when there is no caret to
// measure.
float QvxTextEditor::VerticalX()
{
    if (m_preferredX >= 0.0f)
        return m_preferredX;
    VRectF rect;
    if (m_caret < 0 || !GetCharRect(uint32_t(m_caret), &rect, nullptr, nullptr, true, nullptr))
        return 0.0f;
    // In the lines' space as shown, which is what GetCaretIndexAtX takes.
    return rect.left - float(m_view->GetHScroll());
}

void QvxTextEditor::TellChanged()
{
    if (QvxTextViewListener* listener = m_view->GetListener())
        listener->OnDocumentChanged();
}

// --- Keys ----------------------------------------------------------------------------

bool QvxTextEditor::OnKeyDown(uint32_t key, uint32_t modifiers)
{
    // The listener may replace the key code before the bindings are searched.
    if (QvxTextViewListener* listener = m_view->GetListener())
        key = listener->PassValue32(key);
    const QvxEditKeyBinding* binding = m_keys ? m_keys->Find(int32_t(key), modifiers, false) : nullptr;
    if (!binding)
        return false;

    QvxViewDocument* document = m_view->GetDocument();
    // Edits and clipboard actions switch extending off for their own caret move; this lets the end
    // of the method switch it on again.
    const bool wasExtending = IsExtending();
    const int32_t length = int32_t(document->GetLength());
    const int32_t previous = m_caret;
    // Without a caret, keys act as if it stood at the end of the text.
    const int32_t caret = m_caret < 0 ? length : m_caret;
    int32_t start = m_view->GetSelectionStart();
    int32_t end = m_view->GetSelectionEnd();
    // A view without a selection is handled as an empty one at the caret.
    if (start < 0 || end < 0)
        start = end = caret;
    // A selection may run backwards, with its start behind its end, so moves and edits that need
    // an order use these two.
    const int32_t low = start < end ? start : end;
    const int32_t high = start < end ? end : start;
    const bool empty = start == end;
    const bool styled = (m_flags & kStyledClipboard) != 0;

    // Starts as the present caret, so an action that leaves it alone, such as a refused edit,
    // moves nothing.
    int32_t next = previous;
    bool modified = false;
    bool vertical = false;
    float x = -1.0f;
    auto lineOf = [&](int32_t position) { return m_view->GetLineOfPosition(uint32_t(position)); };
    // The last caret position on a line: before the paragraph's end character where the line has
    // one. A line at 10 with 6 characters, the last being the paragraph end, gives 15.
    auto lineEnd = [&](int32_t line) {
        bool endsParagraph = false;
        const int32_t offset = m_view->GetLineOffset(uint32_t(line));
        const int32_t count = m_view->GetLineLength(uint32_t(line), &endsParagraph);
        if (offset < 0 || count < 0)
            return caret;
        return offset + count - (endsParagraph ? 1 : 0);
    };
    // Reads `x` by reference, so the vertical cases have to fill it in before they call this.
    auto indexAt = [&](int32_t line, int32_t fallback) {
        const int32_t found = m_view->GetCaretIndexAtX(uint32_t(line), x);
        return found >= 0 ? found : fallback;
    };
    auto command = [&](uint32_t kind, QvxEditCommandData data) { return m_view->EditCommand(kind, data); };

    switch (binding->action)
    {
    case kQvxEditStartExtending:
        if (IsSelectable())
            m_flags |= kExtending;
        return false;
    case kQvxEditLeft:
        // An unextended move first collapses a selection to its edge: with 3 to 7 selected, left
        // goes to 3 and right to 7. Otherwise the caret steps by one and stops at the ends of the
        // text.
        next = (!IsExtending() && !empty) ? low : (caret > 0 ? caret - 1 : 0);
        break;
    case kQvxEditRight:
        next = (!IsExtending() && !empty) ? high : (caret < length ? caret + 1 : length);
        break;
    case kQvxEditUp:
    case kQvxEditDown:
    {
        // As for left and right, a selection collapses to its edge before the caret changes lines.
        if (!IsExtending() && !empty)
        {
            next = binding->action == kQvxEditUp ? low : high;
            break;
        }
        vertical = true;
        x = VerticalX();
        const int32_t line = lineOf(caret);
        const int32_t count = int32_t(m_view->GetLineCount());
        // Up from the first line goes to the start of the text and down from the last line to its
        // end, whatever the column.
        if (binding->action == kQvxEditUp)
            next = line <= 0 ? 0 : indexAt(line - 1, 0);
        else
            next = (line < 0 || line + 1 >= count) ? length : indexAt(line + 1, length);
        break;
    }
    case kQvxEditPageUp:
    case kQvxEditPageDown:
    {
        vertical = true;
        x = VerticalX();
        const int32_t first = int32_t(m_view->GetScroll());
        const int32_t page = int32_t(m_view->GetBottomScroll()) - first + 1;
        const int32_t line = lineOf(caret);
        const int32_t count = int32_t(m_view->GetLineCount());
        // A move past the first or last line ends at the start or end of the text instead of at
        // the column.
        if (binding->action == kQvxEditPageUp)
            next = (line < 0 || line - page < 0) ? 0 : indexAt(line - page, 0);
        else
            next = (line < 0 || line + page >= count) ? length : indexAt(line + page, length);
        break;
    }
    case kQvxEditLineStart:
    {
        const int32_t line = lineOf(caret);
        const int32_t offset = line >= 0 ? m_view->GetLineOffset(uint32_t(line)) : -1;
        next = offset >= 0 ? offset : caret;
        break;
    }
    case kQvxEditLineEnd:
    {
        const int32_t line = lineOf(caret);
        next = line >= 0 ? lineEnd(line) : caret;
        break;
    }
    case kQvxEditFirstVisible:
    {
        // This moves to the first character of the topmost line in view, not to the caret's
        // column.
        const int32_t offset = m_view->GetLineOffset(m_view->GetScroll());
        next = offset >= 0 ? offset : caret;
        break;
    }
    case kQvxEditLastVisible:
        next = m_view->GetLineCount() ? lineEnd(int32_t(m_view->GetBottomScroll())) : caret;
        break;
    case kQvxEditTextStart:
        next = 0;
        break;
    case kQvxEditTextEnd:
        next = length;
        break;
    case kQvxEditDeleteBackward:
    case kQvxEditDeleteForward:
    {
        if (IsReadOnly())
            break;
        // With extending off, the caret move after the deletion collapses the selection instead of
        // stretching it from its old start.
        m_flags &= uint16_t(~kExtending);
        QvxEditCommandData data;
        if (!empty)
        {
            data.start = uint32_t(start);
            data.end = uint32_t(end);
            modified = command(4, data) != 0;
            next = low;
        }
        else if (binding->action == kQvxEditDeleteBackward)
        {
            data.start = uint32_t(caret);
            // The answer is the number of characters removed, which is how far the caret goes
            // back: 2 removed at 7 gives 5.
            const uint32_t removed = command(8, data);
            modified = removed != 0;
            next = caret - int32_t(removed);
        }
        else if (caret < length)
        {
            // Text is taken from behind the caret, which therefore stays where it is.
            data.start = uint32_t(caret);
            modified = command(3, data) != 0;
            next = caret;
        }
        break;
    }
    case kQvxEditNewParagraph:
    {
        // A field that is not multiline takes no new paragraph.
        if (IsReadOnly() || !(m_view->GetOptions() & QvxTextView::kMultiline))
            break;
        m_flags &= uint16_t(~kExtending);
        QvxEditCommandData data;
        data.character = document->ParagraphEnd();
        // With an empty selection both ends are the caret, otherwise the selection is replaced;
        // the command number, 0 or 5, follows the same test.
        data.start = uint32_t(empty ? caret : start);
        data.end = uint32_t(empty ? caret : end);
        // The caret follows what went in: a field at its limit takes nothing.
        const uint32_t inserted = command(empty ? 0 : 5, data);
        modified = inserted != 0;
        next = (empty ? caret : low) + int32_t(inserted);
        break;
    }
    case kQvxEditCopy:
        if (m_clipboard)
        {
            m_flags &= uint16_t(~kExtending);
            Copy(uint32_t(start), uint32_t(end), styled);
        }
        break;
    case kQvxEditPaste:
    {
        // A paste into a full field inserts nothing and changes nothing.
        const int32_t after = Paste(uint32_t(start), uint32_t(end), styled);
        if (after != -1)
        {
            next = after;
            modified = after != low;
        }
        break;
    }
    case kQvxEditCut:
        if (!m_clipboard)
            break;
        // Also in a read-only field, where the cut turns into a copy.
        m_flags &= uint16_t(~kExtending);
        if (IsReadOnly())
            Copy(uint32_t(start), uint32_t(end), styled);
        else if (Cut(uint32_t(start), uint32_t(end), styled))
        {
            next = low;
            modified = true;
        }
        break;
    case kQvxEditSelectAll:
        // The caret is placed first, since placing it changes the selection. The direct return
        // keeps the steps below from collapsing the selection set here.
        SetCaretIndex(length);
        m_view->SetSelection(0, length);
        return true;
    default:
        return false;
    }

    bool set = false;
    if (next == previous)
    {
        // An action can leave the caret in place and still have to drop the selection: when 7 back
        // to 3 is selected, the caret is already at 3 and left goes there.
        const bool selected = m_view->GetSelectionStart() != m_view->GetSelectionEnd();
        if (selected && !IsExtending())
        {
            SetCaretPosition(previous, IsSelectable());
            set = true;
        }
    }
    else
    {
        // Forgets the remembered column, so the column of a vertical move has to be stored after
        // this call.
        SetCaretPosition(next, IsSelectable());
        m_preferredX = vertical ? x : -1.0f;
        set = true;
    }
    if (modified)
    {
        // The text changed around a caret that did not move, as in a forward deletion, so the
        // default formats are taken again here; SetCaretPosition does it for a moved one.
        if (next == previous && m_caret >= 0)
            m_view->SetDefaultFormatsAt(uint32_t(m_caret));
        TellChanged();
    }
    // Extending comes back on if it was on before the key, so the next move with it held extends
    // again.
    if (wasExtending)
        m_flags |= kExtending;
    return set;
}

bool QvxTextEditor::OnKeyUp(uint32_t key, uint32_t modifiers)
{
    // Translated as in OnKeyDown, so both directions of a key are looked up under the same code.
    if (QvxTextViewListener* listener = m_view->GetListener())
        key = listener->PassValue32(key);
    const QvxEditKeyBinding* binding = m_keys ? m_keys->Find(int32_t(key), modifiers, true) : nullptr;
    // Ending the extension is the one action carried out on release; other bindings found here do
    // nothing.
    if (binding && binding->action == kQvxEditStopExtending && IsSelectable())
        m_flags &= uint16_t(~kExtending);
    return true;
}

bool QvxTextEditor::InsertChar(char16_t character)
{
    // Codes up to 31 are refused; a paragraph end comes in through its own key action instead.
    // Typing is also refused while the mouse selects.
    if (IsMouseSelecting() || IsReadOnly() || character <= 31)
        return false;
    const int32_t length = int32_t(m_view->GetDocument()->GetLength());
    const int32_t caret = m_caret < 0 ? length : m_caret;
    int32_t start = m_view->GetSelectionStart();
    int32_t end = m_view->GetSelectionEnd();
    // Without a selection the character goes in at the caret, or at the end of the text when there
    // is no caret.
    if (start < 0 || end < 0)
        start = end = caret;
    QvxEditCommandData data;
    data.character = character;
    if (start == end)
    {
        start = caret;
        // Overwriting replaces the character at the caret; at the end of the text there is
        // none, and typing there is an insertion that the character limit counts as one.
        end = IsOverwriteMode() && caret < length ? caret + 1 : caret;
    }
    // Taken before the edit, while the range still stands; a selection may run backwards.
    const uint32_t low = uint32_t(start < end ? start : end);
    data.start = uint32_t(start);
    data.end = uint32_t(end);
    const uint32_t inserted = m_view->EditCommand(start == end ? 0 : 5, data);
    if (inserted == 0)
        return false;
    // The caret follows what was inserted: one character typed over the selection 3 to 7 leaves it
    // at 4.
    SetCaretPosition(int32_t(low + inserted), false);
    TellChanged();
    return true;
}

// --- Mouse ---------------------------------------------------------------------------

void QvxTextEditor::WordAt(uint32_t position, uint32_t* start, uint32_t* end) const
{
    *start = *end = position;
    const QvxViewDocument* document = m_view->GetDocument();
    int32_t index = 0;
    int32_t offset = 0;
    // When no paragraph holds the position, the range stays empty at it.
    if (!document->FindParagraph(position, &index, &offset))
        return;
    const QvxParagraph* paragraph = document->ParagraphAt(uint32_t(index));
    const char16_t* text = paragraph->Text();
    const uint32_t size = paragraph->LengthWithoutTerminator();
    uint32_t from = uint32_t(offset);
    uint32_t to = uint32_t(offset);
    // Grows in both directions from the offset within the paragraph. In "ab cd" an offset of 4
    // gives 3 to 5; between two characters that are neither letters nor digits the range stays
    // empty.
    while (from > 0 && VUnicode::IsLetterOrDigit(text[from - 1]))
        --from;
    while (to < size && VUnicode::IsLetterOrDigit(text[to]))
        ++to;
    *start = paragraph->Start() + from;
    *end = paragraph->Start() + to;
}

// Gives the paragraph's range without its end character, so that selecting it does not take the
// break along: a paragraph at 20 with 8 characters, the end one included, gives 20 to 27.
void QvxTextEditor::ParagraphAt(uint32_t position, uint32_t* start, uint32_t* end) const
{
    *start = *end = position;
    const QvxViewDocument* document = m_view->GetDocument();
    int32_t index = 0;
    int32_t offset = 0;
    if (!document->FindParagraph(position, &index, &offset))
        return;
    const QvxParagraph* paragraph = document->ParagraphAt(uint32_t(index));
    uint32_t size = paragraph->LengthWithoutTerminator();
    if (size > 0 && paragraph->EndsWithParagraphEnd())
        --size;
    *start = paragraph->Start();
    *end = paragraph->Start() + size;
}

void QvxTextEditor::SelectTo(int32_t position)
{
    // Read before the caret moves, because SetCaretPosition may collapse the selection and lose
    // the anchor.
    int32_t anchor = m_view->GetSelectionStart();
    if (anchor < 0)
        anchor = m_caret >= 0 ? m_caret : position;
    SetCaretPosition(position, IsSelectable());
    // Uses m_caret and not `position`: the caret may have been cut to the text length or moved out
    // of an image.
    if (IsSelectable())
        m_view->SetSelection(anchor, m_caret);
}

void QvxTextEditor::OnMouseDown(float x, float y, uint32_t buttons)
{
    if (!(buttons & 1))
        return;
    const VRectF& view = m_view->GetViewRect();
    // Relative to the view and rounded down, so two clicks within the same unit compare as equal.
    const float px = std::floor(x - view.left);
    const float py = std::floor(y - view.top);
    const uint64_t now = NowMilliseconds();
    // A repeated click has to hit the same point within the time limit. The test that the clock
    // has not gone back protects the unsigned subtraction from wrapping.
    const bool again =
        m_clicked && px == m_clickX && py == m_clickY && now >= m_clickTime && now - m_clickTime <= kMultiClickMilliseconds;
    bool doubleClick = false;
    bool tripleClick = false;
    if (again)
    {
        // The flag carries the count from click to click: the first clears it, the second sets it,
        // and the third finds it set. Further clicks in time count as triple.
        if (m_flags & kDoubleClicked)
            tripleClick = true;
        else
        {
            doubleClick = true;
            m_flags |= kDoubleClicked;
        }
    }
    else
        m_flags &= uint16_t(~kDoubleClicked);
    // Stored before the hit test, so a click that finds no text position still counts towards the
    // next one.
    m_clicked = true;
    m_clickX = m_mouseX = px;
    m_clickY = m_mouseY = py;
    m_clickTime = now;

    const int32_t position = m_view->GetCaretIndexAtPoint(px, py);
    if (position < 0)
        return;
    // Runs before the mouse-selecting flag is set, so the caret move still collapses the old
    // selection, or extends it when extending is on.
    SetCaretPosition(position, IsSelectable());
    if (!IsSelectable() || IsMouseSelecting())
        return;
    m_flags |= kMouseSelecting;
    if (doubleClick || tripleClick)
    {
        uint32_t start = 0;
        uint32_t end = 0;
        if (doubleClick)
            WordAt(uint32_t(m_caret), &start, &end);
        else
            ParagraphAt(uint32_t(m_caret), &start, &end);
        m_view->SetSelection(int32_t(start), int32_t(end));
        // While the mouse selects, moving the caret leaves the selection alone.
        SetCaretPosition(int32_t(end), true);
    }
    else if (!IsExtending())
        m_view->SetSelection(m_caret, m_caret);
}

void QvxTextEditor::OnMouseMove(float x, float y)
{
    // Moves count only after a press that started a selection.
    if (!IsMouseSelecting())
        return;
    const VRectF& view = m_view->GetViewRect();
    // Kept for Advance, which goes on selecting from this point while the mouse is still.
    m_mouseX = std::floor(x - view.left);
    m_mouseY = std::floor(y - view.top);
    const int32_t position = m_view->GetCaretIndexAtPoint(m_mouseX, m_mouseY);
    if (position >= 0)
        SelectTo(position);
}

void QvxTextEditor::OnMouseUp(float x, float y, uint32_t buttons)
{
    (void)x;
    (void)y;
    // The selection ends once bit 0 of `buttons` is clear; the selected range stays.
    if (!(buttons & 1) && IsSelectable())
        m_flags &= uint16_t(~kMouseSelecting);
}

// `seconds` is a running time, not a step: the difference from the previous call drives the
// blinking.
void QvxTextEditor::Advance(double seconds)
{
    if (!IsReadOnly())
    {
        m_blinkTime += seconds - m_lastAdvance;
        if (m_blinkTime > kBlinkSeconds)
        {
            m_blinkTime = 0.0;
            // A caret asked to stay shown skips one toggle and then blinks as usual.
            if (m_flags & kKeepCaretShown)
                m_flags &= uint16_t(~kKeepCaretShown);
            else
                m_flags ^= kCaretShown;
            // A block caret is a highlight, so its range has to follow the shown flag.
            UpdateBlockCaret();
        }
    }
    // Stored for read-only fields too, so that a field made editable later does not count the
    // whole time before as one step.
    m_lastAdvance = seconds;
    if (!IsMouseSelecting())
        return;
    // The mouse held above or below the text drags the selection a line further each
    // time, scrolling the text with it.
    const VRectF& view = m_view->GetViewRect();
    const VRectF& text = m_view->GetTextRect();
    // Moved from the view's left edge to the text's, which is where the lines begin.
    const float x = m_mouseX - (text.left - view.left);
    const uint32_t count = m_view->GetLineCount();
    if (m_mouseY <= text.top - view.top)
    {
        // Takes the line just above the first visible one; SelectTo moves the caret there, and
        // that scrolls the text.
        const uint32_t first = m_view->GetScroll();
        if (first > 0)
        {
            const int32_t position = m_view->GetCaretIndexAtX(first - 1, x);
            if (position >= 0)
                SelectTo(position);
        }
    }
    else if (m_mouseY >= text.bottom - view.top)
    {
        const uint32_t last = m_view->GetBottomScroll();
        // The same below: the line after the last visible one, as long as there is one.
        if (last + 1 < count)
        {
            const int32_t position = m_view->GetCaretIndexAtX(last + 1, x);
            if (position >= 0)
                SelectTo(position);
        }
    }
}

// --- Clipboard -----------------------------------------------------------------------

void QvxTextEditor::Copy(uint32_t start, uint32_t end, bool styled)
{
    // A password field never gives its text away.
    if (!m_clipboard || (m_view->GetOptions() & QvxTextView::kPassword))
        return;
    // The ends may come in either order; the document is asked for an ordered range.
    if (end < start)
    {
        const uint32_t t = start;
        start = end;
        end = t;
    }
    const QvxViewDocument* document = m_view->GetDocument();
    QvxWideBufferInline<128> text;
    if (!document->GetWideTextRange(text, start, ptrdiff_t(end)))
        return;
    // One less than the buffer's length, which leaves out the last unit; an empty buffer gives 0
    // instead of wrapping.
    const uint32_t length = text.Length() ? text.Length() - 1 : 0;
    if (styled)
    {
        // When the styled part cannot be made, the plain text below is copied instead.
        if (QvxTextDocument* part = document->CreateSubDocument(start, ptrdiff_t(end)))
        {
            m_clipboard->SetStyledText(text.Data(), length, *part);
            part->Release();
            return;
        }
    }
    m_clipboard->SetText(text.Data(), length);
}

bool QvxTextEditor::Cut(uint32_t start, uint32_t end, bool styled)
{
    // As for Copy: removing a password field's text without a copy would lose it.
    if (!m_clipboard || (m_view->GetOptions() & QvxTextView::kPassword))
        return false;
    // The copy is taken first, while the text is still there.
    Copy(start, end, styled);
    // Reached after copying, so a read-only field fills the clipboard and still answers false:
    // nothing was removed.
    if (IsReadOnly() || start == end)
        return false;
    QvxEditCommandData data;
    data.start = start;
    data.end = end;
    m_view->EditCommand(4, data);
    return true;
}

// Replaces the range by the clipboard's content and answers the position after it, or -1 when no
// insertion was attempted.
int32_t QvxTextEditor::Paste(uint32_t start, uint32_t end, bool styled)
{
    if (IsReadOnly() || !m_clipboard)
        return -1;
    const uint32_t low = start < end ? start : end;
    const uint32_t high = start < end ? end : start;
    QvxEditCommandData data;
    data.start = low;
    data.end = high;
    // Pasted text passes the field's character filter as typed text does: refused
    // characters are dropped, others may change case. A styled copy goes in only when the
    // filter leaves its text as it is.
    const char16_t* text = m_clipboard->GetText();
    uint32_t length = m_clipboard->GetTextLength();
    VArray<char16_t> filtered;
    bool changed = false;
    if (QvxTextViewListener* listener = m_view->GetListener())
    {
        for (uint32_t i = 0; i < length; ++i)
        {
            // Starts as the character itself; the filter may overwrite it.
            uint32_t code = text[i];
            if (!listener->FilterInputChar(text[i], &code))
            {
                changed = true;
                continue;
            }
            changed = changed || code != text[i];
            // Without memory for the filtered text nothing goes in.
            if (!filtered.PushBack(char16_t(code)))
                return -1;
        }
    }
    if (changed)
    {
        // The clipboard's own text is used as long as the filter changed nothing.
        text = filtered.Data();
        length = filtered.Size();
    }

    uint32_t inserted = 0;
    const QvxTextDocument* copy = m_clipboard->GetStyledText();
    if (styled && !changed && copy && copy->GetLength() != 0)
    {
        m_flags &= uint16_t(~kExtending);
        data.document = copy;
        // The command number depends on whether a range is replaced: 2 without one, 7 with one.
        // The plain text below has the pair 1 and 6.
        inserted = m_view->EditCommand(low == high ? 2 : 7, data);
    }
    else if (length != 0)
    {
        m_flags &= uint16_t(~kExtending);
        data.text = text;
        data.count = ptrdiff_t(length);
        inserted = m_view->EditCommand(low == high ? 1 : 6, data);
    }
    else
        return -1;
    // With 3 characters inserted at 4 this is 7. A result equal to the low end means that nothing
    // went in, which OnKeyDown checks.
    return int32_t(low + inserted);
}

void QvxTextEditor::OnDocumentChanged(uint32_t kind)
{
    m_caretRectValid = false;
    // Positions in the old text mean nothing in the new one, so the caret returns to the start.
    if (kind & kWholeTextChanged)
    {
        if (!IsReadOnly() || IsSelectable())
            m_caret = 0;
        return;
    }
    // After other changes the caret keeps its position unless the text has become shorter than
    // that.
    const uint32_t length = m_view->GetDocument()->GetLength();
    if (m_caret > 0 && uint32_t(m_caret) > length)
        m_caret = int32_t(length);
}

// --- Selection colours -----------------------------------------------------------------

void QvxTextEditor::UseFocusedSelectionColors()
{
    m_view->SetSelectionTextColor(m_focusedText);
    m_view->SetSelectionBackground(m_focusedBackground);
    m_flags |= kFocusedColors;
}

void QvxTextEditor::UseUnfocusedSelectionColors()
{
    m_view->SetSelectionTextColor(m_unfocusedText);
    m_view->SetSelectionBackground(m_unfocusedBackground);
    // Going unfocused also ends a running extension and mouse selection.
    m_flags &= uint16_t(~(kFocusedColors | kExtending | kMouseSelecting));
}

// Gives the view the pair that is in use now, so changing the other pair shows only when the focus
// changes.
void QvxTextEditor::ApplySelectionColors()
{
    const bool focused = (m_flags & kFocusedColors) != 0;
    m_view->SetSelectionTextColor(focused ? m_focusedText : m_unfocusedText);
    m_view->SetSelectionBackground(focused ? m_focusedBackground : m_unfocusedBackground);
}

void QvxTextEditor::SetFocusedColors(uint32_t background, uint32_t text)
{
    m_focusedBackground = background;
    m_focusedText = text;
    ApplySelectionColors();
}

void QvxTextEditor::SetUnfocusedColors(uint32_t background, uint32_t text)
{
    m_unfocusedBackground = background;
    m_unfocusedText = text;
    ApplySelectionColors();
}

// --- Block caret -------------------------------------------------------------------------

void QvxTextEditor::UpdateBlockCaret()
{
    if (IsReadOnly() || !(m_flags & kBlockCaret))
        return;
    QvxHighlightList* highlights = m_view->GetHighlighter();
    QvxHighlightRange* range = highlights->FindById(QvxHighlightList::kBlockCaretId);
    if (!range)
    {
        QvxHighlightRange block;
        // The id lies one below the selection's, so among overlapping highlights the selection's
        // colours win over the block caret's.
        block.id = QvxHighlightList::kBlockCaretId;
        // Added empty; the code below gives it its place and length, as it does for one found by
        // id.
        block.start = 0;
        block.length = 0;
        block.offset = 0;
        block.backgroundColor = 0xFF000000u;
        block.textColor = 0xFFFFFFFFu;
        block.flags = QvxHighlightRange::kBackground | QvxHighlightRange::kTextColor;
        range = highlights->AddWithId(block);
        if (!range)
            return;
    }
    // Blinking switches the length between 1 and 0; the highlight itself stays in the list.
    const int32_t length = IsCaretShown() ? 1 : 0;
    // The highlights are invalidated only for a real change, since Advance comes through here at
    // each blink.
    if (range->start != m_caret || range->length != length)
    {
        range->start = m_caret;
        range->length = length;
        m_view->InvalidateHighlights();
    }
}

void QvxTextEditor::HideBlockCaret()
{
    m_flags &= uint16_t(~kBlockCaret);
    QvxHighlightRange* range = m_view->GetHighlighter()->FindById(QvxHighlightList::kBlockCaretId);
    if (range && range->length != 0)
    {
        // The highlight is emptied and kept, so UpdateBlockCaret finds it again by id.
        range->length = 0;
        m_view->InvalidateHighlights();
    }
}

// --- Geometry --------------------------------------------------------------------------

bool QvxTextEditor::GetCharRect(uint32_t position, VRectF* rect, int32_t* lineIndex, uint32_t* entries,
                                bool skipComposition, uint32_t* alignment)
{
    // Measures a character in the lines' own space, before scrolling and the text rectangle are
    // applied: finds the line, then adds up the advances of the glyphs in front of the position.
    // Fails when no line with a text position holds it.
    const int32_t index = m_view->GetLineOfPosition(position);
    const QvxLayoutLine* line = index >= 0 ? m_view->GetLines().PeekLine(uint32_t(index)) : nullptr;
    if (!line || line->GetTextPos() < 0)
        return false;
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    const uint32_t count = line->GetGlyphCount();
    // The number of characters to pass on this line: position 23 on a line that starts at 20
    // passes 3.
    const int64_t target = int64_t(position) - line->GetTextPos();
    uint32_t i = 0;
    int64_t x = 0;
    // Entries before the first character (a bullet) take room but no position.
    while (i < count && glyphs[i].GetCharCount() == 0 && !(glyphs[i].flags & QvxLayoutGlyph::kParagraphEnd))
        x += glyphs[i++].GetAdvance();
    int64_t counted = 0;
    while (i < count && counted < target)
    {
        // Skipped composition glyphs add their width but no position. With 3 characters composed
        // at 5 on a line that starts at 0, position 6 lies behind nine one-character glyphs, while
        // 5 lies before the composition.
        if (!skipComposition || !(glyphs[i].flags & QvxLayoutGlyph::kComposition))
            counted += glyphs[i].GetCharCount();
        x += glyphs[i++].GetAdvance();
    }
    if (rect)
    {
        rect->left = float(line->GetX()) + float(x);
        rect->top = float(line->GetY());
        // Behind the last glyph there is nothing to cover, so the rectangle has no width.
        rect->right = rect->left + (i < count ? float(glyphs[i].GetAdvance()) : 0.0f);
        rect->bottom = rect->top + float(line->GetHeight());
    }
    if (lineIndex)
        *lineIndex = index;
    if (entries)
        *entries = i;
    if (alignment)
        *alignment = line->GetAlignment();
    return true;
}

bool QvxTextEditor::GetCaretRect(uint32_t position, VRectF* rect, int32_t* lineIndex, uint32_t* entries,
                                 bool skipComposition, uint32_t* alignment)
{
    VRectF box;
    if (!GetCharRect(position, &box, lineIndex, entries, skipComposition, alignment))
        return false;
    if (rect)
    {
        const VRectF& text = m_view->GetTextRect();
        // From the lines' space to the view's: the text rectangle's corner is added and the
        // scrolled distance taken off.
        const float dx = text.left - float(m_view->GetLines().GetHScroll());
        const float dy = text.top - float(m_view->GetLines().FirstVisibleOffset());
        rect->left = box.left + dx;
        rect->right = box.right + dx;
        rect->top = box.top + dy;
        rect->bottom = box.bottom + dy;
    }
    return true;
}

// Scrolls as little as it can to bring a position into view, and answers whether the scroll
// changed. Horizontal scrolling is settled first, then the line.
bool QvxTextEditor::ScrollToPosition(uint32_t position, bool skipComposition, bool fullWidth)
{
    VRectF rect;
    int32_t line = -1;
    uint32_t alignment = 0;
    if (!GetCaretRect(position, &rect, &line, nullptr, skipComposition, &alignment))
        return false;
    if (!fullWidth)
        rect.right = rect.left + kPixelTwips;
    const VRectF text = m_view->GetTextRect();
    // Already wholly inside the text rectangle: nothing to scroll.
    if (rect.left >= text.left && rect.right <= text.right && rect.top >= text.top && rect.bottom <= text.bottom)
        return false;
    // Text scaled to fit its view never scrolls.
    if ((m_view->GetSizingModes() >> 4) & 3)
        return false;

    bool changed = false;
    // Left-aligned lines are scrolled a margin further than needed, so that the caret does not
    // stop right at the edge.
    const float margin = alignment == QvxLayoutLine::kLeft ? kScrollMargin : 0.0f;
    const int64_t scroll = int64_t(m_view->GetHScroll());
    int64_t wanted = scroll;
    if (rect.right > text.right)
    {
        wanted = scroll + int64_t(rect.right - text.right) + int64_t(margin);
        // Never so far that the character before the caret leaves the view.
        VRectF before;
        int32_t beforeLine = -1;
        // The limit applies when the previous character is on the same line; at a line's start
        // there is none to keep in view.
        if (position > 0 && GetCharRect(position - 1, &before, &beforeLine, nullptr, skipComposition, nullptr) &&
            beforeLine == line)
        {
            // Measured by GetCharRect in the lines' space, where the horizontal scroll counts too,
            // so the two compare directly. The 40 is two pixels at kPixelTwips each.
            const int64_t limit = int64_t(before.left - 40.0f);
            if (wanted > limit)
                wanted = limit;
        }
    }
    else if (rect.left < text.left)
        wanted = scroll - int64_t(text.left - rect.left) - int64_t(margin);
    // Kept from going below 0, as the value is passed on unsigned.
    if (wanted < 0)
        wanted = 0;
    // Wrapped text only ever scrolls back.
    if ((m_view->GetOptions() & QvxTextView::kWordWrap) && wanted > scroll)
        wanted = scroll;
    if (wanted != scroll)
        changed = m_view->SetHScroll(uint32_t(wanted)) || changed;

    const uint32_t first = m_view->GetScroll();
    // A line above the view becomes its first line; one below is brought to the bottom, so the
    // text moves no further than needed.
    if (line >= 0 && uint32_t(line) < first)
        changed = m_view->SetScroll(uint32_t(line)) || changed;
    else if (line >= 0 && uint32_t(line) > m_view->GetBottomScroll())
    {
        m_view->ScrollLineToBottom(uint32_t(line));
        changed = changed || m_view->GetScroll() != first;
    }
    return changed;
}

// --- Drawing ---------------------------------------------------------------------------

void QvxTextEditor::ComputeCaretRect()
{
    // The lines have to be current before the caret is measured against them.
    m_view->Update();
    // Left empty when there is no caret or its line is not found; DisplayCaret then draws nothing.
    m_caretRect = VRectF();
    VRectF box;
    if (m_caret >= 0 && GetCharRect(uint32_t(m_caret), &box, nullptr, nullptr, true, nullptr))
    {
        // Only the left edge is kept; DisplayCaret works out the width for the device.
        m_caretRect.left = m_caretRect.right = box.left;
        m_caretRect.top = box.top;
        m_caretRect.bottom = box.bottom;
    }
    // The caret takes the colour of the text typed at it, or of the highlight over it.
    m_caretColor = 0xFF000000u;
    const QvxCharFormat* format = m_view->GetDocument()->GetDefaultCharFormat();
    if (format && format->Has(QvxCharFormat::kHasColor))
        m_caretColor = format->GetColor();
    QvxHighlightList* highlights = m_view->GetHighlighter();
    if (highlights->Count() != 0 && m_caret >= 0)
    {
        // The cursor merges the ranges by their adjusted places, which may be out of date while
        // the list is not clean.
        if (!highlights->IsClean())
            highlights->AdjustForComposition(m_view->GetComposition());
        // Covers just the caret's position, so the colour is the merged one at that place.
        const QvxHighlightCursor cursor = highlights->MakeCursor(m_caret, m_caret + 1);
        if (cursor.flags & QvxHighlightRange::kTextColor)
            m_caretColor = cursor.textColor;
    }
    // Remembered so that DisplayCaret can tell a later layout from the one measured here.
    m_caretRectLayout = m_view->GetLayoutCount();
    m_caretRectValid = true;
}

void QvxTextEditor::DisplayCaret(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform)
{
    // A block caret is left out here because the highlighter shows it.
    if (!pass || !IsCaretShown() || IsReadOnly() || (m_flags & kBlockCaret) || m_caret < 0)
        return;
    QvxRenderer* renderer = pass->GetRenderer();
    if (!renderer)
        return;
    // Updated before the layout counts are compared; otherwise a pending layout would go unnoticed
    // and the old rectangle would be used.
    m_view->Update();
    if (!m_caretRectValid || m_caretRectLayout != m_view->GetLayoutCount())
        ComputeCaretRect();
    if (m_caretRect.bottom <= m_caretRect.top)
        return;

    QvxFormattedLines& lines = m_view->GetLines();
    const VRectF& text = m_view->GetTextRect();
    const VRectF view = m_view->GetViewRect();
    // The cached rectangle is in the lines' space and is shifted at each drawing, so scrolling
    // alone does not make it invalid.
    const float dx = text.left - float(lines.GetHScroll());
    const float dy = text.top - float(lines.FirstVisibleOffset());
    float x0 = m_caretRect.left + dx;
    const float y0 = m_caretRect.top + dy;
    float y1 = m_caretRect.bottom + dy;
    // On a last line that is partly cut off but counts as visible, the caret is shortened to the
    // view's edge; otherwise the test below would drop it.
    if (y1 > view.bottom)
    {
        const int32_t line = m_view->GetLineOfPosition(uint32_t(m_caret));
        if (line >= 0 && lines.IsLineVisibleScrolled(uint32_t(line)))
            y1 = view.bottom;
    }
    // A caret that does not lie wholly within the view is not drawn.
    if (x0 < view.left || x0 > view.right || y0 < view.top || y1 > view.bottom || y1 <= y0)
        return;

    // One device pixel wide, on a whole pixel.
    VMatrix2D device = pass->GetStageMatrix();
    device.MultiplyRight(matrix);
    VMatrix2D inverse;
    inverse.SetInverseOf(device);
    VPointF onDevice;
    device.TransformPoint(onDevice, VPointF{x0, y0});
    // Rounds to the nearest whole pixel: 10.3 becomes 10 and 10.6 becomes 11.
    onDevice.x = std::floor(onDevice.x + 0.5f);
    VPointF left;
    VPointF right;
    // Both edges are taken back through the inverse, which gives the width of one device pixel in
    // the view's units. At 0.05 pixels to a unit, without rotation, that is 20 units.
    inverse.TransformPoint(left, onDevice);
    inverse.TransformPoint(right, VPointF{onDevice.x + 1.0f, onDevice.y});
    x0 = left.x;
    const float width = right.x - left.x;

    // A unit square under a matrix stretched to the caret's sides: a caret thinner than a
    // twip keeps its exact width, which whole 16-bit twips could not hold.
    VMatrix2D m = matrix;
    // The corner is moved to (x0, y0) while the matrix still has its old scale. Then the x column
    // is stretched by the width and the y column by the height; scaling first would spoil the
    // translation.
    m.tx += m.sx * x0 + m.shx * y0;
    m.ty += m.shy * x0 + m.sy * y0;
    m.sx *= width;
    m.shy *= width;
    m.shx *= y1 - y0;
    m.sy *= y1 - y0;
    static const int16_t kCorners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Two triangles that share the diagonal between corners 1 and 2.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    VColor color;
    colorTransform.ApplyToColor(color, VColor{m_caretColor});
    renderer->SetMatrix(m);
    renderer->SetSolidFill(color);
    renderer->SetVertexData(kCorners, 4, kQvxVertexXY16, QvxCachedDataRef());
    renderer->SetIndexData(kIndices, 6, kQvxIndex16, QvxCachedDataRef());
    renderer->DrawIndexedTriangleList(0, 0, 4, 0, 2);
    // Takes the corner and index arrays off the renderer again, so that they do not stay set for
    // later drawing.
    renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef());
    renderer->SetIndexData(nullptr, 0, 0, QvxCachedDataRef());
}
