/*
 * Keeps a composed string in a paragraph of its own, built with the document's pool, and offers it
 * to the view as a composition span. The constructor reserves the clause highlights in the view's
 * highlighter, AddClause fills them in order and ClearClauses empties them. The position and the
 * string have to be set before the clauses, because SetString clears them and AddClause works from
 * the position it finds. SetString and SetPosition tell the view through NotifyView, while clause
 * changes invalidate its highlights instead.
 */
#include "text/edit/QvxImeComposition.h"

#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxHighlightList.h"
#include "text/edit/QvxTextEditor.h"

QvxImeComposition::QvxImeComposition(QvxTextEditor* editor) : m_editor(editor)
{
    QvxTextView* view = m_editor->GetView();
    QvxTextDocument* document = view->GetDocument();
    // A view without a document gives no pool: format and text stay null, the length is 0 and
    // SetString stores nothing.
    m_pool = document ? document->GetFormatPool() : nullptr;
    if (m_pool)
    {
        m_pool->AddRef();
        if (const QvxCharFormat* base = document->GetDefaultCharFormat())
            m_format = m_pool->GetCharFormat(*base);
        else
            m_format = m_pool->GetCharFormat(QvxCharFormat(m_pool->Heap()));
        m_text = QvxParagraph::Create(m_pool);
        if (m_text)
            m_text->EnsureTerminator(m_pool, m_format);
    }
    // The clauses' highlights are reserved now, empty, so that their ids stay the same
    // while the input method marks and unmarks them.
    QvxHighlightList* highlights = view->GetHighlighter();
    for (uint32_t i = 0; i < kMaxClauses; ++i)
    {
        QvxHighlightRange empty;
        empty.start = 0;
        empty.length = 0;
        QvxHighlightRange* added = highlights->Add(empty);
        // Id 0 marks a slot whose highlight could not be added; the destructor skips it.
        m_clauseIds[i] = added ? added->id : 0;
    }
}

QvxImeComposition::~QvxImeComposition()
{
    // The highlighter is reached through the editor, which must therefore still hold its view
    // here.
    QvxTextView* view = m_editor->GetView();
    QvxHighlightList* highlights = view->GetHighlighter();
    for (uint32_t id : m_clauseIds)
        if (id != 0)
            highlights->RemoveById(id);
    if (view->GetComposition() == this)
        view->SetComposition(nullptr);
    delete m_text;
    if (m_format)
        m_format->Release();
    if (m_pool)
        m_pool->Release();
}

int32_t QvxImeComposition::CompositionLength() const
{
    return m_text ? int32_t(m_text->LengthWithoutTerminator()) : 0;
}

const char16_t* QvxImeComposition::CompositionText() const
{
    return m_text ? m_text->Text() : nullptr;
}

void QvxImeComposition::NotifyView()
{
    m_editor->GetView()->SetComposition(this);
}

void QvxImeComposition::SetString(const char16_t* text, int32_t count)
{
    ClearClauses();
    if (m_text && m_pool)
    {
        if (count < 0)
        {
            count = 0;
            while (text && text[count] != 0 && count < INT32_MAX)
                ++count;
        }
        m_text->Clear();
        if (text && count > 0)
            m_text->SetText(m_pool, text, count);
        const uint32_t length = m_text->LengthWithoutTerminator();
        if (length != 0)
            m_text->SetRun(0, length, m_format);
        // Done after Clear and SetText, so the terminator stands behind the new text; an empty
        // string gets one too.
        m_text->EnsureTerminator(m_pool, m_format);
    }
    NotifyView();
}

void QvxImeComposition::SetPosition(int32_t position)
{
    m_position = position;
    NotifyView();
}

void QvxImeComposition::SetCursor(int32_t offset)
{
    m_cursor = offset;
    m_editor->InvalidateCaretRect();
    m_editor->ShowCaret(true, false);
    // Added in 64 bits, since two large int32 values would overflow; a sum outside 0 to INT32_MAX
    // is not scrolled to.
    const int64_t at = int64_t(m_position) + offset;
    if (at >= 0 && at <= INT32_MAX)
        m_editor->ScrollToPosition(uint32_t(at), false, false);
}

void QvxImeComposition::AddClause(int32_t offset, int32_t length, uint32_t style)
{
    // The style index comes from the input method: one outside the table adds nothing.
    if (style >= QvxImeStyleSet::kStyleCount)
        return;
    m_clausesPresent = true;
    if (m_clauseCount >= kMaxClauses)
        return;
    QvxTextView* view = m_editor->GetView();
    QvxHighlightRange* range = view->GetHighlighter()->FindById(m_clauseIds[m_clauseCount]);
    if (!range)
        return;
    const QvxImeStyle& s = m_styles.styles[style];
    range->start = m_position;
    range->offset = offset;
    range->length = length;
    range->backgroundColor = s.backgroundColor;
    range->textColor = s.textColor;
    range->underlineColor = s.underlineColor;
    range->flags = s.flags;
    // Advanced once the highlight was found and filled, so the slots below the count are those in
    // use, which ClearClauses walks.
    ++m_clauseCount;
    view->InvalidateHighlights();
    if (length != 0)
    {
        // The end is scrolled to first and the start last, so the start wins when both do not fit:
        // position 5, offset 2, length 4 goes to 11, then to 7.
        const int64_t end = int64_t(m_position) + offset + length;
        const int64_t begin = int64_t(m_position) + offset;
        if (end >= 0 && end <= INT32_MAX)
            m_editor->ScrollToPosition(uint32_t(end), false, false);
        if (begin >= 0 && begin <= INT32_MAX)
            m_editor->ScrollToPosition(uint32_t(begin), false, false);
    }
}

void QvxImeComposition::ClearClauses()
{
    QvxTextView* view = m_editor->GetView();
    QvxHighlightList* highlights = view->GetHighlighter();
    for (uint32_t i = 0; i < m_clauseCount; ++i)
        if (QvxHighlightRange* range = highlights->FindById(m_clauseIds[i]))
        {
            // Emptied, not removed: the slot keeps its id for the next AddClause.
            range->start = 0;
            range->length = 0;
        }
    view->InvalidateHighlights();
    m_clauseCount = 0;
}
