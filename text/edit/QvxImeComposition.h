#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "text/edit/QvxCompositionSpan.h"
#include "text/edit/QvxImeStyleSet.h"

class QvxCharFormat;
class QvxFormatPool;
class QvxParagraph;
class QvxTextEditor;

// The string an input method is composing in a text editor: shown in the view at its
// position although it is not document text, with one character format, a cursor inside
// it and up to ten clauses that the input method marks with the five segment styles.
// The formatter lays its characters out at the position (QvxCompositionSpan) and the
// highlighter places the clause highlights, reserved in the view's highlighter for the
// composition's life, inside it. Made and released by its editor; one thread.
class QvxImeComposition : public VRefCountedPlain, public QvxCompositionSpan
{
public:
    static constexpr uint32_t kMaxClauses = 10;

    // Takes the document's pool and default format and reserves the clause highlights.
    explicit QvxImeComposition(QvxTextEditor* editor);

    // Replaces the string (`count` -1: up to a zero unit); every clause is cleared.
    void SetString(const char16_t* text, int32_t count);
    void SetPosition(int32_t position);
    // Moves the cursor inside the string: the caret shows there and is scrolled into view.
    void SetCursor(int32_t offset);
    int32_t GetCursor() const { return m_cursor; }
    // Marks [offset, offset + length) of the string with style `style` (0 to 4). An index
    // outside the styles, or an eleventh clause, adds nothing.
    void AddClause(int32_t offset, int32_t length, uint32_t style);
    void ClearClauses();
    uint32_t ClauseCount() const { return m_clauseCount; }
    bool HasClauses() const { return m_clausesPresent; }
    // The highlight id of clause `index` (0 to 9).
    uint32_t ClauseHighlightId(uint32_t index) const { return index < kMaxClauses ? m_clauseIds[index] : 0; }
    // Takes every style the set has.
    void SetStyles(const QvxImeStyleSet& styles) { m_styles.Merge(styles); }
    const QvxImeStyleSet& GetStyles() const { return m_styles; }
    QvxCharFormat* GetFormat() const { return m_format; }

    // QvxCompositionSpan
    int32_t CompositionPosition() const override { return m_position; }
    int32_t CompositionLength() const override;
    const char16_t* CompositionText() const override;

    // Tells the view that the string, its place or its clauses changed.
    void NotifyView();

protected:
    ~QvxImeComposition() override;

private:
    QvxTextEditor* m_editor;  // not counted: the editor owns the composition
    QvxFormatPool* m_pool = nullptr;
    QvxCharFormat* m_format = nullptr;
    QvxParagraph* m_text = nullptr;
    int32_t m_position = 0;
    int32_t m_cursor = 0;
    bool m_clausesPresent = false;
    QvxImeStyleSet m_styles = QvxImeStyleSet::Defaults();
    uint32_t m_clauseIds[kMaxClauses] = {};
    uint32_t m_clauseCount = 0;
};
