/*
 * Answers typeface queries straight from the bytes of a compacted font string, decoding a glyph
 * only when it is asked for. OpenHeader has to run first: it fills m_header, m_stringSize and
 * m_name, and the queries then find their records through offsets in that header. A glyph's info
 * record gives its code, advance and outline offset; the offset starts a glyph reader, which
 * yields the bounding box or the edges. For a shape, VisitOutline feeds those edges to
 * ShapeBuilder, which adds one path per contour to a QvxPathShape.
 */
#pragma once

#include <cstdint>

#include "fonts/QvxTypeface.h"
#include "fonts/compact/QvxCompactFontFormat.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "render/shape/QvxPathShape.h"

class QvxLogState;

// What the two compacted typefaces share: every typeface operation over a compacted
// string in a storage (`Bytes`: QvxCompactFlatBytes or QvxCompactPagedBytes), with the
// header parsed once. Values of the string are in units of N per em; the operations
// answer font units (value x 1024 / N).
//
// A string that could not be parsed, or whose nominal size is 0, has no glyphs: every
// glyph answers the missing-glyph values.
template <class Bytes>
class QvxCompactTypefaceBase : public QvxTypeface
{
public:
    QvxTexGlyphSet* TexGlyphSet() const override { return m_texGlyphSet; }
    void SetTexGlyphSet(QvxTexGlyphSet* set) override
    {
        // The new set is referenced before the old one is released, so passing the set already
        // held cannot drop its last reference. Null just lets go of the current set.
        if (set)
            set->AddRef();
        if (m_texGlyphSet)
            m_texGlyphSet->Release();
        m_texGlyphSet = set;
    }

