/*
 * Passes the document's edit notifications to its view: inserted or removed text marks the
 * paragraphs changed, and a removed paragraph is handed over itself. After DetachView the handlers
 * do nothing.
 */
#include "text/document/QvxViewDocument.h"

#include "text/QvxTextView.h"

void QvxViewDocument::OnTextInserted(uint32_t, uint32_t, const char*)
{
    if (m_view)
        m_view->MarkChanged(QvxTextView::kChangeParagraphs);
}

void QvxViewDocument::OnWideTextInserted(uint32_t, uint32_t, const char16_t*)
{
    if (m_view)
        m_view->MarkChanged(QvxTextView::kChangeParagraphs);
}

void QvxViewDocument::OnTextRemoved(uint32_t, uint32_t)
{
    if (m_view)
        m_view->MarkChanged(QvxTextView::kChangeParagraphs);
}

void QvxViewDocument::OnParagraphRemoved(QvxParagraph* paragraph)
{
    if (m_view)
        m_view->OnParagraphRemoved(paragraph);
}
