#include "render/QvxCoverageRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "render/QvxQuickSort.h"
#include "render/mesh/QvxFlatPathSet.h"

namespace
{
constexpr int32_t kShift = 8;
constexpr int32_t kOne = 1 << kShift;
constexpr int32_t kMask = kOne - 1;

// Rows and columns an outline may span; wider ones are dropped.
constexpr int64_t kMaxSpan = QvxCoverageRasterizer::kMaxRows;

inline int32_t ToFixed(float v)
{
    // Scaling by 256 is exact in float; NaN fails both comparisons and counts as 0.
    constexpr float limit = float(QvxCoverageRasterizer::kCoordinateLimit) * kOne;
    float f = v * float(kOne);
    if (std::fabs(f) <= limit)
        return int32_t(f);
    return f > 0.0f ? int32_t(limit) : f < 0.0f ? -int32_t(limit) : 0;
}

// Quotient rounded toward minus infinity and the remainder that goes with it (0 <= r < d);
// d > 0. Glyph-sized values take the 32-bit division.
inline void FloorDivide(int64_t n, int64_t d, int64_t* q, int64_t* r)
{
    int64_t quotient, remainder;
    if (n >= INT32_MIN && n <= INT32_MAX && d <= INT32_MAX)
    {
        quotient = int32_t(n) / int32_t(d);
        remainder = int32_t(n) % int32_t(d);
    }
    else
    {
        quotient = n / d;
        remainder = n % d;
    }
    if (remainder < 0)
    {
        --quotient;
        remainder += d;
    }
    *q = quotient;
    *r = remainder;
}

// The same for a line short enough that every product fits in 32 bits.
inline void FloorDivide(int32_t n, int32_t d, int32_t* q, int32_t* r)
{
    int32_t quotient = n / d;
    int32_t remainder = n % d;
    if (remainder < 0)
    {
        --quotient;
        remainder += d;
    }
    *q = quotient;
    *r = remainder;
}

// Cells sum the pieces of every edge that passes; a pathological pile of edges in one
// pixel wraps instead of overflowing.
inline void Accumulate(int32_t& field, int64_t amount)
{
    field = int32_t(uint32_t(field) + uint32_t(uint64_t(amount)));
}

inline void Accumulate(int32_t& field, int32_t amount)
{
    field = int32_t(uint32_t(field) + uint32_t(amount));
}

// Lines shorter than this in both directions are walked in 32-bit arithmetic: every
// product of the walk (at most 256 times a difference) and every partial x stays far
// inside int32, so the result is the same as in 64 bits.
constexpr int64_t kShortLine = int64_t(1) << 22;
}

QvxCoverageRasterizer::QvxCoverageRasterizer()
{
    std::memset(m_gammaTable, 0, sizeof m_gammaTable);
    Reset();
}

QvxCoverageRasterizer::~QvxCoverageRasterizer() = default;

void QvxCoverageRasterizer::Reset()
{
    if (m_windowX != kWindowAway)
        ClearWindow();
    m_windowOnly = false;
    m_current = Cell{kNone, kNone, 0, 0};
    m_minX = m_minY = INT_MAX;
    m_maxX = m_maxY = INT_MIN + 1;
    m_cellCount = 0;
    m_pageCellCount = 0;
    m_cellCursor = nullptr;
    m_cellsLeftInPage = 0;
    m_sortedCount = 0;
    m_rowCount = 0;
    m_startX = m_startY = m_pointX = m_pointY = 0;
    m_startPending = true;
    m_overflow = false;
    m_sorted = false;
}

void QvxCoverageRasterizer::SetGamma(float gamma)
{
    m_gamma = gamma;
    m_gammaOn = gamma != 1.0f;
    if (!m_gammaOn)
        return;
    for (int i = 0; i < 256; ++i)
    {
        float value = float(std::pow(double(i) / 255.0, double(gamma)));
        float entry = value * 255.0f + 0.5f;
        // Gammas that are not numbers or send values out of range still give bytes.
        if (!(entry >= 0.0f))
            entry = 0.0f;
        if (entry > 255.0f)
            entry = 255.0f;
        m_gammaTable[i] = uint8_t(int(entry));
    }
}

void QvxCoverageRasterizer::MoveTo(float x, float y)
{
    MoveToFixed(ToFixed(x), ToFixed(y));
}

