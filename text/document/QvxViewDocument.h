#pragma once

#include "text/document/QvxTextDocument.h"

class QvxTextView;

// The document of a text view: every edit marks the view for layout, and a removed
// paragraph leaves its lines for the next layout pass to delete.
class QvxViewDocument : public QvxTextDocument
{
public:
    QvxViewDocument(QvxFormatPool* pool, QvxTextView* view) : QvxTextDocument(pool), m_view(view) {}

    // The view lets go before it dies.
    void DetachView() { m_view = nullptr; }

protected:
    ~QvxViewDocument() override = default;
    void OnTextInserted(uint32_t position, uint32_t count, const char* text) override;
    void OnWideTextInserted(uint32_t position, uint32_t count, const char16_t* text) override;
    void OnTextRemoved(uint32_t position, uint32_t count) override;
    void OnParagraphRemoved(QvxParagraph* paragraph) override;

private:
    QvxTextView* m_view;
};
