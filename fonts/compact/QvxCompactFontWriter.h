#pragma once

#include <cstdint>

#include "fonts/compact/QvxCompactFontFormat.h"
#include "kernel/VStatRegistry.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/containers/VPagedArray.h"

// The font compactor: writes the compacted string of a font into paged storage while the
// font's tag is read. Outlines come in as paths in units of N per em; contours are
// normalised (closing vertex dropped, degenerate contours removed, started at their
// lowest-leftmost line vertex), edges take their shortest encoding, and with merging on,
// identical contours and identical glyphs are stored once.
//
// In calling order for one font: StartFont; per glyph ClearPath, MoveTo / LineTo /
// CurveTo, EndGlyph; then SetGlyphCode, SetMetrics, SetGlyphAdvance, AddKerningPair;
// EndFont. The header's glyph count and data size are right after every EndGlyph, so a
// string cut after a glyph is consistent up to it.
class QvxCompactFontWriter
{
public:
    explicit QvxCompactFontWriter(QvxCompactPagedBytes& output);
    QvxCompactFontWriter(const QvxCompactFontWriter&) = delete;
    QvxCompactFontWriter& operator=(const QvxCompactFontWriter&) = delete;

    void StartFont(const char* name, uint32_t flags, uint32_t nominalSize, int32_t ascent, int32_t descent,
                   int32_t leading);

    // Coordinates outside -16384..16383 are clamped: the format cannot hold them.
    void ClearPath();
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    void EndGlyph(bool merge);

    // Glyph indices at or past the glyph count are ignored.
    void SetGlyphCode(uint32_t glyph, uint32_t code);
    void SetMetrics(int32_t ascent, int32_t descent, int32_t leading);
    void SetGlyphAdvance(uint32_t glyph, uint32_t advance);
    // Kept only when both codes belong to glyphs.
    void AddKerningPair(uint32_t code1, uint32_t code2, int32_t adjustment);
    void EndFont();

    uint32_t GlyphCount() const { return m_glyphCount; }
    uint32_t DataSize() const { return m_dataSize; }
    // Whether memory ran out: the string is then incomplete.
    bool Failed() const { return m_failed || m_out.Failed(); }

    // Contours and glyphs found equal to earlier ones (with merging).
    uint32_t SharedContourCount() const { return m_sharedContours; }
    uint32_t SharedGlyphCount() const { return m_sharedGlyphs; }

    static constexpr uint32_t kMaxContours = 0x7FFF;  // the UInt15 contour count

private:
    struct Vertex
    {
        int16_t x;
        int16_t y;
        uint8_t curve;  // 1 for a control point and its anchor
    };
    struct Contour
    {
        uint32_t first;
        uint32_t count;
    };
    struct GlyphInfo
    {
        uint16_t code;
        uint16_t advance;
        uint32_t offset;
    };
    struct KerningPair
    {
        uint16_t code1;
        uint16_t code2;
        int32_t adjustment;
    };
    struct Bounds
    {
        int32_t xmin, ymin, xmax, ymax;
    };
    // A chain of stored contours or glyphs with one hash.
    struct ShareEntry
    {
        uint32_t offset;
        uint32_t length;  // glyphs: bytes; contours: unused
        int32_t next;
    };
    class ShareTable
    {
    public:
        // The first entry of the hash's chain, or -1.
        int32_t First(uint32_t hash) const;
        const ShareEntry& At(int32_t index) const { return m_entries[uint32_t(index)]; }
        bool Add(uint32_t hash, uint32_t offset, uint32_t length);
        void Clear();

    private:
        VArray<ShareEntry, VElementTraits<ShareEntry>, VGlobalStorage<VStatId::Fonts>> m_entries;
        VHashSet<uint32_t, int32_t, VIdentityHashTraits<uint32_t>, VElementTraits<int32_t>,
                 VGlobalStorage<VStatId::Fonts>>
            m_heads;
    };

    template <class T>
    using Pages = VPagedArray<T, 64, 64, VGlobalStorage<VStatId::Fonts>>;

    void CloseContour();
    void AppendVertex(int32_t x, int32_t y, uint8_t curve);
    Bounds ComputeBounds() const;
    // Writes one contour's edge records; answers their hash.
    uint32_t WriteEdges(const Contour& contour, uint32_t* edgeBytes);
    bool SameContourAt(uint32_t offset, uint32_t edgeCount, uint32_t start, uint32_t length) const;
    bool SameBytes(uint32_t a, uint32_t b, uint32_t length) const;
    uint32_t HashRange(uint32_t start, uint32_t length) const;

    void Write(const uint8_t* bytes, uint32_t count);
    void WriteU16(uint32_t value);
    void WriteU32(uint32_t value);
    void WriteSInt15(int32_t value);
    void WriteUInt15(uint32_t value);
    void WriteUInt30(uint32_t value);
    void PatchU16(uint32_t offset, uint32_t value);
    void PatchU32(uint32_t offset, uint32_t value);

    bool HasCode(uint32_t code) const { return (m_codes[code >> 5] >> (code & 31)) & 1; }

    QvxCompactPagedBytes& m_out;
    Pages<Vertex> m_vertices;
    Pages<Contour> m_contours;
    Pages<Vertex> m_scratch;
    Pages<GlyphInfo> m_infos;
    Pages<KerningPair> m_kerning;
    ShareTable m_contourTable;
    ShareTable m_glyphTable;
    VArray<uint32_t, VElementTraits<uint32_t>, VGlobalStorage<VStatId::Fonts>> m_codes;  // 65536 bits
    bool m_contourOpen = false;
    bool m_failed = false;
    uint32_t m_nameEnd = 0;
    uint32_t m_countPosition = 0;
    uint32_t m_glyphCount = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_sharedContours = 0;
    uint32_t m_sharedGlyphs = 0;
};