void QvxCoverageRasterizer::LineTo(float x, float y)
{
    // ToFixed already holds the values to the coordinate limit.
    const int32_t fx = ToFixed(x);
    const int32_t fy = ToFixed(y);
    AddLine(m_pointX, m_pointY, fx, fy);
    m_pointX = fx;
    m_pointY = fy;
}

void QvxCoverageRasterizer::MoveToFixed(int32_t x, int32_t y)
{
    constexpr int32_t limit = kCoordinateLimit * kOne;
    x = x < -limit ? -limit : x > limit ? limit : x;
    y = y < -limit ? -limit : y > limit ? limit : y;
    m_startX = m_pointX = x;
    m_startY = m_pointY = y;
    m_startPending = true;
}

void QvxCoverageRasterizer::LineToFixed(int32_t x, int32_t y)
{
    constexpr int32_t limit = kCoordinateLimit * kOne;
    x = x < -limit ? -limit : x > limit ? limit : x;
    y = y < -limit ? -limit : y > limit ? limit : y;
    AddLine(m_pointX, m_pointY, x, y);
    m_pointX = x;
    m_pointY = y;
}

void QvxCoverageRasterizer::ClosePath()
{
    AddLine(m_pointX, m_pointY, m_startX, m_startY);
    m_pointX = m_startX;
    m_pointY = m_startY;
}

void QvxCoverageRasterizer::AddPathSet(const QvxFlatPathSet& set, float scaleX, float scaleY, float offsetX,
                                       float offsetY, int32_t style)
{
    const uint32_t pathCount = set.PathCount();
    for (uint32_t i = 0; i < pathCount; ++i)
    {
        const QvxFlatPath& path = set.Path(i);
        if (path.leftFill == path.rightFill || path.count == 0)
            continue;
        bool forward = style < 0 ? path.leftFill >= 0 : path.leftFill == style;
        bool backward = style < 0 ? path.rightFill >= 0 : path.rightFill == style;
        if (forward)
        {
            const VPointF& p = set.Point(path.first);
            MoveTo(p.x * scaleX + offsetX, p.y * scaleY + offsetY);
            for (uint32_t k = 1; k < path.count; ++k)
            {
                const VPointF& q = set.Point(path.first + k);
                LineTo(q.x * scaleX + offsetX, q.y * scaleY + offsetY);
            }
        }
        if (backward)
        {
            const VPointF& p = set.Point(path.first + path.count - 1);
            MoveTo(p.x * scaleX + offsetX, p.y * scaleY + offsetY);
            for (uint32_t k = path.count - 1; k-- > 0;)
            {
                const VPointF& q = set.Point(path.first + k);
                LineTo(q.x * scaleX + offsetX, q.y * scaleY + offsetY);
            }
        }
    }
}

bool QvxCoverageRasterizer::SpanTooLarge()
{
    if (int64_t(m_maxX) - m_minX >= kMaxSpan || int64_t(m_maxY) - m_minY >= kMaxSpan)
        m_overflow = true;
    return m_overflow;
}

QvxCoverageRasterizer::Cell* QvxCoverageRasterizer::NextCellPage(uint32_t count)
{
    constexpr uint32_t perPage = decltype(m_cells)::kElementsPerPage;
    const uint32_t page = count / perPage;
    Cell* cells = nullptr;
    if (count < kMaxCells)
        cells = page < m_cells.PageCount() ? m_cells.Page(page) : m_cells.AllocPage(page);
    if (!cells)
        m_overflow = true;
    return cells;
}

inline void QvxCoverageRasterizer::StoreCurrentCell(Walk& w)
{
    if ((w.cover | w.area) == 0)
        return;
    // Cells are held to +-kCoordinateLimit and the window's corner too (or it is
    // kWindowAway), so the differences stay inside 32 bits.
    const uint32_t column = uint32_t(w.x - m_windowX);
    const uint32_t row = uint32_t(w.y - m_windowY);
    if ((column | row) >= kWindow || m_cellCount >= kMaxCells)
    {
        StoreOutsideWindow(w);
        return;
    }
    ++m_cellCount;
    uint64_t& word = m_windowBits.Data()[row * kWindowWords + (column >> 6)];
    const uint64_t bit = uint64_t(1) << (column & 63);
    const int64_t keep = -int64_t((word & bit) != 0);
    word |= bit;
    WindowCell& sum = m_window.Data()[row * kWindow + column];
    sum.cover = (sum.cover & keep) + w.cover;
    sum.area = (sum.area & keep) + w.area;
}

