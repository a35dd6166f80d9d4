#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"

class QvxFlatPathSet;

// Fill rules of the coverage rasterizer.
enum QvxFillRule : uint32_t
{
    kQvxFillNonZero = 0,
    kQvxFillEvenOdd = 1,
};

// Turns outlines of straight lines into 8-bit anti-aliased coverage, one scanline at a
// time (glyph outlines for font textures and the raster glyph cache).
//
// Coordinates are fixed point with 8 fraction bits: a float is multiplied by 256 and
// truncated toward zero. Every pixel an edge touches becomes a cell holding the signed
// vertical extent of the edge pieces in it (cover) and their doubled trapezoid area;
// the sweep of a row adds the covers up from the left and turns cover and area into
// coverage. The caller feeds contours (MoveTo, LineTo, ClosePath) or a flattened path
// set, calls SortCells once, and then sweeps each row into a buffer of its own.
//
// All coverage arithmetic is integer, with 64-bit intermediates so that long edges do
// not overflow. Hostile input is bounded: coordinates that are not numbers count as 0,
// coordinates are held to +-kCoordinateLimit pixels, and an outline that would make
// more than kMaxCells cells or span more than kMaxRows rows is dropped whole (SortCells
// answers false), so no outline can make the rasterizer allocate without limit.
//
// Memory comes from the heap that owns the rasterizer under statistics id 134
// "Rasterizer"; cell pages, the sorted cells, the row array and the window keep their
// storage from one outline to the next.
class QvxCoverageRasterizer : public VHeapObject
{
public:
    struct Cell
    {
        int32_t x;
        int32_t y;
        int32_t cover;
        int32_t area;
    };

    static constexpr int32_t kCoordinateLimit = 1 << 22;
    static constexpr uint32_t kMaxCells = 1u << 22;
    static constexpr int64_t kMaxRows = 1 << 20;

    QvxCoverageRasterizer();
    ~QvxCoverageRasterizer() override;

    void Reset();

    uint32_t FillRule() const { return m_fillRule; }
    void SetFillRule(uint32_t rule) { m_fillRule = rule; }
    // 1.0 switches the table off; otherwise coverage c becomes (c / 255)^gamma x 255.
    void SetGamma(float gamma);
    float Gamma() const { return m_gamma; }

    // Positions in pixels.
    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    // Positions already in 1/256 pixel.
    void MoveToFixed(int32_t x, int32_t y);
    void LineToFixed(int32_t x, int32_t y);
    // The line back to the contour's first point.
    void ClosePath();

    // Adds the paths of a flattened path set, every point mapped to (x * sx + dx,
    // y * sy + dy). Paths whose two fills are equal are left out. With style -1 a path
    // is added forward when its left fill is 0 or more and backward when its right fill
    // is; with a style of 0 or more only the sides with that fill are added. No closing
    // line is added: the set's paths are closed where they need to be.
    void AddPathSet(const QvxFlatPathSet& set, float scaleX, float scaleY, float offsetX, float offsetY,
                    int32_t style);
    void AddPathSetScaled(const QvxFlatPathSet& set, float scale, int32_t style)
    {
        AddPathSet(set, scale, scale, 0.0f, 0.0f, style);
    }

    // Orders the cells row by row and by x. False when there is nothing to sweep: no
    // cells, or an outline beyond the limits. A second call without new lines answers as
    // the first.
    bool SortCells();

    // Writes the coverage of row `row` (0 = MinY()) into `buffer`: pixel x at byte
    // (x - MinX()) * bytesPerPixel, every byte of the pixel the same value. Pixels that
    // nothing reaches are left as they were, so the caller clears the row first. A row
    // beyond RowCount() writes nothing.
    void SweepScanline(uint32_t row, uint8_t* buffer, uint32_t bytesPerPixel) const;

    // Cell bounds of everything added (valid after SortCells answered true).
    int32_t MinX() const { return m_minX; }
    int32_t MinY() const { return m_minY; }
    int32_t MaxX() const { return m_maxX; }
    int32_t MaxY() const { return m_maxY; }
    uint32_t RowCount() const { return m_rowCount; }
    uint32_t Width() const { return m_maxX >= m_minX ? uint32_t(int64_t(m_maxX) - m_minX + 1) : 0; }
    uint32_t CellCount() const { return m_cellCount; }
    bool Overflowed() const { return m_overflow; }

private:
    struct Row
    {
        uint32_t start;
        uint32_t count;
    };
    // The sums of the cells of one pixel of the window; 64 bits, as the sweep of sorted
    // cells adds them up.
    struct WindowCell
    {
        int64_t cover;
        int64_t area;
    };
    // The cell being accumulated. A line works on a copy held in locals, so that the
    // compiler keeps it in registers instead of reloading it after every cell stored;
    // the fields are scalars, as a whole cell copied in and out went through the stack,
    // where a wide load of narrow stores stalls. Where cells are stored stays in the
    // members: most go to the window, and copying the page cursor in and out of every
    // line cost more than it saved.
    struct Walk
    {
        int32_t x;
        int32_t y;
        int32_t cover;
        int32_t area;
    };
    template <class T>
    using List = VArray<T, VElementTraits<T>, VOwnerStorage<134>, VArrayGrowOnlySizing>;

