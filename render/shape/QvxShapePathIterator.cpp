/*
 * Walks a shape's outline path by path and edge by edge, from either stored form. For packed data
 * the path iterator is a bit reader that stays one record ahead: an edge waits in m_delta with the
 * pen still at its start, until the edge iterator hands it out, moves the pen and reads on in the
 * same state. For path records, one iterator steps through the pages and decodes headers, and a
 * new edge iterator is made for each path. The heap iterators turn both into start, edge and end
 * items. Pens stay integers and are scaled on output.
 */
#include "render/shape/QvxShapePathIterator.h"

#include <cstring>

#include "render/shape/QvxShapeBase.h"

namespace
{
// Pens and deltas come from untrusted records: sums wrap instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}
}

// ---------------------------------------------------------------------------------------
// Packed data

QvxShapePathIterator::QvxShapePathIterator(const QvxShapeBase* shape)
{
    const uint8_t* block = shape && !shape->HoldsPathData() ? static_cast<const uint8_t*>(shape->PathSource()) : nullptr;
    uint8_t flags = shape ? shape->Flags() : 0;
    Init(block, (flags & kQvxShapeScaled) != 0, (flags & kQvxShapeHasStyles) != 0);
}

QvxShapePathIterator::QvxShapePathIterator(const uint8_t* block, bool scaled, bool mapStyles)
{
    Init(block, scaled, mapStyles);
}

// Reads bare records that start at NumFillBits, with no block in front. `header` supplies the
// scale and long-count flags, `fills` and `lines` the style counts of the first group.
QvxShapePathIterator::QvxShapePathIterator(const uint8_t* records, size_t length, uint8_t header,
                                           QvxNewStylesHandler* handler, uint32_t fills, uint32_t lines)
    : m_handler(handler), m_data(records), m_size(length), m_header(header), m_fillTotal(fills), m_lineTotal(lines)
{
    if (header & QvxPackedShapeData::kScaled)
        m_scale = 0.05f;
    m_numFillBits = int(Bits(4));
    m_numLineBits = int(Bits(4));
    m_state = kStateStyleChange;
}

void QvxShapePathIterator::Init(const uint8_t* block, bool scaled, bool mapStyles)
{
    m_mapStyles = mapStyles;
    // The early returns below leave this state, so NextPath then reports no path.
    m_state = kStateEnd;
    if (!block)
        return;
    uint32_t total = QvxPackedShapeData::TotalLength(block);
    if (scaled)
    {
        m_scale = 0.05f;
        m_header = uint8_t(block[0] | QvxPackedShapeData::kScaled);
    }
    else
    {
        m_header = block[0];
    }
    if (total == 0)
        return;
    uint32_t offset = QvxPackedShapeData::RecordsOffset(block);
    if (offset > total)
        return;
    m_data = block;
    m_size = total;
    size_t p = 1 + QvxPackedShapeData::LengthFieldSize(m_header);
    if (m_header & QvxPackedShapeData::kHasFillCount)
    {
        m_fillTotal = uint32_t(block[p]) | uint32_t(block[p + 1] & 0x7F) << 8;
        p += 2;
    }
    if (m_header & QvxPackedShapeData::kHasLineCount)
    {
        m_lineTotal = uint32_t(block[p]) | uint32_t(block[p + 1] & 0x7F) << 8;
        p += 2;
    }
    m_pos = offset;
    m_numFillBits = int(Bits(4));
    m_numLineBits = int(Bits(4));
    // As if a style change had just been read, so that the first NextPath goes on to read records.
    m_state = kStateStyleChange;
}

// Bits come highest first and may span bytes: with m_bit at 6 and bytes 03 80, four bits give
// binary 1110 = 14. From m_size on, bytes count as 0, and since ReadRecord takes six zero bits as
// the end record, data cut short still lead to an end.
uint32_t QvxShapePathIterator::BitsNearEnd(int n)
{
    uint32_t value = 0;
    while (n > 0)
    {
        int available = 8 - m_bit;
        uint32_t byte = m_pos < m_size ? m_data[m_pos] : 0;
        int take = n < available ? n : available;
        value = (value << take) | ((byte >> (available - take)) & ((1u << take) - 1));
        m_bit += take;
        n -= take;
        if (m_bit == 8)
        {
            m_bit = 0;
            ++m_pos;
        }
    }
    return value;
}