void QvxCoverageRasterizer::StoreOutsideWindow(Walk& w)
{
    if (m_cellCount >= kMaxCells)
    {
        m_overflow = true;
        return;
    }
    constexpr uint32_t pixels = kWindow * kWindow;
    constexpr uint32_t words = kWindow * kWindowWords;
    if (m_windowX == kWindowAway &&
        (m_window.Size() >= pixels || (m_window.Reserve(pixels) && m_window.Resize(pixels))) &&
        (m_windowBits.Size() >= words || (m_windowBits.Reserve(words) && m_windowBits.Resize(words))))
    {
        // Outlines are walked from a point on their edge: the window reaches half its
        // size every way from there.
        m_windowX = w.x - int32_t(kWindow / 2);
        m_windowY = w.y - int32_t(kWindow / 2);
        StoreCurrentCell(w);
        return;
    }
    if (m_cellsLeftInPage == 0)
    {
        Cell* page = NextCellPage(m_pageCellCount);
        if (!page)
            return;
        m_cellCursor = page;
        m_cellsLeftInPage = decltype(m_cells)::kElementsPerPage;
    }
    *m_cellCursor++ = Cell{w.x, w.y, w.cover, w.area};
    --m_cellsLeftInPage;
    ++m_pageCellCount;
    ++m_cellCount;
}

void QvxCoverageRasterizer::ClearWindow()
{
    // Every cell lies inside the bounds, so the rows of the window outside them hold
    // no bits.
    const int64_t from = std::max<int64_t>(int64_t(m_minY) - m_windowY, 0);
    const int64_t to = std::min<int64_t>(int64_t(m_maxY) - m_windowY, int64_t(kWindow) - 1);
    if (from <= to)
        std::memset(m_windowBits.Data() + from * kWindowWords, 0,
                    sizeof(uint64_t) * kWindowWords * size_t(to - from + 1));
    m_windowX = kWindowAway;
    m_windowY = kWindowAway;
}

bool QvxCoverageRasterizer::MoveWindowToPages()
{
    const WindowCell* sums = m_window.Data();
    const uint64_t* bits = m_windowBits.Data();
    bool complete = true;
    for (uint32_t row = 0; row < kWindow && complete; ++row)
    {
        for (uint32_t k = 0; k < kWindowWords && complete; ++k)
        {
            for (uint64_t word = bits[row * kWindowWords + k]; word != 0 && complete; word &= word - 1)
            {
                const uint32_t column = k * 64 + uint32_t(__builtin_ctzll(word));
                int64_t cover = sums[row * kWindow + column].cover;
                int64_t area = sums[row * kWindow + column].area;
                // A pixel always keeps a cell, even where its sums are zero: the sweep
                // ends its row at the last cell.
                do
                {
                    const int32_t c = int32_t(std::min<int64_t>(std::max<int64_t>(cover, INT32_MIN), INT32_MAX));
                    const int32_t a = int32_t(std::min<int64_t>(std::max<int64_t>(area, INT32_MIN), INT32_MAX));
                    if (m_cellsLeftInPage == 0)
                    {
                        Cell* page = NextCellPage(m_pageCellCount);
                        if (!page)
                        {
                            complete = false;
                            break;
                        }
                        m_cellCursor = page;
                        m_cellsLeftInPage = decltype(m_cells)::kElementsPerPage;
                    }
                    *m_cellCursor++ = Cell{m_windowX + int32_t(column), m_windowY + int32_t(row), c, a};
                    --m_cellsLeftInPage;
                    ++m_pageCellCount;
                    cover -= c;
                    area -= a;
                } while ((cover | area) != 0);
            }
        }
    }
    ClearWindow();
    return complete;
}

inline void QvxCoverageRasterizer::SetCurrentCell(Walk& w, int32_t x, int32_t y)
{
    if (x != w.x || y != w.y)
        MoveCell(w, x, y);
}

