/*
 * Presents the lines of a buffer as a stream of glyph entries with their resolved format. A reader
 * calls BeginLine and then NextEntry until it returns false; SetEntryFlags in between applies to
 * the entry returned last. Without a buffer there are no lines, and a line that cannot be had
 * reads as empty.
 */
#include "text/layout/QvxLineGlyphSource.h"

#include "fonts/QvxResolvedFont.h"
#include "text/layout/QvxFormattedLines.h"

QvxLineGlyphSource::QvxLineGlyphSource(QvxFormattedLines* lines, QvxHighlightList* highlights, float scrollOffset)
    : m_lines(lines), m_highlights(highlights), m_scrollOffset(scrollOffset)
{
}

uint32_t QvxLineGlyphSource::LineCount() const
{
    return m_lines ? m_lines->LineCount() : 0;
}

bool QvxLineGlyphSource::IsLineVisible(uint32_t line) const
{
    if (!m_lines || line >= m_lines->LineCount())
        return false;
    if (m_lines->GetFlags() & QvxFormattedLines::kShowEveryLine)
        return true;
    return m_lines->IsLineVisible(line, m_scrollOffset);
}

VPointF QvxLineGlyphSource::LineOrigin(uint32_t line) const
{
    const QvxLayoutLine* l = m_lines ? m_lines->PeekLine(line) : nullptr;
    if (!l)
        return VPointF{};
    return VPointF{float(l->GetX()), float(l->GetY()) + l->GetBaseline() + m_scrollOffset};
}

void QvxLineGlyphSource::BeginLine(uint32_t line)
{
    m_started = false;
    m_last = nullptr;
    QvxLayoutLine* l = m_lines ? m_lines->PeekLine(line) : nullptr;
    // The iterator now stands on the first entry with its format already read, which is why the
    // first NextEntry must not advance.
    if (l)
        l->MakeGlyphIterator(&m_iterator, m_highlights);
    else
        m_iterator.Init(nullptr, 0, nullptr, nullptr, 0);
}

bool QvxLineGlyphSource::NextEntry(QvxGlyphSourceEntry* entry)
{
    if (m_started)
        m_iterator.Advance();
    m_started = true;
    // Cleared before the end test, so that flags set after the last entry go nowhere.
    m_last = nullptr;
    if (m_iterator.IsAtEnd())
        return false;
    QvxLayoutGlyph* glyph = m_iterator.Entry();
    m_last = glyph;
    entry->glyph = glyph->GetIndex();
    entry->advance = glyph->GetAdvance();
    entry->sizeWord = glyph->sizeField;
    entry->flags = glyph->flags;
    entry->color = m_iterator.GetColor();
    const QvxResolvedFont* font = m_iterator.GetFont();
    entry->font = font ? font->FontResource() : nullptr;
    entry->style = font ? (font->Style() & (kQvxGlyphStyleItalic | kQvxGlyphStyleBold)) : 0u;
    entry->offsetX = font ? font->Adjustment1() : 0.0f;
    entry->offsetY = font ? font->Adjustment2() : 0.0f;
    return true;
}

void QvxLineGlyphSource::SetEntryFlags(uint16_t flags)
{
    // The whole flag word is replaced: the caller must pass back the bits it wants kept, such as
    // kNegativeAdvance and kSixteenths, which give the advance and size their meaning.
    if (m_last)
        m_last->flags = flags;
}
