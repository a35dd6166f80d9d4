#pragma once

#include <cstdint>
#include <string>

#include "kernel/text/VString.h"
#include "tests/support/recording/RecordingTextViewListener.h"
#include "tests/text/TextViewFixture.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxTextImage.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"
#include "text/edit/QvxTextEditor.h"

// An editor over the fixed-advance view of TextViewFixture (characters 200 twips wide,
// lines 400 high) in a view of `columns` characters by `rows` lines at (0, 0), with the
// default key map, a clipboard of its own, a recording listener and a clock the test sets.
class TextEditorFixture : public TextViewFixture
{
protected:
    // The field an editor is made for.
    struct Field
    {
        const char16_t* text = u"";
        uint32_t columns = 10;
        uint32_t rows = 3;
        bool multiline = false;
        bool wordWrap = false;
        bool readOnly = false;
        bool selectable = true;
        bool password = false;
        bool overwrite = false;
        bool smiley = false;  // ":)" shown as one image 400 twips wide
        uint32_t maxChars = 0;

        Field& Multiline() { multiline = true; return *this; }
        Field& WordWrap() { wordWrap = true; return *this; }
        Field& ReadOnly() { readOnly = true; return *this; }
        Field& Password() { password = true; return *this; }
        Field& Overwrite() { overwrite = true; return *this; }
        Field& Smiley() { smiley = true; return *this; }
        Field& Limit(uint32_t n) { maxChars = n; return *this; }
        Field& Size(uint32_t c, uint32_t r) { columns = c; rows = r; return *this; }
    };
    static Field Text(const char16_t* text)
    {
        Field field;
        field.text = text;
        return field;
    }

    static inline uint64_t s_now = 0;
    static uint64_t Now() { return s_now; }

    void SetUp() override
    {
        TextViewFixture::SetUp();
        s_now = 100000;
        QvxTextEditor::SetClock(&Now);
        m_clipboard = new QvxClipboardState;
        m_keys = QvxEditKeyBindings::CreateDefault();
    }
    void TearDown() override
    {
        // The editor holds the view: Reset lets both go.
        if (m_view)
            m_view->Reset();
        m_editor = nullptr;
        if (m_clipboard)
            m_clipboard->Release();
        if (m_keys)
            m_keys->Release();
        QvxTextEditor::SetClock(nullptr);
        TextViewFixture::TearDown();
    }

    // Shapes the view, sets the text and makes the editor with the caret at 0.
    QvxTextEditor* MakeEditor(const Field& field)
    {
        m_view->SetMultiline(field.multiline);
        m_view->SetWordWrap(field.wordWrap);
        m_view->SetPassword(field.password);
        m_view->SetMaxChars(field.maxChars);
        VRectF rect;
        rect.right = 80.0f + 200.0f * float(field.columns);
        rect.bottom = 80.0f + 400.0f * float(field.rows);
        m_view->SetViewRect(rect, false);
        m_view->SetListener(&m_listener);
        if (field.smiley)
        {
            QvxTextImage* image = new QvxTextImage;
            image->width = 400;
            image->height = 300;
            QvxImageSubstitution entry;
            entry.pattern[0] = u':';
            entry.pattern[1] = u')';
            entry.length = 2;
            entry.image = image;
            m_view->AddImageSubstitution(entry);
            image->Release();
        }
        m_view->SetWideText(field.text, -1);
        m_editor = m_view->GetOrCreateEditor();
        if (!m_editor)
            return nullptr;
        m_editor->SetReadOnly(field.readOnly);
        m_editor->SetSelectable(field.selectable);
        m_editor->SetOverwriteMode(field.overwrite);
        m_editor->SetClipboard(m_clipboard);
        m_editor->SetKeyBindings(m_keys);
        m_editor->SetCaretIndex(0);
        return m_editor;
    }

    std::string DocumentText() const { return m_view->GetDocument()->GetText().ToCStr(); }
    std::u16string ClipboardText() const
    {
        return std::u16string(m_clipboard->GetText(), m_clipboard->GetTextLength());
    }
    // A point of the field in the left half of a character cell (a click there puts the
    // caret before the character), for a view that is not scrolled.
    static float CellX(uint32_t column) { return 40.0f + 200.0f * float(column) + 50.0f; }
    static float CellY(uint32_t line) { return 40.0f + 400.0f * float(line) + 200.0f; }

    QvxTextEditor* m_editor = nullptr;
    QvxClipboardState* m_clipboard = nullptr;
    QvxEditKeyBindings* m_keys = nullptr;
    RecordingTextViewListener m_listener;
};
