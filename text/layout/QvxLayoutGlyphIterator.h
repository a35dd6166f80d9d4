#pragma once

#include <cstdint>

#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxLayoutGlyph.h"
#include "text/layout/QvxLayoutLine.h"

class QvxResolvedFont;
class QvxTextImage;

// Walks the glyph entries of one line with their format changes (font, colour, image
// announced by the entries and read from the line's reference array) and, when started
// with a highlight list, the merged highlight of each entry's characters. Entries that
// cover no character (the tails of a cluster) keep the highlight position of the
// character before them. Holds one reference to the current font and image.
class QvxLayoutGlyphIterator
{
public:
    // An iterator that is at its end.
    QvxLayoutGlyphIterator() = default;
    // A plain walk without highlights.
    QvxLayoutGlyphIterator(QvxLayoutGlyph* entries, uint32_t count, QvxLayoutRef* refs);
    ~QvxLayoutGlyphIterator();
    QvxLayoutGlyphIterator(const QvxLayoutGlyphIterator&) = delete;
    QvxLayoutGlyphIterator& operator=(const QvxLayoutGlyphIterator&) = delete;

    // Restarts the walk; with a list, highlights are merged from `textPos` (the first
    // entry's character) on.
    void Init(QvxLayoutGlyph* entries, uint32_t count, QvxLayoutRef* refs, QvxHighlightList* highlights,
              int32_t textPos);

    bool IsAtEnd() const { return m_current == nullptr || m_current >= m_end; }
    QvxLayoutGlyph* Entry() const { return m_current; }
    // Moves to the next entry, moving the highlight cursor by the characters behind.
    void Advance();
    // Takes the format changes and the highlight of the current entry.
    void ReadEntry();

    uint32_t GetColor() const { return m_color; }
    uint32_t GetFormatColor() const { return m_formatColor; }
    uint32_t GetUnderlineColor() const { return m_underlineColor; }
    uint32_t GetUnderlineStyle() const { return m_underlineStyle; }
    QvxResolvedFont* GetFont() const { return m_font; }
    QvxTextImage* GetImage() const { return m_image; }
    const QvxHighlightCursor& Highlight() const { return m_cursor; }
    uint8_t StartHighlightFlags() const { return m_highlightFlags; }

private:
    void ReleaseHeld();

    QvxLayoutGlyph* m_current = nullptr;
    QvxLayoutGlyph* m_end = nullptr;
    QvxLayoutRef* m_nextRef = nullptr;
    QvxHighlightCursor m_cursor;
    uint8_t m_highlightFlags = 0;
    uint32_t m_color = 0;
    uint32_t m_formatColor = 0;
    uint32_t m_underlineColor = 0;
    QvxResolvedFont* m_font = nullptr;
    QvxTextImage* m_image = nullptr;
    uint32_t m_underlineStyle = 0;
    uint32_t m_pending = 0;
};