    static constexpr int32_t kNone = 0x7FFFFFFF;

    inline void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddLineAcrossCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The walk of one line in the integer type T: int32_t for lines short enough that no
    // product overflows it, int64_t for the rest; both give the same cells.
    template <class T>
    void WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Forced inline: out of line, the walk's state would live in memory.
    template <class T>
    __attribute__((always_inline)) inline void RenderRowPiece(Walk& w, int32_t row, int32_t x1, int32_t fy1,
                                                              int32_t x2, int32_t fy2);
    inline void SetCurrentCell(Walk& w, int32_t x, int32_t y);
    inline void StoreCurrentCell(Walk& w);
    // StoreCurrentCell for a cell outside the window: it opens the window around the
    // cell when the window is empty, or else goes to the cell pages.
    void StoreOutsideWindow(Walk& w);
    // Moves the window's sums to the cell pages (the cells of one pixel as one cell, or
    // more where the sum leaves 32 bits) and empties the window.
    bool MoveWindowToPages();
    void ClearWindow();
    // SetCurrentCell where the cell is known to change.
    inline void MoveCell(Walk& w, int32_t x, int32_t y);
    Walk BeginWalk() const { return Walk{m_current.x, m_current.y, m_current.cover, m_current.area}; }
    void EndWalk(const Walk& w)
    {
        m_current.x = w.x;
        m_current.y = w.y;
        m_current.cover = w.cover;
        m_current.area = w.area;
    }
    // The page that holds cell number `count`; null (and the outline marked as too
    // large) when the cell limit is reached or no memory could be had.
    Cell* NextCellPage(uint32_t count);
    // True (and the outline marked as too large) when the bounds span more rows or
    // columns than the limits allow.
    bool SpanTooLarge();
    template <bool kEvenOdd, bool kGamma, bool kOneByte>
    void Sweep(const Row& r, uint8_t* buffer, uint32_t bytesPerPixel) const;
    template <bool kEvenOdd, bool kGamma, bool kOneByte>
    void SweepWindow(uint32_t windowRow, uint8_t* buffer, uint32_t bytesPerPixel) const;

    uint32_t m_fillRule = kQvxFillNonZero;
    float m_gamma = 1.0f;
    bool m_gammaOn = false;
    bool m_overflow = false;
    bool m_sorted = false;
    // The point the next line starts from is not inside the bounds yet (the start of a
    // contour).
    bool m_startPending = true;
    uint8_t m_gammaTable[256];
    // Glyph-sized outlines need no sort: a window of kWindow x kWindow pixels, placed
    // around the first cell of an outline, sums the cells inside it per pixel, with a
    // bit per pixel that some cell reached; the sweep reads its rows directly. Cells
    // outside the window go to the cell pages, and SortCells then moves the window's
    // sums there too. The sums are not cleared between outlines: the first cell of a
    // pixel replaces what was there. An empty window is far from every cell.
    static constexpr uint32_t kWindow = 128;
    static constexpr uint32_t kWindowWords = kWindow / 64;
    static constexpr int32_t kWindowAway = 1 << 30;
    List<WindowCell> m_window;
    List<uint64_t> m_windowBits;
    int32_t m_windowX = kWindowAway;
    int32_t m_windowY = kWindowAway;
    // The window holds every cell of the sorted outline.
    bool m_windowOnly = false;
    // Pages of 256 cells; pages stay from one outline to the next, the count says how
    // many cells of the current outline are in them. m_cellCount counts every cell
    // stored, in the window or the pages.
    VPagedArray<Cell, 256, 64, VOwnerStorage<134>> m_cells;
    Cell* m_cellCursor = nullptr;
    uint32_t m_cellsLeftInPage = 0;
    uint32_t m_pageCellCount = 0;
    uint32_t m_cellCount = 0;
    // Cells copied row by row and sorted by x within each row, and each row's range.
    // Both only grow; the counts say how much of them the current outline uses.
    List<Cell> m_sortedCells;
    List<Row> m_rows;
    // Scratch of the sort by x: cells in x order, and a count per column.
    List<Cell> m_byColumn;
    List<uint32_t> m_columns;
    uint32_t m_sortedCount = 0;
    uint32_t m_rowCount = 0;
    Cell m_current;
    int32_t m_minX;
    int32_t m_minY;
    int32_t m_maxX;
    int32_t m_maxY;
    int32_t m_startX = 0;
    int32_t m_startY = 0;
    int32_t m_pointX = 0;
    int32_t m_pointY = 0;
};
