/*
 * Replays the format of a line while stepping through its entries. ReadEntry consumes the
 * reference slots that the current entry announces, so it must run exactly once per entry and in
 * order; the constructor, Init and Advance see to that. Font and colour stay in force until an
 * entry changes them, while a highlight replaces the colour shown and leaves the format colour
 * alone. The walk owns one reference to the font and one to the image it shows.
 */
#include "text/layout/QvxLayoutGlyphIterator.h"

#include "fonts/QvxResolvedFont.h"
#include "text/QvxTextImage.h"

QvxLayoutGlyphIterator::QvxLayoutGlyphIterator(QvxLayoutGlyph* entries, uint32_t count, QvxLayoutRef* refs)
    : m_current(entries), m_end(entries + count), m_nextRef(refs)
{
    ReadEntry();
}

QvxLayoutGlyphIterator::~QvxLayoutGlyphIterator()
{
    ReleaseHeld();
}

void QvxLayoutGlyphIterator::ReleaseHeld()
{
    if (m_image)
        m_image->Release();
    m_image = nullptr;
    if (m_font)
        m_font->Release();
    m_font = nullptr;
}

void QvxLayoutGlyphIterator::Init(QvxLayoutGlyph* entries, uint32_t count, QvxLayoutRef* refs,
                                  QvxHighlightList* highlights, int32_t textPos)
{
    // ReadEntry drops only the image, so a font held from an earlier line would otherwise show on
    // entries that announce none.
    ReleaseHeld();
    m_color = m_formatColor = m_underlineColor = 0;
    m_underlineStyle = 0;
    m_pending = 0;
    m_cursor = QvxHighlightCursor();
    if (highlights)
        m_cursor = highlights->MakeCursor(textPos, 0x7FFFFFFF);
    m_highlightFlags = m_cursor.flags;
    m_current = entries;
    m_end = entries + count;
    m_nextRef = refs;
    ReadEntry();
}

void QvxLayoutGlyphIterator::ReadEntry()
{
    // An image belongs to the one entry that announces it.
    if (m_image)
        m_image->Release();
    m_image = nullptr;
    if (IsAtEnd())
        return;
    const QvxLayoutGlyph& entry = *m_current;
    if (entry.flags & QvxLayoutGlyph::kFormatChange)
    {
        if (entry.flags & QvxLayoutGlyph::kFontRef)
        {
            // The new font gains its reference before the old one is dropped, so announcing the
            // same font again cannot free it in between.
            QvxResolvedFont* font = (m_nextRef++)->font;
            if (font)
                font->AddRef();
            if (m_font)
                m_font->Release();
            m_font = font;
        }
        if (entry.flags & QvxLayoutGlyph::kColorRef)
        {
            m_color = (m_nextRef++)->color;
            m_formatColor = m_color;
        }
        if (entry.flags & QvxLayoutGlyph::kImageRef)
        {
            m_image = (m_nextRef++)->image;
            if (m_image)
                m_image->AddRef();
        }
    }
    if (entry.flags & QvxLayoutGlyph::kUnderline)
    {
        m_underlineStyle = 1;
        m_underlineColor = m_color;
    }
    else
    {
        m_underlineStyle = 0;
    }
    if (m_cursor.IsAtEnd())
        return;
    m_color = m_formatColor;
    // The wrap-end test lets a hyphen added at a break, which covers no character, take the
    // highlight at the cursor.
    if (entry.GetCharCount() != 0 || (entry.flags & QvxLayoutGlyph::kWrapEnd))
    {
        if (m_cursor.flags & QvxHighlightRange::kTextColor)
            m_color = m_cursor.textColor;
        if (m_cursor.flags & QvxHighlightRange::kStyleMask)
            m_underlineStyle = m_cursor.flags & QvxHighlightRange::kStyleMask;
        m_underlineColor =
            (m_cursor.flags & QvxHighlightRange::kUnderlineColor) ? m_cursor.underlineColor : m_color;
    }
}

void QvxLayoutGlyphIterator::Advance()
{
    if (IsAtEnd())
        return;
    // With counts 3, 0, 1 the first step stores 3 and leaves the cursor; the second reaches the
    // entry with 1 and moves the cursor by 3.
    if (m_pending == 0)
        m_pending = m_current->GetCharCount();
    ++m_current;
    if (!IsAtEnd() && m_current->GetCharCount() != 0 && m_pending != 0 && !m_cursor.IsAtEnd())
    {
        m_cursor.Advance(int32_t(m_pending));
        m_pending = 0;
    }
    ReadEntry();
}
