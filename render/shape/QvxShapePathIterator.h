#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "render/shape/QvxShapePathData.h"

class QvxShapeBase;

// Called by a path iterator in reader mode at every new-styles record, with the byte
// position of its style arrays: reads them, removes them from the block and answers the
// counts, the position of the new NumFillBits and the block's new length. False marks the
// shape corrupt.
class QvxNewStylesHandler
{
public:
    virtual bool OnNewStyles(size_t position, uint32_t* fillCount, uint32_t* lineCount, size_t* nextPosition,
                             size_t* newLength) = 0;

protected:
    ~QvxNewStylesHandler() = default;
};

// Reads the paths of packed shape data. The protocol:
//
//   QvxShapePathIterator paths(shape);
//   while (paths.NextPath())              // at a path start: pen and styles are its own
//   {
//       QvxShapeEdgeIterator edges(paths);
//       QvxShapeEdge edge;
//       while (edges.NextEdge(&edge, false)) ...
//   }
//
// NextPath skips what is left of the current path. Style groups produce no path; a new
// group shows as a change of NewStylesCount. Style indices are absolute positions in the
// shape's concatenated style arrays (1-based, 0 none); an index beyond the arrays of its
// group reads as none when the shape has style arrays.
//
// The reader never leaves its block: bits past the block's end read as zeros, which is
// an end record.
class QvxShapePathIterator
{
public:
    enum State : uint8_t
    {
        kStateNone = 0,
        kStateEnd = 1,
        kStateNewStyles = 2,
        kStateStyleChange = 3,
        kStateLine = 0x84,
        kStateCurve = 0x85,
    };

    explicit QvxShapePathIterator(const QvxShapeBase* shape);
    // Over a packed block directly (for a block without a shape): `scaled` multiplies
    // coordinates by 0.05, `mapStyles` maps indices beyond the arrays to none.
    QvxShapePathIterator(const uint8_t* block, bool scaled, bool mapStyles);
    // Reader mode: the iterator walks the records of a copy of `length` bytes that starts
    // with NumFillBits, the style arrays still inside, and hands new-styles records to
    // `handler`. The first style group has `fills` and `lines` styles.
    QvxShapePathIterator(const uint8_t* records, size_t length, uint8_t header, QvxNewStylesHandler* handler,
                         uint32_t fills, uint32_t lines);

    // Moves to the start of the next path with at least one edge; false at the end.
    bool NextPath();
    // Adds the pending edges of the current path to the pen.
    void SkipPath();
    // Reads one record.
    void ReadRecord();
    // Edges of the current path, counted on a copy.
    uint32_t CountEdges() const;

    // Record by record (the shape reader traces every record): adds the pending edge to
    // the pen.
    void ApplyPendingEdge();
    const int32_t* PendingDelta() const { return m_delta; }
    // The flag bits of the last style-change record.
    uint32_t LastFlags() const { return m_lastFlags; }
    // Bytes read so far (a partly read byte counts); the reader checks it against the
    // block's length after every record.
    size_t BytesRead() const { return m_pos + (m_bit ? 1 : 0); }
    size_t Length() const { return m_size; }
    bool IsCorrupt() const { return m_corrupt; }

    bool IsEdgeState() const { return (m_state & 0x80) != 0; }
    bool AtEnd() const { return m_state == kStateEnd; }
    uint8_t GetState() const { return m_state; }

    int32_t PenX() const { return m_penX; }
    int32_t PenY() const { return m_penY; }
    float Scale() const { return m_scale; }
    uint32_t Fill0() const { return m_fill0; }
    uint32_t Fill1() const { return m_fill1; }
    uint32_t Line() const { return m_line; }
    uint32_t NewStylesCount() const { return m_newStylesCount; }
    uint32_t PathsDone() const { return m_paths; }
    uint32_t GroupsDone() const { return m_groups; }
    uint32_t PathsInGroup() const { return m_pathsInGroup; }
    uint32_t FillTotal() const { return m_fillTotal; }
    uint32_t LineTotal() const { return m_lineTotal; }

private:
    friend class QvxShapeEdgeIterator;

    void Init(const uint8_t* block, bool scaled, bool mapStyles);
    // The next n bits, most significant first; bits past the block read as zeros. Away
    // from the block's end they are cut from eight bytes at once (the most a read of 32
    // bits from any bit of a byte can touch is five).
    uint32_t Bits(int n)
    {
        if (n > 0 && n <= 32 && m_pos < m_size && m_size - m_pos >= 8)
        {
            const uint8_t* p = m_data + m_pos;
            const uint64_t word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 |
                                  uint64_t(p[3]) << 32 | uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 |
                                  uint64_t(p[6]) << 8 | uint64_t(p[7]);
            const uint32_t value = uint32_t((word << m_bit) >> (64 - n));
            const int end = m_bit + n;
            m_pos += size_t(end >> 3);
            m_bit = end & 7;
            return value;
        }
        return BitsNearEnd(n);
    }
    // Bits a byte at a time, for the block's last bytes.
    uint32_t BitsNearEnd(int n);
    int32_t SignedBits(int n);
    uint32_t Byte();
    void AlignBits() { if (m_bit) { m_bit = 0; ++m_pos; } }
    void EndPath();
    uint32_t MapStyle(uint32_t value, uint32_t base, uint32_t total) const;

