/*
 * Stores the laid-out lines of a text in one array and answers questions about them: which line
 * holds a position or point, which lines are visible, and whether the view must clip. It also
 * scales the lines and draws underlines and clip masks. The searches are binary and need the lines
 * sorted by text position and by y, an order that whoever inserts or moves lines must keep.
 * Changes made here to the lines or the first visible line set kRebuild, which marks the glyph
 * batch and decorations as stale.
 */
#include "text/layout/QvxFormattedLines.h"

#include <algorithm>
#include <cmath>

#include "kernel/math/VColor.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/heap/VMemoryHeap.h"
#include "fonts/QvxFontCacheState.h"
#include "kernel/math/VSaturate.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxRenderer.h"
#include "render/mesh/QvxVertexFormat.h"
#include "text/layout/QvxLayoutGlyphIterator.h"

QvxFormattedLines::QvxFormattedLines() = default;

QvxFormattedLines::~QvxFormattedLines()
{
    // The batch goes back first, while the font cache state is still held, since that state keeps
    // the batch's owner alive.
    ReleaseGlyphBatch();
    if (m_fontCacheState)
        m_fontCacheState->Release();
    m_fontCacheState = nullptr;
    m_fontCache = nullptr;
    m_flags |= kRebuild;
    DeleteLines(0, m_lines.Size());
    if (m_decorationCanvas)
        m_decorationCanvas->Release();
    m_decorationCanvas = nullptr;
}

QvxLayoutLine* QvxFormattedLines::CreateLine(uint32_t index, uint32_t entries, uint32_t refs, bool longForm)
{
    // The short form holds at most 255 entries, so 256 need longForm. An index equal to the line
    // count appends.
    if (index > m_lines.Size() || (!longForm && entries > 255))
        return nullptr;
    const uint32_t size = QvxLayoutLine::BlockSize(entries, refs, longForm);
    if (size == 0)
        return nullptr;
    // The line is a raw block formatted in place. It is therefore released with Free and not with
    // delete, here and in DeleteLines.
    void* block = VMemory::GlobalHeap->AllocInOwnerHeapAligned(this, size, 8, &VAllocInfo::General);
    if (!block)
        return nullptr;
    QvxLayoutLine* line = QvxLayoutLine::Format(block, size, longForm);
    line->SetGlyphCount(entries);
    if (!m_lines.Insert(index, line))
    {
        VMemory::GlobalHeap->Free(block);
        return nullptr;
    }
    m_flags |= kRebuild;
    return line;
}

void QvxFormattedLines::DeleteLines(uint32_t first, uint32_t count)
{
    const uint32_t size = m_lines.Size();
    if (first >= size || count == 0)
        return;
    // Comparing with size - first avoids a sum that could wrap: with 10 lines, first 8 and count
    // 0xFFFFFFFF, the count becomes 2.
    if (count > size - first)
        count = size - first;
    m_flags |= kRebuild;
    for (uint32_t i = first; i < first + count; ++i)
    {
        QvxLayoutLine* line = m_lines[i];
        // The references are reached through the line, so they are released before its block is
        // freed.
        line->ReleaseRefs();
        VMemory::GlobalHeap->Free(line);
    }
    if (count == size)
        m_lines.Clear();
    else
        m_lines.RemoveAt(first, count);
}

QvxLayoutLine* QvxFormattedLines::GetLine(uint32_t index)
{
    // The caller may change the line through the pointer, so the buffer is marked at once;
    // PeekLine reads without this.
    m_flags |= kRebuild;
    return index < m_lines.Size() ? m_lines[index] : nullptr;
}

void QvxFormattedLines::SetFirstVisibleLine(uint32_t index)
{
    m_firstVisibleLine = index;
    m_flags |= kRebuild;
}

int32_t QvxFormattedLines::FirstVisibleOffset() const
{
    if (m_firstVisibleLine == 0 || m_firstVisibleLine >= m_lines.Size())
        return 0;
    return int32_t(int64_t(m_lines[m_firstVisibleLine]->GetY()) - m_lines[0]->GetY());
}

