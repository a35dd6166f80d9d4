#pragma once

#include <cstdint>

#include "fonts/compact/QvxCompactTypefaceBase.h"

// A DefineFont2 or DefineFont3 compacted while it loads: the font compactor writes the
// compacted string into pages of this typeface (Qvx_ReadDefineFontCompacting), and the
// converter copies the string into a DefineCompactedFont tag.
class QvxCompactTypeface : public QvxCompactTypefaceBase<QvxCompactPagedBytes>
{
public:
    QvxCompactTypeface() = default;

    // The glyph count of the DefineFont2/3 the font was made from.
    uint32_t GlyphCount() const override { return m_sourceGlyphCount; }
    bool HasOutlines() const override { return m_sourceGlyphCount != 0; }
    void SetSourceGlyphCount(uint32_t count) { m_sourceGlyphCount = count; }

    // The storage the compactor writes into.
    QvxCompactPagedBytes& Output() { return m_bytes; }
    // Parses the written string; false when it cannot be parsed or its nominal size is 0
    // (the font then has no glyphs).
    bool FinishCompacting() { return OpenHeader() && m_header.nominalSize != 0; }
    // Copies the parsed string (StringSize bytes) to `out`.
    void CopyString(uint8_t* out) const { m_bytes.CopyOut(0, StringSize(), out); }

protected:
    ~QvxCompactTypeface() override = default;

private:
    uint32_t m_sourceGlyphCount = 0;
};