inline void QvxCoverageRasterizer::MoveCell(Walk& w, int32_t x, int32_t y)
{
    StoreCurrentCell(w);
    w.x = x;
    w.y = y;
    w.cover = 0;
    w.area = 0;
}

// Flattened curves are mostly lines inside the cell where the previous line ended; they
// only add to that cell.
inline void QvxCoverageRasterizer::AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t ex = x1 >> kShift;
    const int32_t ey = y1 >> kShift;
    if (ex != (x2 >> kShift) || ey != (y2 >> kShift) || ex != m_current.x || ey != m_current.y || m_overflow)
    {
        AddLineAcrossCells(x1, y1, x2, y2);
        return;
    }
    // The current cell lies inside the bounds already.
    const int32_t fy1 = y1 & kMask;
    const int32_t fy2 = y2 & kMask;
    if (fy1 == fy2)
        return;
    const int64_t height = int64_t(fy2) - fy1;
    Accumulate(m_current.cover, height);
    Accumulate(m_current.area, int64_t((x1 & kMask) + (x2 & kMask)) * height);
}

void QvxCoverageRasterizer::AddLineAcrossCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (m_overflow)
        return;
    // Fractions and cells of negative coordinates come from the two's complement bits:
    // -0.5 pixel is -128, which lies in cell -1 at fraction 128.
    const int32_t ex1 = x1 >> kShift;
    const int32_t ex2 = x2 >> kShift;
    const int32_t ey1 = y1 >> kShift;
    const int32_t ey2 = y2 >> kShift;
    // The bounds only widen here; whether they grew past the row and column limits is
    // asked once in SortCells, or at once for a long line, whose walk alone could be
    // long. Short lines cost little each, and the cell limit ends a hostile outline
    // made of many of them.
    // A line starts where the one before it ended, whose cell is inside the bounds
    // already (widened by it, or the current cell of a line that stayed in one cell);
    // only the first line of a contour brings a start of its own.
    if (m_startPending)
    {
        m_startPending = false;
        m_minX = ex1 < m_minX ? ex1 : m_minX;
        m_maxX = ex1 > m_maxX ? ex1 : m_maxX;
        m_minY = ey1 < m_minY ? ey1 : m_minY;
        m_maxY = ey1 > m_maxY ? ey1 : m_maxY;
    }
    m_minX = ex2 < m_minX ? ex2 : m_minX;
    m_maxX = ex2 > m_maxX ? ex2 : m_maxX;
    m_minY = ey2 < m_minY ? ey2 : m_minY;
    m_maxY = ey2 > m_maxY ? ey2 : m_maxY;
    const int64_t dx = int64_t(x2) - x1;
    const int64_t dy = int64_t(y2) - y1;
    if (dx > -kShortLine && dx < kShortLine && dy > -kShortLine && dy < kShortLine)
        WalkLine<int32_t>(x1, y1, x2, y2);
    else if (!SpanTooLarge())
        WalkLine<int64_t>(x1, y1, x2, y2);
}