    QvxNewStylesHandler* m_handler = nullptr;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;   // bytes of the block that may be read
    size_t m_pos = 0;
    int m_bit = 0;       // bits of m_data[m_pos] already read
    uint32_t m_fill0 = 0;
    uint32_t m_fill1 = 0;
    uint32_t m_line = 0;
    uint8_t m_state = kStateNone;
    uint8_t m_header = 0;
    bool m_mapStyles = false;
    bool m_corrupt = false;
    uint32_t m_lastFlags = 0;
    uint32_t m_paths = 0;
    uint32_t m_groups = 0;
    uint32_t m_edgesInPath = 0;
    uint32_t m_pathsInGroup = 0;
    uint32_t m_newStylesCount = 0;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    uint32_t m_fillBase = 0;
    uint32_t m_lineBase = 0;
    uint32_t m_fillTotal = 0;
    uint32_t m_lineTotal = 0;
    int m_numFillBits = 0;
    int m_numLineBits = 0;
    int32_t m_delta[4] = {};
    float m_scale = 1.0f;
};

// Reads the edges of the current path of a packed-data iterator and moves it on.
class QvxShapeEdgeIterator
{
public:
    explicit QvxShapeEdgeIterator(QvxShapePathIterator& paths) : m_paths(paths) {}

    // The next edge of the path, false past its last. A line asked for as a curve gets
    // its control point half way and the curve flag (morph shapes pair edges by kind).
    bool NextEdge(QvxShapeEdge* edge, bool linesAsCurves);
    bool NextRawEdge(QvxRawEdge* edge);
    void PenPosition(float* x, float* y) const;
    uint32_t CountEdges() const { return m_paths.CountEdges(); }

private:
    QvxShapePathIterator& m_paths;
};

// Reads the path records of a path shape one after the other.
class QvxPathRecordIterator
{
public:
    explicit QvxPathRecordIterator(const QvxShapeBase* shape);
    QvxPathRecordIterator(const QvxPathList* list, float scale, uint32_t fillCount, uint32_t lineCount,
                          bool mapStyles);

    // Whether a record is current; the iterator starts on the first.
    bool HasRecord() const { return m_index < m_count; }
    bool IsGroupMarker() const { return m_info.marker; }
    // The current record's style indices; beyond the shape's arrays they read as none.
    void ReadStyles(uint32_t* fill0, uint32_t* fill1, uint32_t* line) const;
    void StartPoint(float* x, float* y) const;
    int32_t StartX() const { return m_info.startX; }
    int32_t StartY() const { return m_info.startY; }
    uint32_t EdgeCount() const { return m_info.edgeCount; }
    float Scale() const { return m_scale; }
    const QvxPathRecordInfo& Info() const { return m_info; }

    // Moves to the next record; false past the last.
    bool NextRecord();
    void SkipRecord() { NextRecord(); }

private:
    void Load();

    const uint8_t* m_record = nullptr;
    const uint8_t* m_pageData = nullptr;
    const QvxPathPage* m_page = nullptr;
    uint32_t m_index = 0;
    uint32_t m_count = 0;
    float m_scale = 1.0f;
    uint32_t m_fillCount = 0;
    uint32_t m_lineCount = 0;
    bool m_mapStyles = false;
    QvxPathRecordInfo m_info;
};

// Reads the edges of the current path record.
class QvxPathRecordEdgeIterator
{
public:
    QvxPathRecordEdgeIterator() = default;
    explicit QvxPathRecordEdgeIterator(const QvxPathRecordIterator& records);

    bool NextEdge(QvxShapeEdge* edge, bool linesAsCurves);
    bool NextRawEdge(QvxRawEdge* edge);
    void PenPosition(float* x, float* y) const;

private:
    const QvxPathRecordInfo* m_info = nullptr;
    const uint8_t* m_p = nullptr;
    uint32_t m_done = 0;
    uint32_t m_mask = 0;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    float m_scale = 1.0f;
};

// A heap iterator over a shape's paths of either form: for each path a start item, its
// edges and an end item, then one end-of-shape item.
class QvxShapePathIteratorObject : public VRefCounted
{
public:
    // True while the item is not the end of the shape.
    virtual bool Next(QvxPathItem* item) = 0;

protected:
    ~QvxShapePathIteratorObject() override = default;
};

// Makes the heap iterator for a shape's packed data or path records; null when memory
// could not be had.
QvxShapePathIteratorObject* Qvx_NewPackedPathIterator(const QvxShapeBase* shape);
QvxShapePathIteratorObject* Qvx_NewRecordPathIterator(const QvxShapeBase* shape);