bool QvxFormattedLines::IsLineVisible(uint32_t index, float offset) const
{
    if (index >= m_lines.Size() || index < m_firstVisibleLine)
        return false;
    const QvxLayoutLine* line = m_lines[index];
    const float limit = (m_viewRect.bottom - m_viewRect.top) + kVisibleSlack;
    float top = float(line->GetY()) + offset;
    // The first visible line needs only its top within the limit, so a line taller than the view
    // still shows. Later lines need their bottom within it: in a view 400 high the limit is 420,
    // so a line with top 300 passes with height 120 but not with 121.
    if (index == m_firstVisibleLine)
        return top <= limit;
    return top + float(line->GetHeight()) <= limit;
}

bool QvxFormattedLines::NeedsClipMask(float offset) const
{
    if (m_firstVisibleLine >= m_lines.Size())
        return false;
    const QvxLayoutLine* line = m_lines[m_firstVisibleLine];
    if (line->GetWidth() == 0 || line->GetHeight() == 0)
        return false;
    const float h = m_viewRect.bottom - m_viewRect.top;
    const float top = float(line->GetY()) + offset;
    // There is no slack here: a line that ends exactly at the view's bottom needs no mask, and one
    // that reaches any further does.
    return top >= 0.0f && top < h && top + float(line->GetHeight()) > h;
}

int32_t QvxFormattedLines::MinLineHeight() const
{
    if (m_lines.IsEmpty())
        return 0;
    int32_t least = m_lines[0]->GetHeight();
    for (uint32_t i = 1; i < m_lines.Size(); ++i)
        if (m_lines[i]->GetHeight() < least)
            least = m_lines[i]->GetHeight();
    return least;
}

namespace
{
int32_t Scaled(int32_t value, float factor)
{
    // The product is formed in double and saturated, so a large factor cannot overflow the 32-bit
    // result.
    return VSaturate_ToInt32(double(value) * double(factor));
}
}

uint32_t QvxFormattedLines::ScaleLines(float factor)
{
    // Text positions and lengths are left alone, so searches by position give the same lines
    // afterwards. A factor above zero also keeps the order by y.
    for (QvxLayoutLine* line : m_lines)
    {
        line->SetLeading(Scaled(line->GetLeading(), factor));
        line->SetWidth(Scaled(line->GetWidth(), factor));
        line->SetHeight(Scaled(line->GetHeight(), factor));
        line->SetBaseline(Scaled(line->GetBaselineInt(), factor));
        line->SetX(Scaled(line->GetX(), factor));
        line->SetY(Scaled(line->GetY(), factor));
        QvxLayoutGlyphIterator it;
        line->MakeGlyphIterator(&it, nullptr);
        for (; !it.IsAtEnd(); it.Advance())
        {
            QvxLayoutGlyph* entry = it.Entry();
            entry->SetAdvance(Scaled(entry->GetAdvance(), factor));
            entry->SetSize(entry->GetSize() * factor);
        }
    }
    m_flags |= kRebuild;
    return m_lines.Size();
}

