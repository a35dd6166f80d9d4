#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/VStatRegistry.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VContainerPolicies.h"
#include "kernel/containers/VPagedArray.h"

// The compacted font format: a whole font (name, metrics, outlines, codes, advances,
// kerning) in one byte string, scaled to a nominal size N. It is the body of the exporter
// tag DefineCompactedFont (1005) behind the font id, and the glyph store of a font
// compacted while it loads.
//
//   name           bytes up to and including a NUL
//   flags          u16   typeface flags (low 16 bits)
//   nominal size   u16   N, units per em of the stored values; never 0
//   ascent         s16   units of N per em
//   descent        s16
//   leading        s16
//   glyph count    u32   G
//   data size      u32   D
//   glyph data     D bytes of outlines, addressed by offsets from the string's start
//   glyph infos    G x {u16 code, u16 advance, u32 outline offset}, codes ascending
//   kerning count  UInt30 K
//   kerning pairs  K x {u16 code1, u16 code2, s16 adjustment}, ascending
//
// Outline: SInt15 xmin, ymin, xmax, ymax; UInt15 contour count; per contour SInt15 start
// x and y and UInt30 w: w even, w/2 edge records follow; w odd, (w-1)/2 is the offset of
// another contour's (even) edge-count field whose edges are used, and the glyph goes on
// after w. Contours are closed: the last edge returns to the start implicitly.
//
// Every reader here carries its bounds: offsets, counts and records are checked against
// the stored string (and outlines against the glyph data), a failed check answers the
// missing-glyph values or an empty outline, and no read leaves the storage.

// Little-endian integer fields and varints.
namespace QvxCompact
{
constexpr uint32_t kHeaderFixedBytes = 18;  // flags .. data size, after the name
constexpr uint32_t kMinStringBytes = 15;
constexpr uint32_t kGlyphInfoBytes = 8;
constexpr uint32_t kKerningPairBytes = 6;
constexpr int32_t kMinCoordinate = -16384;
constexpr int32_t kMaxCoordinate = 16383;

// Encoders answer the number of bytes written to `out` (room for 4).
uint32_t EncodeSInt15(int32_t value, uint8_t* out);
uint32_t EncodeUInt15(uint32_t value, uint8_t* out);
uint32_t EncodeUInt30(uint32_t value, uint8_t* out);

// Edge records: a 4-bit code and one, two or four values of the code's width.
enum EdgeCode : uint8_t
{
    kHorizontal12 = 0,
    kHorizontal20 = 1,
    kVertical12 = 2,
    kVertical20 = 3,
    kLine6 = 4,  // 4..7: dx, dy of 6, 10, 14, 18 bits
    kCurve5 = 8, // 8..15: cdx, cdy, adx, ady of 5, 7, ... 19 bits
};
constexpr uint32_t kMaxEdgeBytes = 10;
// Bytes of a record by its code.
inline uint32_t EdgeRecordBytes(uint32_t code)
{
    static constexpr uint8_t kBytes[16] = {2, 3, 2, 3, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10};
    return kBytes[code & 15];
}
// Bits of each value of a record by its code.
inline int EdgeValueBits(uint32_t code)
{
    static constexpr uint8_t kBits[16] = {12, 20, 12, 20, 6, 10, 14, 18, 5, 7, 9, 11, 13, 15, 17, 19};
    return kBits[code & 15];
}
inline int EdgeValueCount(uint32_t code)
{
    return code < 4 ? 1 : code < 8 ? 2 : 4;
}

// Writes a record with the shortest encoding: a horizontal line (dy 0), a vertical line
// (dx 0) or a line; answers its byte count.
uint32_t EncodeLine(int32_t dx, int32_t dy, uint8_t* out);
// A curve by its control delta (from the pen) and anchor delta (from the control point).
uint32_t EncodeCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, uint8_t* out);
// Decodes a record of EdgeRecordBytes(code) bytes: the values, sign-extended. Answers the
// value count.
int DecodeEdgeValues(const uint8_t* record, int32_t* values);
} // namespace QvxCompact

// A compacted string in one block (tag 1005, read in place).
class QvxCompactFlatBytes
{
public:
    using Array = VArray<uint8_t, VElementTraits<uint8_t>, VOwnerStorage<VStatId::Fonts>>;