// The five bits 11101 become -3. A 32-bit value is complete already, and the shift for it would be
// undefined.
int32_t QvxShapePathIterator::SignedBits(int n)
{
    if (n <= 0)
        return 0;
    uint32_t value = Bits(n);
    if (n < 32 && (value & (1u << (n - 1))))
        value |= ~0u << n;
    return int32_t(value);
}

uint32_t QvxShapePathIterator::Byte()
{
    AlignBits();
    uint32_t byte = m_pos < m_size ? m_data[m_pos] : 0;
    ++m_pos;
    return byte;
}

// A path counts once it has an edge. Clearing the edge count lets style changes follow one another
// without counting the path again.
void QvxShapePathIterator::EndPath()
{
    if (m_edgesInPath > 0)
    {
        ++m_paths;
        ++m_pathsInGroup;
        m_edgesInPath = 0;
    }
}

// Turns an index within the group into one over all groups: with base 3 and total 5, 2 becomes 5,
// while 3 is out of range and becomes 0 when styles are mapped. The test subtracts, because base +
// value could wrap.
uint32_t QvxShapePathIterator::MapStyle(uint32_t value, uint32_t base, uint32_t total) const
{
    if (value == 0)
        return 0;
    // Indices beyond the group's own styles would reach past the style arrays.
    if (m_mapStyles && (total < base || value > total - base))
        return 0;
    return base + value;
}

// Reads one record into the state. An edge does not move the pen here: callers run
// ApplyPendingEdge before the next call, or its delta is overwritten and later edges start in the
// wrong place.
void QvxShapePathIterator::ReadRecord()
{
    if (m_state == kStateEnd)
        return;
    if (Bits(1))
    {
        ++m_edgesInPath;
        const bool curve = Qvx_ReadEdgeDeltas([this](int n) { return Bits(n); },
                                              [this](int n) { return SignedBits(n); }, m_delta);
        m_state = curve ? kStateCurve : kStateLine;
        return;
    }

    uint32_t flags = Bits(5);
    m_lastFlags = flags;
    if (flags == 0)
    {
        m_state = kStateEnd;
        EndPath();
        return;
    }
    // Every style change ends the open path, also one whose style bits are absent, so
    // that the counts always agree with the paths the iterators hand out.
    if (flags & 0x0F)
    {
        EndPath();
        m_state = kStateStyleChange;
    }
    if (flags & 0x01)
    {
        int n = int(Bits(5));
        m_penX = SignedBits(n);
        m_penY = SignedBits(n);
    }
    if ((flags & 0x02) && m_numFillBits)
        m_fill0 = MapStyle(Bits(m_numFillBits), m_fillBase, m_fillTotal);
    if ((flags & 0x04) && m_numFillBits)
        m_fill1 = MapStyle(Bits(m_numFillBits), m_fillBase, m_fillTotal);
    if ((flags & 0x08) && m_numLineBits)
        m_line = MapStyle(Bits(m_numLineBits), m_lineBase, m_lineTotal);
    if (flags & 0x10)
    {
        m_state = kStateNewStyles;
        ++m_newStylesCount;
        if (m_pathsInGroup > 0)
        {
            ++m_groups;
            m_pathsInGroup = 0;
        }
        if (m_edgesInPath > 0)
        {
            ++m_paths;
            ++m_pathsInGroup;
            m_edgesInPath = 0;
        }
        // The old indices belong to the previous group. This also discards styles set by this same
        // record, which were read with the old widths and bases.
        m_fill0 = m_fill1 = m_line = 0;
        AlignBits();
        // The new group's styles follow all earlier ones: after 3 fills, a group of 2 gets base 3
        // and total 5.
        m_fillBase = m_fillTotal;
        m_lineBase = m_lineTotal;
        uint32_t fillCount;
        uint32_t lineCount;
        if (m_handler)
        {
            size_t next = 0;
            size_t length = m_size;
            // The handler gets a whole-byte position, hence AlignBits above. On success it must
            // have set both counts, which have no initial value, and `next`, where reading
            // resumes; `length` stays as it is unless the handler changes it.
            if (!m_handler->OnNewStyles(m_pos, &fillCount, &lineCount, &next, &length))
            {
                m_corrupt = true;
                m_state = kStateEnd;
                return;
            }
            m_pos = next;
            m_size = length;
        }
        else
        {
            fillCount = Byte();
            if (fillCount == 0xFF && (m_header & QvxPackedShapeData::kLongFillCounts))
                fillCount = Byte() | Byte() << 8;
            lineCount = Byte();
            if (lineCount == 0xFF)
                lineCount = Byte() | Byte() << 8;
        }
        m_fillTotal += fillCount;
        m_lineTotal += lineCount;
        m_numFillBits = int(Bits(4));
        m_numLineBits = int(Bits(4));
    }
}