template <class T>
void QvxCoverageRasterizer::WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t ex1 = x1 >> kShift;
    int32_t ey1 = y1 >> kShift;
    const int32_t ey2 = y2 >> kShift;
    const int32_t fy1 = y1 & kMask;
    const int32_t fy2 = y2 & kMask;

    Walk w = BeginWalk();
    SetCurrentCell(w, ex1, ey1);
    if (ey1 == ey2)
    {
        RenderRowPiece<T>(w, ey1, x1, fy1, x2, fy2);
        EndWalk(w);
        return;
    }

    const T dx = T(x2) - T(x1);
    T dy = T(y2) - T(y1);
    int32_t incr = 1;
    if (dx == 0)
    {
        // A vertical line stays in one column: the first and last cells get their part,
        // every row between the whole height.
        const T twoFx = T(x1 & kMask) * 2;
        int32_t first = kOne;
        if (dy < 0)
        {
            first = 0;
            incr = -1;
        }
        T delta = T(first - fy1);
        Accumulate(w.cover, delta);
        Accumulate(w.area, twoFx * delta);
        ey1 += incr;
        MoveCell(w, ex1, ey1);
        delta = T(first + first - kOne);
        const T area = twoFx * delta;
        while (ey1 != ey2)
        {
            w.cover = int32_t(delta);
            w.area = int32_t(area);
            ey1 += incr;
            MoveCell(w, ex1, ey1);
        }
        delta = T(fy2 - kOne + first);
        Accumulate(w.cover, delta);
        Accumulate(w.area, twoFx * delta);
        EndWalk(w);
        return;
    }

    // Several rows: the x where the line leaves each row is stepped by the floor of
    // 256 dx / dy, the remainder carried so that every step is exact.
    T p = T(kOne - fy1) * dx;
    int32_t first = kOne;
    if (dy < 0)
    {
        p = T(fy1) * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    T delta, mod;
    FloorDivide(p, dy, &delta, &mod);
    T xFrom = T(x1) + delta;
    RenderRowPiece<T>(w, ey1, x1, fy1, int32_t(xFrom), first);
    ey1 += incr;
    MoveCell(w, int32_t(xFrom) >> kShift, ey1);
    if (ey1 != ey2)
    {
        T lift, rem;
        FloorDivide(T(kOne) * dx, dy, &lift, &rem);
        mod -= dy;
        while (ey1 != ey2)
        {
            delta = lift;
            mod += rem;
            if (mod >= 0)
            {
                mod -= dy;
                ++delta;
            }
            const T xTo = xFrom + delta;
            RenderRowPiece<T>(w, ey1, int32_t(xFrom), kOne - first, int32_t(xTo), first);
            xFrom = xTo;
            ey1 += incr;
            MoveCell(w, int32_t(xFrom) >> kShift, ey1);
        }
    }
    RenderRowPiece<T>(w, ey1, int32_t(xFrom), kOne - first, x2, fy2);
    EndWalk(w);
}

template <class T>
inline void QvxCoverageRasterizer::RenderRowPiece(Walk& w, int32_t row, int32_t x1, int32_t fy1, int32_t x2,
                                                  int32_t fy2)
{
    int32_t ex1 = x1 >> kShift;
    const int32_t ex2 = x2 >> kShift;
    const int32_t fx1 = x1 & kMask;
    const int32_t fx2 = x2 & kMask;

    // The current cell is (ex1, row) on entry.
    if (fy1 == fy2)
    {
        if (ex1 != ex2)
            MoveCell(w, ex2, row);
        return;
    }
    const T height = T(fy2) - T(fy1);
    if (ex1 == ex2)
    {
        Accumulate(w.cover, height);
        Accumulate(w.area, T(fx1 + fx2) * height);
        return;
    }

    // A run of cells along the row: each gets the part of the height that its x span
    // takes, in exact integer steps.
    T p = T(kOne - fx1) * height;
    int32_t first = kOne;
    int32_t incr = 1;
    T dx = T(x2) - T(x1);
    if (dx < 0)
    {
        p = T(fx1) * height;
        first = 0;
        incr = -1;
        dx = -dx;
    }
    T delta, mod;
    FloorDivide(p, dx, &delta, &mod);
    Accumulate(w.cover, delta);
    Accumulate(w.area, T(fx1 + first) * delta);
    ex1 += incr;
    MoveCell(w, ex1, row);
    T y = T(fy1) + delta;
    if (ex1 != ex2)
    {
        T lift, rem;
        FloorDivide(T(kOne) * height, dx, &lift, &rem);
        mod -= dx;
        while (ex1 != ex2)
        {
            delta = lift;
            mod += rem;
            if (mod >= 0)
            {
                mod -= dx;
                ++delta;
            }
            Accumulate(w.cover, delta);
            Accumulate(w.area, T(kOne) * delta);
            y += delta;
            ex1 += incr;
            MoveCell(w, ex1, row);
        }
    }
    delta = T(fy2) - y;
    Accumulate(w.cover, delta);
    Accumulate(w.area, T(fx2 + kOne - first) * delta);
}