    uint32_t Size() const { return m_bytes.Size(); }
    uint8_t At(uint32_t offset) const { return m_bytes[offset]; }
    void CopyOut(uint32_t offset, uint32_t count, uint8_t* out) const { std::memcpy(out, m_bytes.Data() + offset, count); }

    Array& Bytes() { return m_bytes; }
    const uint8_t* Data() const { return m_bytes.Data(); }

private:
    Array m_bytes;
};

// A compacted string in pages of 4096 bytes, appended to and patched in place by the
// font compactor; pages never move once written.
class QvxCompactPagedBytes
{
public:
    static constexpr uint32_t kPageBytes = 4096;
    // Offsets of the format are 32-bit; strings stay well below.
    static constexpr uint32_t kMaxBytes = 0x7FFFFFFF;

    uint32_t Size() const { return m_bytes.Size(); }
    uint8_t At(uint32_t offset) const { return m_bytes[offset]; }
    void CopyOut(uint32_t offset, uint32_t count, uint8_t* out) const;

    // False when a page could not be had; the bytes that fit are kept and Failed tells.
    bool Append(const void* data, uint32_t count);
    bool AppendByte(uint8_t byte) { return Append(&byte, 1); }
    // Cuts the string back to `size` bytes (pages are kept for the next appends).
    void Truncate(uint32_t size);
    // Overwrites bytes inside the string; bytes past its end are ignored.
    void Patch(uint32_t offset, const void* data, uint32_t count);
    void Clear() { m_bytes.Clear(); m_failed = false; }
    bool Failed() const { return m_failed; }

private:
    VPagedArray<uint8_t, kPageBytes, 256, VOwnerStorage<VStatId::Fonts>> m_bytes;
    bool m_failed = false;
};

// A bounded cursor over a storage: every read checks the limit; past it zeros are read
// and the cursor fails for good.
template <class Bytes>
class QvxCompactCursor
{
public:
    QvxCompactCursor(const Bytes& bytes, uint32_t position, uint32_t limit)
        : m_bytes(&bytes), m_position(position), m_limit(limit < bytes.Size() ? limit : bytes.Size())
    {
        if (m_position > m_limit)
            m_failed = true;
    }

