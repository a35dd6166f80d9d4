/*
 * Holds the copied text in an array that counts its NUL and, after a styled copy, a separate
 * document with the formats. Both setters go through SetText, which drops the old styled copy
 * before it stores, so a styled copy does not outlast the text it belonged to.
 */
#include "text/edit/QvxClipboardState.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "text/QvxFormatPool.h"
#include "text/document/QvxTextDocument.h"

QvxClipboardState::~QvxClipboardState() { DropStyledText(); }

void QvxClipboardState::OnTextChanged(const char16_t* text, uint32_t length)
{
    (void)text;
    (void)length;
}

void QvxClipboardState::DropStyledText()
{
    if (m_styled)
        m_styled->Release();
    m_styled = nullptr;
}

bool QvxClipboardState::StoreText(const char16_t* text, uint32_t length)
{
    if (!text)
        length = 0;
    m_text.Clear();
    if (!m_text.Resize(length + 1))
    {
        m_text.Clear();
        return false;
    }
    if (length)
        std::memcpy(m_text.Data(), text, size_t(length) * sizeof(char16_t));
    m_text[length] = 0;
    return true;
}

const char16_t* QvxClipboardState::GetText() const
{
    static const char16_t kEmpty[1] = {0};
    return m_text.IsEmpty() ? kEmpty : m_text.Data();
}

bool QvxClipboardState::SetText(const char16_t* text, uint32_t length)
{
    DropStyledText();
    const bool stored = StoreText(text, length);
    // The hook also runs when storing failed; it then gets the empty string and length 0.
    OnTextChanged(GetText(), GetTextLength());
    return stored;
}

bool QvxClipboardState::SetStyledText(const char16_t* text, uint32_t length, const QvxTextDocument& document)
{
    if (!SetText(text, length))
        return false;
    // A pool of its own, in the global heap: the copy outlives the movie it came from.
    QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, true);
    if (!pool)
        return false;
    QvxTextDocument* copy = new QvxTextDocument(pool);
    // Giving up the creation reference here, before the null check, leaves the exits below with
    // only the copy to release.
    pool->Release();
    if (!copy)
        return false;
    copy->SetCrParagraphs((document.Flags() & QvxTextDocument::kCrParagraphs) != 0);
    if (!document.CopyRangeInto(*copy, 0, -1))
    {
        copy->Release();
        return false;
    }
    // The member is set once the copy is complete, so a failed copy leaves the plain text with no
    // styled document.
    m_styled = copy;
    return true;
}