bool QvxCoverageRasterizer::SortCells()
{
    Walk w = BeginWalk();
    StoreCurrentCell(w);
    EndWalk(w);
    m_current = Cell{kNone, kNone, 0, 0};
    if (SpanTooLarge())
        return false;
    if (m_cellCount == 0)
        return false;
    if (m_sorted && m_sortedCount == m_cellCount)
        return true;

    const uint32_t rowCount = uint32_t(int64_t(m_maxY) - m_minY + 1);
    m_windowOnly = m_pageCellCount == 0;
    if (m_windowOnly)
    {
        m_rowCount = rowCount;
        m_sortedCount = m_cellCount;
        m_sorted = true;
        return true;
    }
    if (m_windowX != kWindowAway && !MoveWindowToPages())
    {
        m_rowCount = 0;
        m_sortedCount = 0;
        m_sorted = false;
        return false;
    }
    const uint32_t cellCount = m_pageCellCount;
    // The arrays only grow, so that outlines after the largest one allocate nothing.
    if ((m_rows.Size() < rowCount && (!m_rows.Reserve(rowCount + 16) || !m_rows.Resize(rowCount))) ||
        (m_sortedCells.Size() < cellCount &&
         (!m_sortedCells.Reserve(cellCount + 256) || !m_sortedCells.Resize(cellCount))))
    {
        m_rowCount = 0;
        m_sortedCount = 0;
        m_sorted = false;
        return false;
    }
    Row* rows = m_rows.Data();
    std::memset(static_cast<void*>(rows), 0, sizeof(Row) * rowCount);
    Cell* sorted = m_sortedCells.Data();
    constexpr uint32_t perPage = decltype(m_cells)::kElementsPerPage;
    const uint32_t pages = m_cells.PageCount();
    const int32_t minY = m_minY;
    const int32_t minX = m_minX;

    // Where the columns are few next to the cells (every glyph), the cells are put in
    // order by two counting sorts, by column and then, keeping that order, by row: no
    // comparisons at all. Wide sparse outlines sort each row by x instead.
    const uint32_t columns = Width();
    const bool byColumns = uint64_t(columns) <= uint64_t(cellCount) * 4 + 4096 &&
                           (m_columns.Size() > columns ||
                            (m_columns.Reserve(columns + 64) && m_columns.Resize(columns + 1))) &&
                           (m_byColumn.Size() >= cellCount ||
                            (m_byColumn.Reserve(cellCount + 256) && m_byColumn.Resize(cellCount)));
    if (byColumns)
    {
        uint32_t* columnStart = m_columns.Data();
        std::memset(columnStart, 0, sizeof(uint32_t) * (size_t(columns) + 1));
        for (uint32_t page = 0, seen = 0; page < pages && seen < cellCount; ++page)
        {
            const Cell* cells = m_cells.Page(page);
            uint32_t n = cellCount - seen < perPage ? cellCount - seen : perPage;
            for (uint32_t i = 0; i < n; ++i)
            {
                ++columnStart[cells[i].x - minX + 1];
                ++rows[cells[i].y - minY].count;
            }
            seen += n;
        }
        for (uint32_t c = 1; c < columns; ++c)
            columnStart[c] += columnStart[c - 1];
        Cell* byColumn = m_byColumn.Data();
        for (uint32_t page = 0, seen = 0; page < pages && seen < cellCount; ++page)
        {
            const Cell* cells = m_cells.Page(page);
            uint32_t n = cellCount - seen < perPage ? cellCount - seen : perPage;
            for (uint32_t i = 0; i < n; ++i)
                byColumn[columnStart[cells[i].x - minX]++] = cells[i];
            seen += n;
        }
        uint32_t start = 0;
        for (uint32_t r = 0; r < rowCount; ++r)
        {
            rows[r].start = start;
            start += rows[r].count;
            rows[r].count = 0;
        }
        for (uint32_t i = 0; i < cellCount; ++i)
        {
            Row& row = rows[byColumn[i].y - minY];
            sorted[row.start + row.count++] = byColumn[i];
        }
    }
    else
    {
        // Counting sort by row, keeping the order in which the cells were made.
        for (uint32_t page = 0, seen = 0; page < pages && seen < cellCount; ++page)
        {
            const Cell* cells = m_cells.Page(page);
            uint32_t n = cellCount - seen < perPage ? cellCount - seen : perPage;
            for (uint32_t i = 0; i < n; ++i)
                ++rows[cells[i].y - minY].count;
            seen += n;
        }
        uint32_t start = 0;
        for (uint32_t r = 0; r < rowCount; ++r)
        {
            rows[r].start = start;
            start += rows[r].count;
            rows[r].count = 0;
        }
        for (uint32_t page = 0, seen = 0; page < pages && seen < cellCount; ++page)
        {
            const Cell* cells = m_cells.Page(page);
            uint32_t n = cellCount - seen < perPage ? cellCount - seen : perPage;
            for (uint32_t i = 0; i < n; ++i)
            {
                Row& row = rows[cells[i].y - minY];
                sorted[row.start + row.count++] = cells[i];
            }
            seen += n;
        }
        // Cells of one x are summed by the sweep, so their order among themselves does
        // not matter.
        for (uint32_t r = 0; r < rowCount; ++r)
        {
            if (rows[r].count < 2)
                continue;
            Cell* base = sorted + rows[r].start;
            QvxQuickSort(base, rows[r].count, [](const Cell& a, const Cell& b) { return a.x < b.x; });
        }
    }
    m_rowCount = rowCount;
    m_sortedCount = m_cellCount;
    m_sorted = true;
    return true;
}

