/*
 * Keeps test lines and their glyph entries in nested arrays and replays them through a cursor. A
 * test first fills the arrays with AddLine and AddEntry; a reader then calls BeginLine to place
 * the cursor and NextEntry until it returns false. SetEntryFlags writes back into the entry handed
 * out last, so its effect depends on that cursor.
 */
#include "tests/support/fonts/ArrayGlyphSource.h"

uint32_t ArrayGlyphSource::AddLine(float x, float baseline, bool visible)
{
    Line line;
    line.origin = VPointF{x, baseline};
    line.visible = visible;
    m_lines.push_back(line);
    return uint32_t(m_lines.size() - 1);
}

QvxGlyphSourceEntry& ArrayGlyphSource::AddEntry(uint16_t glyph, int32_t advance, float sizePixels, uint16_t flags,
                                                QvxFontResource* font, uint32_t color)
{
    if (m_lines.empty())
        AddLine(0.0f, 0.0f);
    QvxGlyphSourceEntry entry;
    entry.glyph = glyph;
    entry.advance = advance;
    // Whole sizes in pixels, others in 1/16 pixel, as the line buffer keeps them.
    const float sixteenths = sizePixels * 16.0f;
    // A fraction is kept only below 256 pixels, since 256 x 16 = 4096 no longer fits the 12-bit
    // mask. Size 12.5 gives 200 sixteenths, whose low four bits are 8, so 200 is stored with the
    // flag; size 12 gives 192, whose low bits are 0, so plain 12 is stored.
    if (sizePixels < 256.0f && (uint32_t(sixteenths) & 15u) != 0)
    {
        entry.sizeWord = uint16_t(uint32_t(sixteenths) & 0x0FFFu);
        flags = uint16_t(flags | kQvxGlyphEntrySixteenths);
    }
    else
    {
        entry.sizeWord = uint16_t(sizePixels >= 4095.0f ? 4095u : uint32_t(sizePixels));
        flags = uint16_t(flags & ~kQvxGlyphEntrySixteenths);
    }
    entry.flags = flags;
    entry.font = font;
    entry.color = color;
    m_lines.back().entries.push_back(entry);
    // The reference points into the line's vector, so a later AddEntry on the same line can
    // invalidate it.
    return m_lines.back().entries.back();
}

uint32_t ArrayGlyphSource::RasterCount() const
{
    uint32_t n = 0;
    for (const Line& line : m_lines)
        for (const QvxGlyphSourceEntry& entry : line.entries)
            n += (entry.flags & kQvxGlyphEntryRaster) ? 1u : 0u;
    return n;
}

void ArrayGlyphSource::SetFlagsEverywhere(uint16_t flags, bool on)
{
    for (Line& line : m_lines)
        for (QvxGlyphSourceEntry& entry : line.entries)
            entry.flags = on ? uint16_t(entry.flags | flags) : uint16_t(entry.flags & ~flags);
}

void ArrayGlyphSource::BeginLine(uint32_t line)
{
    m_line = line;
    m_next = 0;
}

bool ArrayGlyphSource::NextEntry(QvxGlyphSourceEntry* entry)
{
    if (m_line >= m_lines.size() || m_next >= m_lines[m_line].entries.size())
        return false;
    *entry = m_lines[m_line].entries[m_next++];
    return true;
}

void ArrayGlyphSource::SetEntryFlags(uint16_t flags)
{
    ++m_flagWrites;
    // NextEntry has already moved past the entry, hence the minus one; before the first NextEntry
    // of a line nothing is written, though the call is still counted.
    if (m_line < m_lines.size() && m_next > 0 && m_next <= m_lines[m_line].entries.size())
        m_lines[m_line].entries[m_next - 1].flags = flags;
}
