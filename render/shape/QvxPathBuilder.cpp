/*
 * Collects one path as edge deltas and hands it to the record writer. LineTo and CurveTo turn
 * absolute points into deltas for AddLine and AddCurve, which store the edge, count it, widen
 * m_width and move the pen. PackInto empties the builder for the next path, while m_width keeps
 * growing until Reset.
 */
#include "render/shape/QvxPathBuilder.h"

#include "loader/QvxPathPagePool.h"

void QvxPathBuilder::Widen(int32_t value)
{
    // Doubling leaves room for a sign bit: 5 becomes 10 and needs 4 bits, -8 becomes 16 and needs
    // 5. The 64-bit type lets even the lowest int32_t be negated and doubled without overflow.
    uint64_t twice = (value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value)) * 2;
    uint8_t bits = 0;
    while (twice)
    {
        ++bits;
        twice >>= 1;
    }
    if (bits > m_width)
        m_width = bits;
}

void QvxPathBuilder::MoveTo(int32_t x, int32_t y, uint8_t width)
{
    m_startX = m_penX = x;
    m_startY = m_penY = y;
    if (width > m_width)
        m_width = width;
    if (width == 0)
    {
        Widen(x);
        Widen(y);
    }
}

void QvxPathBuilder::AddLine(int32_t dx, int32_t dy, uint8_t width)
{
    // When the push fails, counts, width and pen stay as they were, still matching the stored
    // edges.
    if (!m_edges.PushBack(QvxPathEdgeDelta{dx, dy, dx, dy, 1}))
        return;
    ++m_lineCount;
    if (width > m_width)
        m_width = width;
    if (width == 0)
    {
        Widen(dx);
        Widen(dy);
    }
    // Unsigned arithmetic wraps on overflow, where signed addition would be undefined.
    m_penX = int32_t(uint32_t(m_penX) + uint32_t(dx));
    m_penY = int32_t(uint32_t(m_penY) + uint32_t(dy));
}

void QvxPathBuilder::AddCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, uint8_t width)
{
    if (!m_edges.PushBack(QvxPathEdgeDelta{cdx, cdy, adx, ady, 0}))
        return;
    ++m_curveCount;
    if (width > m_width)
        m_width = width;
    if (width == 0)
    {
        Widen(cdx);
        Widen(cdy);
        Widen(adx);
        Widen(ady);
    }
    m_penX = int32_t(uint32_t(m_penX) + uint32_t(cdx) + uint32_t(adx));
    m_penY = int32_t(uint32_t(m_penY) + uint32_t(cdy) + uint32_t(ady));
}

void QvxPathBuilder::LineTo(int32_t x, int32_t y)
{
    AddLine(int32_t(uint32_t(x) - uint32_t(m_penX)), int32_t(uint32_t(y) - uint32_t(m_penY)));
}

void QvxPathBuilder::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay)
{
    // With the pen at 100, cx 130 and ax 150 give deltas 30 and 20, whose sum moves the pen to
    // 150.
    AddCurve(int32_t(uint32_t(cx) - uint32_t(m_penX)), int32_t(uint32_t(cy) - uint32_t(m_penY)),
             int32_t(uint32_t(ax) - uint32_t(cx)), int32_t(uint32_t(ay) - uint32_t(cy)));
}

void QvxPathBuilder::ClosePath()
{
    if (m_penX != m_startX || m_penY != m_startY)
        LineTo(m_startX, m_startY);
}

bool QvxPathBuilder::PackInto(QvxPathPagePool& pool, QvxPathList& list)
{
    bool ok;
    if (m_marker)
        ok = QvxPathRecordWriter::WriteGroupMarker(pool, list);
    else
        ok = QvxPathRecordWriter::WritePath(pool, list, m_fill0, m_fill1, m_line, m_startX, m_startY, m_edges.Data(),
                                            m_edges.Size());
    // Edges are dropped even when writing failed; styles and start point stay, so the next path
    // needs MoveTo to begin elsewhere.
    ClearEdges();
    m_marker = false;
    return ok;
}

void QvxPathBuilder::ClearEdges()
{
    m_edges.Resize(0);
    m_curveCount = 0;
    m_lineCount = 0;
}

void QvxPathBuilder::Reset()
{
    m_fill0 = m_fill1 = m_line = 0;
    m_startX = m_startY = m_penX = m_penY = 0;
    m_marker = false;
    m_width = 0;
    ClearEdges();
}