namespace
{
// Spans of glyph rows are a few pixels; a call to memset costs more than a few
// overlapping word stores.
inline void Fill(uint8_t* p, uint8_t value, size_t bytes)
{
    if (bytes >= 8)
    {
        if (bytes > 16)
        {
            std::memset(p, value, bytes);
            return;
        }
        const uint64_t word = uint64_t(value) * 0x0101010101010101ull;
        std::memcpy(p, &word, 8);
        std::memcpy(p + bytes - 8, &word, 8);
        return;
    }
    if (bytes >= 4)
    {
        const uint32_t word = uint32_t(value) * 0x01010101u;
        std::memcpy(p, &word, 4);
        std::memcpy(p + bytes - 4, &word, 4);
        return;
    }
    // Written out: the compiler would turn a loop back into a call to memset.
    if (bytes >= 2)
    {
        const uint16_t word = uint16_t(value * 0x0101u);
        std::memcpy(p, &word, 2);
        std::memcpy(p + bytes - 2, &word, 2);
    }
    else if (bytes == 1)
        *p = value;
}
}

namespace
{
// The alpha of a coverage value (256 = full) under the fill rule, through the gamma
// table when one is on; the sorted rows and the window sweep alike.
template <bool kEvenOdd, bool kGamma>
inline uint32_t CoverageAlpha(int64_t v, const uint8_t* gamma)
{
    v = v < 0 ? -v : v;
    if (kEvenOdd)
    {
        v &= 511;
        v = v > 256 ? 512 - v : v;
    }
    v = v > 255 ? 255 : v;
    return kGamma ? gamma[v] : uint32_t(v);
}
} // namespace

template <bool kEvenOdd, bool kGamma, bool kOneByte>
void QvxCoverageRasterizer::Sweep(const Row& r, uint8_t* buffer, uint32_t bytesPerPixel) const
{
    const Cell* cells = m_sortedCells.Data() + r.start;
    const Cell* const end = cells + r.count;
    const uint8_t* gamma = m_gammaTable;
    auto alpha = [gamma](int64_t v) { return CoverageAlpha<kEvenOdd, kGamma>(v, gamma); };
    const size_t step = kOneByte ? 1 : bytesPerPixel;
    const int64_t minX = m_minX;
    // The cover of a whole pixel is the running cover itself: (c x 512) >> 9 = c.
    int64_t cover = 0;
    int32_t x = cells->x;
    while (cells != end)
    {
        int64_t area = cells->area;
        cover += cells->cover;
        ++cells;
        int32_t next = cells != end ? cells->x : x;
        while (next == x && cells != end)
        {
            area += cells->area;
            cover += cells->cover;
            ++cells;
            next = cells != end ? cells->x : x;
        }
        uint8_t* pixel = buffer + size_t(int64_t(x) - minX) * step;
        if (area != 0)
        {
            const uint32_t a = alpha((cover * (2 * kOne) - area) >> (kShift + 1));
            if (kOneByte)
                *pixel = uint8_t(a);
            else
                Fill(pixel, uint8_t(a), step);
            pixel += step;
            ++x;
        }
        if (next > x)
        {
            const uint32_t a = alpha(cover);
            if (a != 0)
                Fill(pixel, uint8_t(a), size_t(int64_t(next) - x) * step);
        }
        x = next;
    }
}