// Drops what is left of the current path, then reads until an edge is pending or the data end.
// Style changes with no edges after them are passed over and do not show up as empty paths.
bool QvxShapePathIterator::NextPath()
{
    SkipPath();
    while (m_state == kStateStyleChange || m_state == kStateNewStyles || m_state == kStateNone)
        ReadRecord();
    return IsEdgeState();
}

void QvxShapePathIterator::ApplyPendingEdge()
{
    if (m_state == kStateCurve)
    {
        // The anchor delta counts from the control point, so a curve moves the pen by the sum:
        // {10, 0, 5, 5} moves it by 15, 5.
        m_penX = WrapAdd(m_penX, WrapAdd(m_delta[0], m_delta[2]));
        m_penY = WrapAdd(m_penY, WrapAdd(m_delta[1], m_delta[3]));
    }
    else if (m_state == kStateLine)
    {
        m_penX = WrapAdd(m_penX, m_delta[0]);
        m_penY = WrapAdd(m_penY, m_delta[1]);
    }
}

void QvxShapePathIterator::SkipPath()
{
    while (IsEdgeState())
    {
        // Skipped edges still have to move the pen, because the next path starts from it when its
        // style change has no move.
        ApplyPendingEdge();
        ReadRecord();
    }
}

uint32_t QvxShapePathIterator::CountEdges() const
{
    // Counts on a copy, so the iterator itself stays put; the pending edge is included. The copy
    // may run into new styles, and if it kept m_handler, the handler would be called for that
    // record now and again in the real pass.
    QvxShapePathIterator copy(*this);
    copy.m_handler = nullptr;
    uint32_t count = 0;
    while (copy.IsEdgeState())
    {
        ++count;
        copy.ApplyPendingEdge();
        copy.ReadRecord();
    }
    return count;
}

bool QvxShapeEdgeIterator::NextEdge(QvxShapeEdge* edge, bool linesAsCurves)
{
    QvxShapePathIterator& it = m_paths;
    if (!it.IsEdgeState())
        return false;
    float s = it.m_scale;
    const int32_t* d = it.m_delta;
    if (it.m_state == QvxShapePathIterator::kStateCurve)
    {
        int32_t cx = WrapAdd(it.m_penX, d[0]);
        int32_t cy = WrapAdd(it.m_penY, d[1]);
        int32_t ax = WrapAdd(cx, d[2]);
        int32_t ay = WrapAdd(cy, d[3]);
        *edge = {float(cx) * s, float(cy) * s, float(ax) * s, float(ay) * s, 1};
    }
    else
    {
        int32_t ax = WrapAdd(it.m_penX, d[0]);
        int32_t ay = WrapAdd(it.m_penY, d[1]);
        if (linesAsCurves)
        {
            // The middle of the line is taken in float, because an integer half would lose the .5
            // of odd deltas.
            float cx = float(it.m_penX) + float(d[0]) * 0.5f;
            float cy = float(it.m_penY) + float(d[1]) * 0.5f;
            *edge = {cx * s, cy * s, float(ax) * s, float(ay) * s, 1};
        }
        else
        {
            *edge = {float(ax) * s, float(ay) * s, float(ax) * s, float(ay) * s, 0};
        }
    }
    // Reading ahead may already apply the style change that ends the path, so after the last edge
    // the pen and the styles can belong to the next one. Read them before taking the edges.
    it.ApplyPendingEdge();
    it.ReadRecord();
    return true;
}

