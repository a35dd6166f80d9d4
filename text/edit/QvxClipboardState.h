#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "loader/states/QvxState.h"

class QvxTextDocument;

// The text clipboard that every loader keeps (state id 24): what the text fields of all
// its movies cut, copy and paste. It holds the plain text and, after a styled copy, a
// document of its own with the formats of that text. The document and its format pool
// are made only by a styled copy, so a loader that never edits text pays for neither;
// the styled copy's pool drops the fonts that movies resolved, so it keeps no movie's
// fonts alive.
//
// This program has no system clipboard: OnTextChanged does nothing unless a host
// subclasses the state to pass the text on. One thread edits text; no locks.
class QvxClipboardState : public QvxState
{
public:
    QvxClipboardState() : QvxState(kQvxStateClipboard) {}

    // Drops the styled copy, stores the text and tells OnTextChanged. False when the
    // text could not be stored (the clipboard is then empty).
    bool SetText(const char16_t* text, uint32_t length);
    // As SetText, then keeps a copy of the whole document in a new document of its own
    // pool. False when the text or the copy could not be made (what was made is kept).
    bool SetStyledText(const char16_t* text, uint32_t length, const QvxTextDocument& document);

    // The plain text, NUL-terminated (an empty string when nothing was copied).
    const char16_t* GetText() const;
    uint32_t GetTextLength() const { return m_text.IsEmpty() ? 0u : m_text.Size() - 1; }
    // The styled copy, or null.
    const QvxTextDocument* GetStyledText() const { return m_styled; }

protected:
    ~QvxClipboardState() override;
    // Called whenever the plain text is set.
    virtual void OnTextChanged(const char16_t* text, uint32_t length);

private:
    void DropStyledText();
    bool StoreText(const char16_t* text, uint32_t length);

    VArray<char16_t> m_text;  // the text and its NUL; empty when nothing is stored
    QvxTextDocument* m_styled = nullptr;
};