// The same coverage as Sweep, from a row of the window: its set bits are the pixels of
// its cells in x order, each holding the sums of all the cells there.
template <bool kEvenOdd, bool kGamma, bool kOneByte>
void QvxCoverageRasterizer::SweepWindow(uint32_t windowRow, uint8_t* buffer, uint32_t bytesPerPixel) const
{
    const uint64_t* bits = m_windowBits.Data() + size_t(windowRow) * kWindowWords;
    const WindowCell* cells = m_window.Data() + size_t(windowRow) * kWindow;
    const uint8_t* gamma = m_gammaTable;
    auto alpha = [gamma](int64_t v) { return CoverageAlpha<kEvenOdd, kGamma>(v, gamma); };
    const size_t step = kOneByte ? 1 : bytesPerPixel;
    // Pixel x of the row is at x - MinX(); the window's cells all lie inside the bounds.
    buffer += (int64_t(m_windowX) - m_minX) * int64_t(step);
    int64_t cover = 0;
    // Where the span of the running cover starts; none before the first cell.
    uint32_t spanFrom = UINT32_MAX;
    for (uint32_t k = 0; k < kWindowWords; ++k)
    {
        for (uint64_t word = bits[k]; word != 0; word &= word - 1)
        {
            const uint32_t column = k * 64 + uint32_t(__builtin_ctzll(word));
            if (column > spanFrom)
            {
                const uint32_t a = alpha(cover);
                if (a != 0)
                    Fill(buffer + size_t(spanFrom) * step, uint8_t(a), size_t(column - spanFrom) * step);
            }
            const WindowCell& cell = cells[column];
            cover += cell.cover;
            spanFrom = column;
            if (cell.area != 0)
            {
                const uint32_t a = alpha((cover * (2 * kOne) - cell.area) >> (kShift + 1));
                uint8_t* pixel = buffer + size_t(column) * step;
                if (kOneByte)
                    *pixel = uint8_t(a);
                else
                    Fill(pixel, uint8_t(a), step);
                ++spanFrom;
            }
        }
    }
}

namespace
{
// Calls `sweep` with the sweep's compile-time settings (even-odd, gamma, the glyph case:
// one byte per pixel with neither) as integral constants, so the window and the sorted
// rows pick their specialisation by one rule.
template <class F>
inline void WithSweepSettings(bool evenOdd, bool gammaOn, uint32_t bytesPerPixel, F&& sweep)
{
    using Off = std::false_type;
    using On = std::true_type;
    if (bytesPerPixel == 1 && !gammaOn && !evenOdd)
        sweep(Off{}, Off{}, On{});
    else if (gammaOn)
    {
        if (evenOdd)
            sweep(On{}, On{}, Off{});
        else
            sweep(Off{}, On{}, Off{});
    }
    else if (evenOdd)
        sweep(On{}, Off{}, Off{});
    else
        sweep(Off{}, Off{}, Off{});
}
} // namespace

void QvxCoverageRasterizer::SweepScanline(uint32_t row, uint8_t* buffer, uint32_t bytesPerPixel) const
{
    if (!m_sorted || row >= m_rowCount)
        return;
    const bool evenOdd = m_fillRule == kQvxFillEvenOdd;
    if (m_windowOnly)
    {
        // Rows of the bounds outside the window hold no cells.
        const int64_t windowRow = int64_t(m_minY) + row - m_windowY;
        if (windowRow < 0 || windowRow >= int64_t(kWindow))
            return;
        const uint32_t at = uint32_t(windowRow);
        WithSweepSettings(evenOdd, m_gammaOn, bytesPerPixel, [&](auto eo, auto gamma, auto glyph) {
            SweepWindow<decltype(eo)::value, decltype(gamma)::value, decltype(glyph)::value>(at, buffer,
                                                                                              bytesPerPixel);
        });
        return;
    }
    const Row& r = m_rows[row];
    if (r.count == 0)
        return;
    // Glyph rasterising writes one byte per pixel with neither gamma nor even-odd.
    WithSweepSettings(evenOdd, m_gammaOn, bytesPerPixel, [&](auto eo, auto gamma, auto glyph) {
        Sweep<decltype(eo)::value, decltype(gamma)::value, decltype(glyph)::value>(r, buffer, bytesPerPixel);
    });
}