bool QvxShapeEdgeIterator::NextRawEdge(QvxRawEdge* edge)
{
    QvxShapePathIterator& it = m_paths;
    if (!it.IsEdgeState())
    {
        *edge = {{0, 0, 0, 0}, 0};
        return false;
    }
    if (it.m_state == QvxShapePathIterator::kStateCurve)
        *edge = {{it.m_delta[0], it.m_delta[1], it.m_delta[2], it.m_delta[3]}, 4};
    else
        *edge = {{it.m_delta[0], it.m_delta[1], 0, 0}, 2};
    it.ApplyPendingEdge();
    it.ReadRecord();
    return true;
}

void QvxShapeEdgeIterator::PenPosition(float* x, float* y) const
{
    *x = float(m_paths.m_penX) * m_paths.m_scale;
    *y = float(m_paths.m_penY) * m_paths.m_scale;
}

// ---------------------------------------------------------------------------------------
// Path records

QvxPathRecordIterator::QvxPathRecordIterator(const QvxShapeBase* shape)
{
    const QvxPathList* list =
        shape && shape->HoldsPathData() ? static_cast<const QvxPathList*>(shape->PathSource()) : nullptr;
    uint32_t fills = 0;
    uint32_t lines = 0;
    bool styled = shape && (shape->Flags() & kQvxShapeHasStyles);
    if (styled)
    {
        shape->FillStyles(&fills);
        shape->LineStyles(&lines);
    }
    *this = QvxPathRecordIterator(list, shape ? shape->CoordinateScale() : 1.0f, fills, lines, styled);
}

QvxPathRecordIterator::QvxPathRecordIterator(const QvxPathList* list, float scale, uint32_t fillCount,
                                             uint32_t lineCount, bool mapStyles)
    : m_scale(scale), m_fillCount(fillCount), m_lineCount(lineCount), m_mapStyles(mapStyles)
{
    if (!list || !list->first || list->recordCount == 0)
        return;
    // firstOffset leads back from the first record to the start of its page's data, from which the
    // page itself is found.
    m_pageData = list->first - list->firstOffset;
    m_page = QvxPathPage::FromData(m_pageData);
    m_record = list->first;
    m_count = list->recordCount;
    Load();
}

void QvxPathRecordIterator::Load()
{
    Qvx_DecodePathRecord(m_record, &m_info);
}

bool QvxPathRecordIterator::NextRecord()
{
    if (m_index >= m_count)
        return false;
    if (++m_index >= m_count)
        return false;
    const uint8_t* next = m_record + m_info.size;
    // A record does not run on into the next page: once a page's data are used up, the following
    // record starts at the first data byte of the next.
    if (size_t(next - m_pageData) >= m_page->dataSize)
    {
        m_page = m_page->next;
        if (!m_page)
        {
            // If the pages end before the count does, the index jumps to the end, and later calls
            // return false at once.
            m_index = m_count;
            return false;
        }
        m_pageData = m_page->Data();
        next = m_pageData;
    }
    m_record = next;
    Load();
    return true;
}

void QvxPathRecordIterator::ReadStyles(uint32_t* fill0, uint32_t* fill1, uint32_t* line) const
{
    *fill0 = m_info.fill0;
    *fill1 = m_info.fill1;
    *line = m_info.line;
    // Indices are 1-based, so one equal to the count is still valid: with 3 fills, 3 stays and 4
    // becomes 0. No group base is added, unlike in MapStyle.
    if (m_mapStyles)
    {
        if (*fill0 > m_fillCount)
            *fill0 = 0;
        if (*fill1 > m_fillCount)
            *fill1 = 0;
        if (*line > m_lineCount)
            *line = 0;
    }
}

