#pragma once

#include <cstdint>

#include "fonts/glyphs/QvxGlyphSource.h"
#include "text/layout/QvxLayoutGlyphIterator.h"

class QvxFormattedLines;
class QvxHighlightList;

// The font cache's view of a line buffer: the lines it may draw, their pen origins and
// their entries with the font, style, offsets and colour in force at each (highlights
// merged in), read through the same glyph iterator the display uses, so the raster and
// vector passes agree on every entry's format. The only write, SetEntryFlags, lands on the
// entry in the line block.
class QvxLineGlyphSource : public QvxGlyphSource
{
public:
    // `scrollOffset` is the vertical offset of the first visible line (minus the offset of
    // that line from line 0). The buffer and the list must outlive the source.
    QvxLineGlyphSource(QvxFormattedLines* lines, QvxHighlightList* highlights, float scrollOffset);

    uint32_t LineCount() const override;
    // Every line with show-every-line, else the buffer's visibility test.
    bool IsLineVisible(uint32_t line) const override;
    // (line x, line top + baseline + scroll offset); the caller adds the view's corner.
    VPointF LineOrigin(uint32_t line) const override;
    void BeginLine(uint32_t line) override;
    bool NextEntry(QvxGlyphSourceEntry* entry) override;
    void SetEntryFlags(uint16_t flags) override;

private:
    QvxFormattedLines* m_lines;
    QvxHighlightList* m_highlights;
    float m_scrollOffset;
    QvxLayoutGlyphIterator m_iterator;
    bool m_started = false;
    QvxLayoutGlyph* m_last = nullptr;
};