// Binary search for the first line that `before` rejects; `before` must hold for a leading run of
// lines and for none after it. If it holds for all of them, the last line is returned instead of
// one past the end. Callers can then index the result, but must rule out an empty buffer first and
// test the line afterwards.
template <class Before>
uint32_t QvxFormattedLines::LowerBound(Before before) const
{
    uint32_t first = 0;
    uint32_t count = m_lines.Size();
    while (count > 0)
    {
        const uint32_t half = count / 2;
        if (before(m_lines[first + half]))
        {
            first += half + 1;
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    if (first == m_lines.Size() && first > 0)
        --first;
    return first;
}

QvxLineCursor QvxFormattedLines::CursorAt(uint32_t index)
{
    QvxLineCursor cursor;
    cursor.buffer = this;
    cursor.index = index;
    cursor.showEveryLine = (m_flags & kShowEveryLine) != 0;
    return cursor;
}

QvxLineCursor QvxFormattedLines::FindLineByPosition(int32_t pos)
{
    if (m_lines.IsEmpty())
        return QvxLineCursor();
    const int64_t p = pos;
    // A position shared by two lines goes to the later one. With lines covering 0 to 5 and 5 to 9,
    // position 5 finds the second line, because the first counts as before it.
    const uint32_t i = LowerBound([p](const QvxLayoutLine* line) {
        const int64_t start = line->GetTextPos();
        const int64_t end = start + line->GetLength();
        return !(start <= p && p < end) && start < p;
    });
    const QvxLayoutLine* line = m_lines[i];
    const int64_t start = line->GetTextPos();
    // The end is included for the caret after the last character: in the same example 9 still
    // finds the second line, while 10 gives an empty cursor.
    if (start <= p && p <= start + line->GetLength())
        return CursorAt(i);
    return QvxLineCursor();
}

namespace
{
double BandEnd(const QvxLayoutLine* line)
{
    // Adding in double keeps large coordinates from overflowing 32 bits.
    return double(line->GetY()) + line->GetHeight() + line->GetLeading();
}
}

QvxLineCursor QvxFormattedLines::FindLineByY(float y)
{
    if (m_lines.IsEmpty())
        return QvxLineCursor();
    const double yy = y;
    const uint32_t i = LowerBound([yy](const QvxLayoutLine* line) { return BandEnd(line) <= yy; });
    const QvxLayoutLine* line = m_lines[i];
    // A y above the first line, in a gap between bands or below the last line also yields a
    // candidate, which this test rejects.
    if (double(line->GetY()) <= yy && yy < BandEnd(line))
        return CursorAt(i);
    return QvxLineCursor();
}

QvxLineCursor QvxFormattedLines::FindLineAtPoint(float x, float y)
{
    QvxLineCursor found = FindLineByY(y);
    if (found.IsEmpty())
        return found;
    const int32_t top = m_lines[found.index]->GetY();
    const double xx = x;
    // Walks forward only, while the top stays the same, so lines side by side are told apart by x.
    for (uint32_t i = found.index; i < m_lines.Size() && m_lines[i]->GetY() == top; ++i)
    {
        const QvxLayoutLine* line = m_lines[i];
        if (double(line->GetX()) <= xx && xx < double(line->GetX()) + line->GetWidth())
            return CursorAt(i);
    }
    return QvxLineCursor();
}

float QvxFormattedLines::TextScale(const VMatrix2D& m)
{
    const float ux = m.sx, uy = m.shy;
    const float vx = m.shx, vy = m.sy;
    const float u = std::sqrt(ux * ux + uy * uy);
    if (u == 0.0f)
        return std::sqrt(vx * vx + vy * vy);
    // Rotation does not change the result: scales of 2 along x and 3 along y give 6 / 2 = 3,
    // upright or turned by 90 degrees.
    return std::fabs(ux * vy - uy * vx) / u;
}

namespace
{
float RoundTwips(float v)
{
    // Halves go up, for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(v + 0.5f);
}

// x snapped to the device pixel grid at height y, in whole twips again: the canvas cuts
// toward zero, and the way back through the inverse lands a hair below the grid.
float SnapX(float x, float y, const VMatrix2D& matrix, const VMatrix2D& inverse)
{
    VPointF device;
    matrix.TransformPoint(device, VPointF{x, y});
    device.x = std::floor(device.x + 0.5f);
    // y is snapped as well, because under rotation or skew it contributes to the x that comes
    // back.
    device.y = std::floor(device.y + 0.5f);
    VPointF back;
    inverse.TransformPoint(back, device);
    return RoundTwips(back.x);
}

void FillBox(QvxDrawingCanvas* canvas, float left, float top, float right, float bottom)
{
    canvas->MoveTo(left, top);
    canvas->LineTo(right, top);
    canvas->LineTo(right, bottom);
    canvas->LineTo(left, bottom);
    canvas->LineTo(left, top);
    canvas->CommitPath();
}
}

void QvxFormattedLines::DrawDecoration(float x, float y, float thickness, float unit, const VRectF& clip,
                                       float length, uint32_t style, uint32_t color, const VMatrix2D& matrix,
                                       const VMatrix2D& inverse)
{
    if (style < 1 || style > 5)
        return;
    // Both ends are clamped instead of testing for overlap, so an underline outside the clip folds
    // onto the clip's edge.
    const float x0 = std::min(std::max(x, clip.left), clip.right);
    const float y0 = std::min(std::max(y, clip.top), clip.bottom);
    const float x1 = RoundTwips(std::min(std::max(x + length, clip.left), clip.right));
    const float y1 = RoundTwips(
        std::min(std::max(y + (style == 2 ? 2.0f : 1.0f) * thickness, clip.top), clip.bottom));
    // The canvas is made with the first underline and reused by later ones; without memory the
    // underline is left out.
    if (!m_decorationCanvas)
    {
        m_decorationCanvas = new (VInOwnerHeap{this}) QvxDrawingCanvas();
        if (!m_decorationCanvas)
            return;
    }
    QvxDrawingCanvas* canvas = m_decorationCanvas;
    canvas->BeginFill(color);
    if (style <= 2)
    {
        FillBox(canvas, x0, y0, x1, y1);
        return;
    }
    // A unit below one twip would make dashes of nothing and a walk without end; a line
    // of more dashes than a screen can show is drawn with longer ones.
    float u = unit >= 1.0f ? unit : 1.0f;
    const float kMaxDashes = 65536.0f;
    // With a unit of 1 and a length of 131072 the unit becomes 2, which keeps the loops below
    // bounded.
    if ((x1 - x0) / u > kMaxDashes)
        u = (x1 - x0) / kMaxDashes;
    if (style == 3 || style == 4)
    {
        // Gaps are as long as dashes. With u = 20, dotted covers 0 to 40 and 80 to 120, while
        // dithered single covers 0 to 20 and 40 to 60.
        const float dash = style == 3 ? 2.0f * u : u;
        const float step = 2.0f * dash;
        for (float dx = x0; dx < x1; dx += step)
        {
            const float left = SnapX(dx, y0, matrix, inverse);
            const float right = SnapX(std::min(dx + dash, x1), y0, matrix, inverse);
            // A dash whose two ends snap to the same pixel edge has no width and is skipped.
            if (right > left)
                FillBox(canvas, left, y0, right, y1);
        }
        return;
    }
    // Dithered thick: a checkerboard of device-pixel squares in two rows.
    for (float dx = x0; dx < x1; dx += 2.0f * u)
    {
        const float right = std::min(dx + u, x1);
        FillBox(canvas, dx, y0, right, y0 + thickness);
        if (dx + u < x1)
            FillBox(canvas, dx + u, y0 + thickness, std::min(dx + 2.0f * u, x1), y0 + 2.0f * thickness);
    }
}

void QvxFormattedLines::PushClipMask(QvxDisplayPass* pass, const VMatrix2D& matrix, const VRectF& view,
                                     uint32_t mode)
{
    QvxRenderer* renderer = pass ? pass->GetRenderer() : nullptr;
    if (!renderer)
        return;
    // Ending a mask draws nothing, so the matrix and view are not used in this mode.
    if (mode == kClipMaskPop)
    {
        renderer->EndNestedMask();
        return;
    }
    float w = view.right - view.left;
    float h = view.bottom - view.top;
    VMatrix2D m = matrix;
    // The quad starts at the view's corner.
    m.tx += m.sx * view.left + m.shx * view.top;
    m.ty += m.shy * view.left + m.sy * view.top;
    // This must come before the casts to int16_t: a width of 65534 becomes 32767 and the matrix's
    // x axis is doubled to make up for it.
    Qvx_FitQuadToXY16(&m, &w, &h);
    const int16_t x = int16_t(w), y = int16_t(h);
    // The corners run top left, top right, bottom left, bottom right; the two triangles share the
    // diagonal between corners 1 and 2.
    const int16_t corners[8] = {0, 0, x, 0, 0, y, x, y};
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    renderer->BeginMask(mode == kClipMaskNested ? kQvxMaskNested : kQvxMaskFirst);
    renderer->SetMatrix(m);
    renderer->SetSolidFill(VColor{0xFFFFFFFF});
    renderer->SetVertexData(corners, 4, kQvxVertexXY16, QvxCachedDataRef());
    renderer->SetIndexData(kIndices, 6, kQvxIndex16, QvxCachedDataRef());
    renderer->DrawIndexedTriangleList(0, 0, 4, 0, 2);
    // The corners live on this function's stack, so the renderer must let go of them before it
    // returns.
    renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef());
    renderer->SetIndexData(nullptr, 0, 0, QvxCachedDataRef());
    renderer->EndMaskDefinition();
}