void QvxPathRecordIterator::StartPoint(float* x, float* y) const
{
    *x = float(m_info.startX) * m_scale;
    *y = float(m_info.startY) * m_scale;
}

// m_info points into the record iterator, whose NextRecord decodes over it. Make a new edge
// iterator after each step, and keep the record iterator alive and in place meanwhile.
QvxPathRecordEdgeIterator::QvxPathRecordEdgeIterator(const QvxPathRecordIterator& records)
    : m_info(&records.Info()), m_p(records.Info().edges), m_penX(records.Info().startX),
      m_penY(records.Info().startY), m_scale(records.Scale())
{
    if (m_info->shortForm)
        m_mask = m_info->shortMask;
}

namespace
{
int32_t ReadCoord(const uint8_t*& p, bool wide)
{
    if (wide)
    {
        int32_t v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    int16_t v;
    memcpy(&v, p, 2);
    p += 2;
    return v;
}
}

bool QvxPathRecordEdgeIterator::NextRawEdge(QvxRawEdge* edge)
{
    if (!m_info || m_info->marker || m_done >= m_info->edgeCount)
    {
        *edge = {{0, 0, 0, 0}, 0};
        return false;
    }
    bool wide = m_info->wide;
    uint32_t groupEdges = wide ? 32 : 16;
    uint32_t bit = m_done % groupEdges;
    // General records have a mask word before edges 0, 16, 32 and so on, or before every 32nd edge
    // when wide. A short record has its mask from the header already.
    if (!m_info->shortForm && bit == 0)
        m_mask = uint32_t(ReadCoord(m_p, wide));
    bool curve = (m_mask >> bit) & 1;
    edge->values[0] = ReadCoord(m_p, wide);
    edge->values[1] = ReadCoord(m_p, wide);
    if (curve)
    {
        edge->values[2] = ReadCoord(m_p, wide);
        edge->values[3] = ReadCoord(m_p, wide);
        edge->count = 4;
        m_penX = WrapAdd(m_penX, WrapAdd(edge->values[0], edge->values[2]));
        m_penY = WrapAdd(m_penY, WrapAdd(edge->values[1], edge->values[3]));
    }
    else
    {
        edge->values[2] = edge->values[3] = 0;
        edge->count = 2;
        m_penX = WrapAdd(m_penX, edge->values[0]);
        m_penY = WrapAdd(m_penY, edge->values[1]);
    }
    ++m_done;
    return true;
}

bool QvxPathRecordEdgeIterator::NextEdge(QvxShapeEdge* edge, bool linesAsCurves)
{
    // NextRawEdge moves the pen on to the anchor, so the start is saved first; the control point
    // is computed from it.
    int32_t x0 = m_penX;
    int32_t y0 = m_penY;
    QvxRawEdge raw;
    if (!NextRawEdge(&raw))
        return false;
    float s = m_scale;
    if (raw.count == 4)
    {
        int32_t cx = WrapAdd(x0, raw.values[0]);
        int32_t cy = WrapAdd(y0, raw.values[1]);
        *edge = {float(cx) * s, float(cy) * s, float(m_penX) * s, float(m_penY) * s, 1};
    }
    else if (linesAsCurves)
    {
        float cx = float(x0) + float(raw.values[0]) * 0.5f;
        float cy = float(y0) + float(raw.values[1]) * 0.5f;
        *edge = {cx * s, cy * s, float(m_penX) * s, float(m_penY) * s, 1};
    }
    else
    {
        *edge = {float(m_penX) * s, float(m_penY) * s, float(m_penX) * s, float(m_penY) * s, 0};
    }
    return true;
}

// Before the first edge this is the path's start, later the end of the last edge handed out.
// Unlike the packed iterator, it does not run ahead to the next path.
void QvxPathRecordEdgeIterator::PenPosition(float* x, float* y) const
{
    *x = float(m_penX) * m_scale;
    *y = float(m_penY) * m_scale;
}

// ---------------------------------------------------------------------------------------
// Heap iterators

namespace
{
// Turns the packed iterators into a stream of items, one per call. A path gives a start, its edges
// and an end, which uses the call that finds no more edges. False comes together with the
// end-of-shape item, and again on later calls.
class PackedPathIteratorObject final : public QvxShapePathIteratorObject
{
public:
    explicit PackedPathIteratorObject(const QvxShapeBase* shape) : m_paths(shape), m_edges(m_paths) {}