    int32_t GlyphIndexOf(uint32_t code) const override
    {
        uint32_t count = StoredGlyphCount();
        if (count == 0 || code > 0xFFFF)
            return kQvxNoGlyph;
        // Without ascending codes a binary search would miss entries, so the records are scanned
        // in order and the lowest matching index wins.
        if (!m_header.codesAscend)
        {
            for (uint32_t i = 0; i < count; ++i)
                if (InfoCode(i) == code)
                    return int32_t(i);
            return kQvxNoGlyph;
        }
        // Signed 64-bit bounds let high fall to -1 when the code is below the first one. With
        // codes 65, 66, 70 and a search for 66, middle is (0 + 2) / 2 = 1 and index 1 is returned.
        int64_t low = 0;
        int64_t high = int64_t(count) - 1;
        while (low <= high)
        {
            int64_t middle = (low + high) / 2;
            uint32_t found = InfoCode(uint32_t(middle));
            if (found == code)
                return int32_t(middle);
            if (found < code)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return kQvxNoGlyph;
    }

    // A new outline shape on every call, in font units: each contour a closed path with
    // fill 1. Null for a glyph that is not stored, whose outline is damaged or that has no
    // edges.
    QvxShapeBase* GlyphShapeAt(int32_t glyph) const override
    {
        if (!IsStoredGlyph(glyph))
            return nullptr;
        void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxPathShape), &VAllocInfo::CharDefs);
        if (!block)
            return nullptr;
        auto* shape = new (block) QvxPathShape(kGlyphPageSize);
        ShapeBuilder builder(shape, m_header.nominalSize);
        // The shape is dropped if the outline is damaged, if an edge or path could not be stored,
        // or if no contour had edges, as for a space. A partly built shape therefore never reaches
        // the caller.
        if (!VisitOutline(glyph, builder) || builder.failed || builder.paths == 0)
        {
            shape->Release();
            return nullptr;
        }
        return shape;
    }

    float AdvanceOf(int32_t glyph) const override
    {
        if (!IsStoredGlyph(glyph))
            return kQvxMissingGlyphAdvance;
        return Scaled(InfoAdvance(uint32_t(glyph)));
    }

    float KerningBetween(uint32_t code1, uint32_t code2) const override
    {
        if (m_header.nominalSize == 0 || code1 > 0xFFFF || code2 > 0xFFFF)
            return 0.0f;
        // Both codes form one sort key, first code in the high half: 65 and 86 give 0x00410056.
        // The search relies on pairs being stored in ascending order of this key. Codes above
        // 0xFFFF are turned away earlier because their bits would spill into the other half or be
        // lost.
        uint32_t key = code1 << 16 | code2;
        int64_t low = 0;
        int64_t high = int64_t(m_header.kerningCount) - 1;
        while (low <= high)
        {
            int64_t middle = (low + high) / 2;
            uint32_t at = m_header.kerningOffset + uint32_t(middle) * QvxCompact::kKerningPairBytes;
            uint32_t found = uint32_t(U16At(at)) << 16 | U16At(at + 2);
            // The cast restores the sign of the 16-bit adjustment: stored 0xFFCE is -50, not
            // 65486. With N = 2048 that answers -25.
            if (found == key)
                return Scaled(int16_t(U16At(at + 4)));
            if (found < key)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return 0.0f;
    }

    float GlyphWidthOf(int32_t glyph) const override
    {
        if (!IsStoredGlyph(glyph))
            return kQvxMissingGlyphWidth;
        Box box = BoxOf(uint32_t(glyph));
        // A glyph without area, such as a space, reports its advance as width. A box flat in just
        // one direction also counts as empty and takes this path.
        if (box.IsEmpty())
            return Scaled(InfoAdvance(uint32_t(glyph)));
        return Scaled(box.xmax - box.xmin);
    }

    float GlyphHeightOf(int32_t glyph) const override
    {
        if (!IsStoredGlyph(glyph))
            return kQvxMissingGlyphHeight;
        Box box = BoxOf(uint32_t(glyph));
        return box.IsEmpty() ? 0.0f : Scaled(box.ymax - box.ymin);
    }

    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override
    {
        if (!IsStoredGlyph(glyph))
            return MissingGlyphBounds(rect);
        Box box = BoxOf(uint32_t(glyph));
        if (box.IsEmpty())
        {
            *rect = VRectF{0.0f, 0.0f, Scaled(InfoAdvance(uint32_t(glyph))), 0.0f};
            return rect;
        }
        *rect = VRectF{Scaled(box.xmin), Scaled(box.ymin), Scaled(box.xmax), Scaled(box.ymax)};
        return rect;
    }

    int32_t CodeOfGlyph(int32_t glyph) const override
    {
        return IsStoredGlyph(glyph) ? int32_t(InfoCode(uint32_t(glyph))) : -1;
    }

    uint32_t GlyphCount() const override { return StoredGlyphCount(); }
    const char* Name() const override { return m_name.ToCStr(); }
    bool HasOutlines() const override { return StoredGlyphCount() != 0; }

    void CodeRangesText(VString* out) const override
    {
        VArray<uint16_t> codes;
        uint32_t count = StoredGlyphCount();
        if (!codes.Resize(count))
        {
            out->Clear();
            return;
        }
        // Codes are handed over in glyph order, which is ascending only if the header says so.
        for (uint32_t i = 0; i < count; ++i)
            codes[i] = uint16_t(InfoCode(i));
        Qvx_FormatCodeRanges(codes.Data(), count, out);
    }

    // Walks a glyph's outline in stored units (N per em): per contour with edges
    // visitor.MoveTo (x, y), then LineTo (x, y) and CurveTo (cx, cy, x, y), then
    // visitor.Close (). Answers false for a glyph that is not stored or whose outline is
    // damaged (the visitor may have seen part of it).
    template <class Visitor>
    bool VisitOutline(int32_t glyph, Visitor& visitor) const
    {
        if (!IsStoredGlyph(glyph))
            return false;
        QvxCompactGlyphReader<Bytes> reader(m_bytes, m_header);
        if (!reader.Start(InfoOffset(uint32_t(glyph))))
            return false;
        for (uint32_t c = 0; c < reader.contourCount; ++c)
        {
            if (!reader.StartContour())
                return false;
            // A contour without edges is skipped before MoveTo, so visitors never see an empty
            // one. StartContour has still been called for it.
            if (reader.edgeCount == 0)
                continue;
            visitor.MoveTo(reader.startX, reader.startY);
            QvxCompactEdge edge;
            while (reader.NextEdge(&edge))
            {
                if (edge.curve)
                    visitor.CurveTo(edge.controlX, edge.controlY, edge.x, edge.y);
                else
                    visitor.LineTo(edge.x, edge.y);
            }
            // NextEdge answers false both at the end of a contour and on damaged data, so the two
            // are told apart here, before Close can turn a cut-off contour into a finished path.
            if (reader.Failed())
                return false;
            visitor.Close();
        }
        return !reader.Failed();
    }

    // Whether every stored glyph's outline can be read; `firstDamaged` gets the first
    // glyph that cannot.
    bool CheckOutlines(uint32_t* firstDamaged, uint32_t* damagedCount) const
    {
        // A visitor that discards everything, so the walk decodes each edge just to find out
        // whether it can be read.
        struct Null
        {
            void MoveTo(int32_t, int32_t) {}
            void LineTo(int32_t, int32_t) {}
            void CurveTo(int32_t, int32_t, int32_t, int32_t) {}
            void Close() {}
        } null;
        *damagedCount = 0;
        for (uint32_t i = 0, count = StoredGlyphCount(); i < count; ++i)
            if (!VisitOutline(int32_t(i), null))
            {
                // Only the first failure sets firstDamaged: with glyphs 3 and 7 damaged it is 3
                // and the count is 2. It is left untouched when nothing is damaged.
                if ((*damagedCount)++ == 0)
                    *firstDamaged = i;
            }
        return *damagedCount == 0;
    }

    const QvxCompactHeader& Header() const { return m_header; }
    const Bytes& Storage() const { return m_bytes; }
    // Writing through this reference does not update m_header, m_stringSize or m_name; OpenHeader
    // must run again afterwards.
    Bytes& Storage() { return m_bytes; }
    uint16_t NominalSize() const { return m_header.nominalSize; }
    // Glyphs of the string (0 when it could not be parsed or N is 0).
    uint32_t StoredGlyphCount() const { return m_header.nominalSize ? m_header.glyphCount : 0; }
    // The string's size as parsed (0 when not parsed).
    uint32_t StringSize() const { return m_stringSize; }

protected:
    ~QvxCompactTypefaceBase() override
    {
        if (m_texGlyphSet)
            m_texGlyphSet->Release();
    }

    static constexpr uint16_t kGlyphPageSize = 242;

    // Turns an outline walk into closed fill paths, coordinates converted to font units
    // (integer, truncated toward zero).
    struct ShapeBuilder
    {
        ShapeBuilder(QvxPathShape* target, uint32_t nominal) : shape(target), n(int64_t(nominal)) {}

        // The product is taken in 64 bits so that it cannot overflow. n must not be 0, which
        // GlyphShapeAt ensures by checking IsStoredGlyph first. With n = 2048, 3 becomes 1 and -3
        // becomes -1.
        int32_t Units(int32_t v) const { return int32_t(int64_t(v) * 1024 / n); }
        void MoveTo(int32_t x, int32_t y)
        {
            edges.Clear();
            startX = penX = Units(x);
            startY = penY = Units(y);
        }
        void LineTo(int32_t x, int32_t y)
        {
            int32_t ux = Units(x);
            int32_t uy = Units(y);
            // Deltas are taken between converted points, not converted themselves, so rounding
            // does not add up. With n = 2048, x values 0, 3, 6 convert to 0, 1, 3 and give deltas
            // 1 and 2; converting each step of 3 would end at 2. A line carries the same delta in
            // both pairs and 1 as its last value.
            Add(QvxPathEdgeDelta{ux - penX, uy - penY, ux - penX, uy - penY, 1});
            penX = ux;
            penY = uy;
        }
        void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
        {
            int32_t ucx = Units(cx);
            int32_t ucy = Units(cy);
            int32_t ux = Units(x);
            int32_t uy = Units(y);
            // The control point is relative to the pen, but the anchor is relative to the control
            // point. From (0, 0) with control (10, 0) and anchor (10, 10) the edge is 10, 0, 0,
            // 10.
            Add(QvxPathEdgeDelta{ucx - penX, ucy - penY, ux - ucx, uy - ucy, 0});
            penX = ux;
            penY = uy;
        }
        void Close()
        {
            if (edges.IsEmpty())
                return;
            // The compactor drops a contour's closing vertex, so the last edge is usually added
            // here: a square stored with three lines gets its fourth. The test uses converted
            // units, so a gap that rounds away adds no zero-length edge.
            if (penX != startX || penY != startY)
                CloseLine(startX, startY);
            if (!shape->AddPath(1, 0, 0, startX, startY, edges.Data(), edges.Size()))
                failed = true;
            ++paths;
        }
        void CloseLine(int32_t ux, int32_t uy)
        {
            Add(QvxPathEdgeDelta{ux - penX, uy - penY, ux - penX, uy - penY, 1});
            penX = ux;
            penY = uy;
        }
        void Add(const QvxPathEdgeDelta& edge)
        {
            // Running out of memory only sets the flag; the walk goes on and GlyphShapeAt discards
            // the result.
            if (!edges.PushBack(edge))
                failed = true;
        }

        QvxPathShape* shape;
        int64_t n;
        VArray<QvxPathEdgeDelta> edges;
        int32_t startX = 0;
        int32_t startY = 0;
        int32_t penX = 0;
        int32_t penY = 0;
        uint32_t paths = 0;
        bool failed = false;
    };

    struct Box
    {
        int32_t xmin, ymin, xmax, ymax;
        bool IsEmpty() const { return !(xmin < xmax && ymin < ymax); }
    };

    // Parses the string; false (no glyphs) when it cannot be.
    bool OpenHeader()
    {
        // Open answers the string's size, with 0 meaning failure. Success does not imply a nonzero
        // nominal size, which FinishCompacting tests separately.
        m_stringSize = m_header.Open(m_bytes, 0);
        if (m_stringSize == 0)
        {
            m_name.Clear();
            return false;
        }
        VArray<char> name;
        // The name is copied byte by byte because the storage may be paged. If the buffer cannot
        // be allocated, m_name is not updated and the font still opens.
        if (name.Resize(m_header.nameLength))
        {
            for (uint32_t i = 0; i < m_header.nameLength; ++i)
                name[i] = char(m_bytes.At(m_header.nameOffset + i));
            m_name.Assign(name.Data(), ptrdiff_t(m_header.nameLength));
        }
        return true;
    }

    bool IsStoredGlyph(int32_t glyph) const { return glyph >= 0 && uint32_t(glyph) < StoredGlyphCount(); }
    // Divides by the nominal size, so callers first check IsStoredGlyph or, for kerning, the
    // nominal size itself.
    float Scaled(int32_t value) const { return float(value) * kQvxFontUnitsPerEm / float(m_header.nominalSize); }
    // Low byte first, read one at a time: bytes 0x41, 0x00 give 65. The value needs no alignment
    // and may straddle two pages.
    uint32_t U16At(uint32_t at) const { return uint32_t(m_bytes.At(at)) | uint32_t(m_bytes.At(at + 1)) << 8; }
    uint32_t InfoAt(uint32_t glyph) const { return m_header.GlyphInfoOffset() + glyph * QvxCompact::kGlyphInfoBytes; }
    uint32_t InfoCode(uint32_t glyph) const { return U16At(InfoAt(glyph)); }
    uint32_t InfoAdvance(uint32_t glyph) const { return U16At(InfoAt(glyph) + 2); }
    uint32_t InfoOffset(uint32_t glyph) const
    {
        // An info record holds the code at 0, the advance at 2 and the 32-bit outline offset at 4,
        // low half first: halves 0x0010 and 0x0001 give 0x00010010.
        uint32_t at = InfoAt(glyph) + 4;
        return U16At(at) | U16At(at + 2) << 16;
    }
    Box BoxOf(uint32_t glyph) const
    {
        QvxCompactGlyphReader<Bytes> reader(m_bytes, m_header);
        // The box is available once the reader has started, so no edges are decoded. If it cannot
        // start, the zero box counts as empty and the glyph is measured like a blank one.
        if (!reader.Start(InfoOffset(glyph)))
            return Box{0, 0, 0, 0};
        return Box{reader.xmin, reader.ymin, reader.xmax, reader.ymax};
    }

    // A counted reference, released when replaced and in the destructor.
    QvxTexGlyphSet* m_texGlyphSet = nullptr;
    Bytes m_bytes;
    QvxCompactHeader m_header;
    uint32_t m_stringSize = 0;
    VStringInOwnerHeap m_name;
};