    uint32_t Position() const { return m_position; }
    uint32_t Limit() const { return m_limit; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    bool Has(uint32_t count) const { return !m_failed && uint64_t(m_position) + count <= m_limit; }

    uint8_t U8()
    {
        if (!Has(1))
        {
            m_failed = true;
            return 0;
        }
        return m_bytes->At(m_position++);
    }
    uint16_t U16()
    {
        uint32_t lo = U8();
        return uint16_t(lo | uint32_t(U8()) << 8);
    }
    uint32_t U32()
    {
        uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
    int32_t SInt15()
    {
        uint8_t b = U8();
        if ((b & 1) == 0)
            return int32_t(int8_t(b)) >> 1;
        int32_t high = int8_t(U8());
        return high * 128 + ((b >> 1) & 0x7F);
    }
    uint32_t UInt15()
    {
        uint8_t b = U8();
        if ((b & 1) == 0)
            return b >> 1;
        return uint32_t(U8()) << 7 | ((b >> 1) & 0x7F);
    }
    uint32_t UInt30()
    {
        uint8_t b = U8();
        uint32_t value = b >> 2;
        for (uint32_t i = 0, extra = b & 3; i < extra; ++i)
            value |= uint32_t(U8()) << (6 + 8 * i);
        return value;
    }
    // Copies one edge record into `record` (room for kMaxEdgeBytes); false past the limit.
    bool EdgeRecord(uint8_t* record, uint32_t* size)
    {
        if (!Has(1))
        {
            m_failed = true;
            return false;
        }
        uint32_t count = QvxCompact::EdgeRecordBytes(m_bytes->At(m_position));
        if (!Has(count))
        {
            m_failed = true;
            return false;
        }
        m_bytes->CopyOut(m_position, count, record);
        m_position += count;
        *size = count;
        return true;
    }

private:
    const Bytes* m_bytes;
    uint32_t m_position;
    uint32_t m_limit;
    bool m_failed = false;
};

// The header of a compacted string, parsed once.
struct QvxCompactHeader
{
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;  // without the NUL
    uint16_t flags = 0;
    uint16_t nominalSize = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t leading = 0;
    uint32_t glyphCount = 0;
    uint32_t glyphDataStart = 0;
    uint32_t glyphDataEnd = 0;  // also the offset of the glyph infos
    uint32_t kerningCount = 0;
    uint32_t kerningOffset = 0;
    bool codesAscend = true;    // glyph infos sorted by code (binary search works)

    uint32_t GlyphInfoOffset() const { return glyphDataEnd; }

    // Parses the string from `start`; answers its total size, or 0 (the header then
    // stays zero) when the storage holds fewer than start + 15 bytes, the name has no
    // NUL, or a field, the glyph data, the infos or the kerning table reach past the end.
    template <class Bytes>
    uint32_t Open(const Bytes& bytes, uint32_t start = 0);
};

// One edge of an outline with absolute coordinates (units of N per em).
struct QvxCompactEdge
{
    bool curve = false;
    int32_t controlX = 0;
    int32_t controlY = 0;
    int32_t x = 0;  // line end or anchor
    int32_t y = 0;
};

// A cursor over one glyph's outline. Reads stay inside the glyph data; a damaged outline
// (offset outside the data, a record past its end, a shared-contour reference outside
// the data, at itself or at another reference) makes the reader fail.
template <class Bytes>
class QvxCompactGlyphReader
{
public:
    QvxCompactGlyphReader(const Bytes& bytes, const QvxCompactHeader& header)
        : m_bytes(bytes), m_header(header), m_glyph(bytes, header.glyphDataStart, header.glyphDataEnd),
          m_edges(bytes, header.glyphDataStart, header.glyphDataEnd)
    {
    }

    // Reads the bounds and the contour count of the outline at `offset`.
    bool Start(uint32_t offset)
    {
        m_glyph = QvxCompactCursor<Bytes>(m_bytes, offset, m_header.glyphDataEnd);
        if (offset < m_header.glyphDataStart)
            m_glyph.Fail();
        xmin = m_glyph.SInt15();
        ymin = m_glyph.SInt15();
        xmax = m_glyph.SInt15();
        ymax = m_glyph.SInt15();
        contourCount = m_glyph.UInt15();
        m_contoursLeft = contourCount;
        return !m_glyph.Failed();
    }

    // Reads the next contour's start point and edge count, following a shared reference.
    bool StartContour()
    {
        SkipContour();
        if (m_contoursLeft == 0 || m_glyph.Failed())
            return false;
        --m_contoursLeft;
        startX = m_glyph.SInt15();
        startY = m_glyph.SInt15();
        uint32_t countPosition = m_glyph.Position();
        uint32_t w = m_glyph.UInt30();
        if (m_glyph.Failed())
            return false;
        if ((w & 1) == 0)
        {
            // The edges follow in the glyph's own bytes.
            edgeCount = w / 2;
            m_sharedEdges = false;
        }
        else
        {
            uint32_t target = (w - 1) / 2;
            if (target < m_header.glyphDataStart || target >= m_header.glyphDataEnd || target == countPosition)
            {
                m_glyph.Fail();
                return false;
            }
            m_edges = QvxCompactCursor<Bytes>(m_bytes, target, m_header.glyphDataEnd);
            uint32_t shared = m_edges.UInt30();
            if (m_edges.Failed() || (shared & 1) != 0)
            {
                m_glyph.Fail();
                return false;
            }
            edgeCount = shared / 2;
            m_sharedEdges = true;
        }
        m_penX = startX;
        m_penY = startY;
        m_edgesLeft = edgeCount;
        return true;
    }

    // The next edge of the current contour; false after the last or on damage.
    bool NextEdge(QvxCompactEdge* edge)
    {
        if (m_edgesLeft == 0)
            return false;
        QvxCompactCursor<Bytes>& cursor = m_sharedEdges ? m_edges : m_glyph;
        uint8_t record[QvxCompact::kMaxEdgeBytes];
        uint32_t size = 0;
        if (!cursor.EdgeRecord(record, &size))
        {
            m_glyph.Fail();
            m_edgesLeft = 0;
            return false;
        }
        --m_edgesLeft;
        int32_t v[4];
        QvxCompact::DecodeEdgeValues(record, v);
        uint32_t code = record[0] & 15;
        if (code < QvxCompact::kLine6)
        {
            edge->curve = false;
            if (code < QvxCompact::kVertical12)
                m_penX += v[0];
            else
                m_penY += v[0];
        }
        else if (code < QvxCompact::kCurve5)
        {
            edge->curve = false;
            m_penX += v[0];
            m_penY += v[1];
        }
        else
        {
            edge->curve = true;
            m_penX += v[0];
            m_penY += v[1];
            edge->controlX = m_penX;
            edge->controlY = m_penY;
            m_penX += v[2];
            m_penY += v[3];
        }
        edge->x = m_penX;
        edge->y = m_penY;
        return true;
    }

    // Skips the edges left in the current contour.
    void SkipContour()
    {
        if (m_sharedEdges)
        {
            m_edgesLeft = 0;
            return;
        }
        QvxCompactEdge edge;
        while (NextEdge(&edge))
        {
        }
    }

    bool Failed() const { return m_glyph.Failed(); }

    int32_t xmin = 0;
    int32_t ymin = 0;
    int32_t xmax = 0;
    int32_t ymax = 0;
    uint32_t contourCount = 0;
    int32_t startX = 0;
    int32_t startY = 0;
    uint32_t edgeCount = 0;

private:
    const Bytes& m_bytes;
    const QvxCompactHeader& m_header;
    QvxCompactCursor<Bytes> m_glyph;
    QvxCompactCursor<Bytes> m_edges;
    bool m_sharedEdges = false;
    uint32_t m_contoursLeft = 0;
    uint32_t m_edgesLeft = 0;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
};

template <class Bytes>
uint32_t QvxCompactHeader::Open(const Bytes& bytes, uint32_t start)
{
    *this = QvxCompactHeader();
    uint32_t size = bytes.Size();
    if (uint64_t(start) + QvxCompact::kMinStringBytes > size)
        return 0;
    uint32_t nameEnd = start;
    while (nameEnd < size && bytes.At(nameEnd) != 0)
        ++nameEnd;
    if (nameEnd >= size)
        return 0;
    QvxCompactHeader h;
    h.nameOffset = start;
    h.nameLength = nameEnd - start;
    QvxCompactCursor<Bytes> cursor(bytes, nameEnd + 1, size);
    h.flags = cursor.U16();
    h.nominalSize = cursor.U16();
    h.ascent = int16_t(cursor.U16());
    h.descent = int16_t(cursor.U16());
    h.leading = int16_t(cursor.U16());
    h.glyphCount = cursor.U32();
    uint32_t dataSize = cursor.U32();
    if (cursor.Failed())
        return 0;
    h.glyphDataStart = cursor.Position();
    uint64_t dataEnd = uint64_t(h.glyphDataStart) + dataSize;
    uint64_t infosEnd = dataEnd + uint64_t(h.glyphCount) * QvxCompact::kGlyphInfoBytes;
    if (infosEnd > size)
        return 0;
    h.glyphDataEnd = uint32_t(dataEnd);
    QvxCompactCursor<Bytes> kerning(bytes, uint32_t(infosEnd), size);
    h.kerningCount = kerning.UInt30();
    if (kerning.Failed())
        return 0;
    h.kerningOffset = kerning.Position();
    uint64_t end = uint64_t(h.kerningOffset) + uint64_t(h.kerningCount) * QvxCompact::kKerningPairBytes;
    if (end > size)
        return 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < h.glyphCount; ++i)
    {
        uint32_t at = h.glyphDataEnd + i * QvxCompact::kGlyphInfoBytes;
        uint32_t code = uint32_t(bytes.At(at)) | uint32_t(bytes.At(at + 1)) << 8;
        if (i > 0 && code < previous)
        {
            h.codesAscend = false;
            break;
        }
        previous = code;
    }
    *this = h;
    return uint32_t(end - start);
}
