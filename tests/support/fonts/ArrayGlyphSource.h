#pragma once

#include <cstdint>
#include <vector>

#include "fonts/glyphs/QvxGlyphSource.h"

// The glyph source of tests and benchmarks: lines held as plain arrays, walked as the
// font cache's batch filler walks a line buffer. Flags the filler writes land in the
// arrays, where a test reads them back.
class ArrayGlyphSource : public QvxGlyphSource
{
public:
    struct Line
    {
        VPointF origin;
        bool visible = true;
        std::vector<QvxGlyphSourceEntry> entries;
    };

    // A new visible line at `origin` (x, baseline), and its index.
    uint32_t AddLine(float x, float baseline, bool visible = true);
    // Appends an entry to the last line and answers it for further settings.
    QvxGlyphSourceEntry& AddEntry(uint16_t glyph, int32_t advance, float sizePixels, uint16_t flags,
                                  QvxFontResource* font, uint32_t color = 0xFF000000u);

    Line& LineAt(uint32_t line) { return m_lines[line]; }
    QvxGlyphSourceEntry& EntryAt(uint32_t line, uint32_t entry) { return m_lines[line].entries[entry]; }
    // Entries with the raster bit, over every line.
    uint32_t RasterCount() const;
    // Sets or clears `flags` on every entry.
    void SetFlagsEverywhere(uint16_t flags, bool on);

    uint32_t LineCount() const override { return uint32_t(m_lines.size()); }
    bool IsLineVisible(uint32_t line) const override { return line < m_lines.size() && m_lines[line].visible; }
    VPointF LineOrigin(uint32_t line) const override { return line < m_lines.size() ? m_lines[line].origin : VPointF{}; }
    void BeginLine(uint32_t line) override;
    bool NextEntry(QvxGlyphSourceEntry* entry) override;
    void SetEntryFlags(uint16_t flags) override;

    // Number of SetEntryFlags calls.
    uint32_t FlagWrites() const { return m_flagWrites; }

private:
    std::vector<Line> m_lines;
    uint32_t m_line = 0;
    uint32_t m_next = 0;
    uint32_t m_flagWrites = 0;
};