    bool Next(QvxPathItem* item) override
    {
        if (m_inPath)
        {
            QvxShapeEdge edge;
            if (m_edges.NextEdge(&edge, false))
            {
                item->kind = kQvxPathItemEdge;
                item->edge = {edge.controlX, edge.controlY, edge.anchorX, edge.anchorY, edge.curve};
                return true;
            }
            m_inPath = false;
            item->kind = kQvxPathItemEnd;
            return true;
        }
        if (m_paths.NextPath())
        {
            m_inPath = true;
            item->kind = kQvxPathItemStart;
            float s = m_paths.Scale();
            item->start = {float(m_paths.PenX()) * s, float(m_paths.PenY()) * s, int32_t(m_paths.Fill0()),
                           int32_t(m_paths.Fill1()), int32_t(m_paths.Line())};
            return true;
        }
        item->kind = kQvxPathItemEndOfShape;
        return false;
    }

private:
    // Declared before m_edges, whose constructor takes it. Both work on the same state, so m_edges
    // serves one path after another without being remade.
    QvxShapePathIterator m_paths;
    QvxShapeEdgeIterator m_edges;
    bool m_inPath = false;
};

// Gives the same kinds of items from path records. Group markers are stepped over inside the loop
// and produce no item.
class RecordPathIteratorObject final : public QvxShapePathIteratorObject
{
public:
    explicit RecordPathIteratorObject(const QvxShapeBase* shape) : m_records(shape) {}

    bool Next(QvxPathItem* item) override
    {
        for (;;)
        {
            if (m_inPath)
            {
                QvxShapeEdge edge;
                if (m_edges.NextEdge(&edge, false))
                {
                    item->kind = kQvxPathItemEdge;
                    item->edge = {edge.controlX, edge.controlY, edge.anchorX, edge.anchorY, edge.curve};
                    return true;
                }
                m_inPath = false;
                // Steps on after the edges are used up and not before, since m_edges points at the
                // header this call replaces.
                m_records.NextRecord();
                item->kind = kQvxPathItemEnd;
                return true;
            }
            if (!m_records.HasRecord())
            {
                item->kind = kQvxPathItemEndOfShape;
                return false;
            }
            if (m_records.IsGroupMarker())
            {
                m_records.NextRecord();
                continue;
            }
            m_inPath = true;
            m_edges = QvxPathRecordEdgeIterator(m_records);
            item->kind = kQvxPathItemStart;
            uint32_t f0, f1, line;
            m_records.ReadStyles(&f0, &f1, &line);
            float x, y;
            m_records.StartPoint(&x, &y);
            item->start = {x, y, int32_t(f0), int32_t(f1), int32_t(line)};
            return true;
        }
    }

private:
    QvxPathRecordIterator m_records;
    QvxPathRecordEdgeIterator m_edges;
    bool m_inPath = false;
};
}

// The caller owns the object. A shape that holds path records gives the end-of-shape item at once.
QvxShapePathIteratorObject* Qvx_NewPackedPathIterator(const QvxShapeBase* shape)
{
    return new PackedPathIteratorObject(shape);
}

// The reverse holds here: a shape with packed data gives the end-of-shape item at once. The caller
// owns this object too.
QvxShapePathIteratorObject* Qvx_NewRecordPathIterator(const QvxShapeBase* shape)
{
    return new RecordPathIteratorObject(shape);
}
