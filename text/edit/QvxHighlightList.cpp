/*
 * Keeps the highlight ranges of a text, edits them, and resolves overlapping ranges into spans of
 * one merged style, which DrawBackgrounds fills as rectangles. The edits work on a range's plain
 * start and length, while the cursor, the span walker and the drawing read the adjusted ones,
 * which AdjustForComposition derives from the plain values. AddWithId keeps the array sorted by
 * id, which the id lookups need and which also sets the merge order. Cursors and walkers point at
 * the list and scan it again at every step, so the list must outlive them.
 */
#include "text/edit/QvxHighlightList.h"

#include <algorithm>

#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VRectF.h"
#include "render/QvxDrawingCanvas.h"
#include "text/edit/QvxCompositionSpan.h"
#include "text/layout/QvxFormattedLines.h"
#include "text/layout/QvxLayoutGlyphIterator.h"

namespace
{
// The end is exclusive and computed in 64 bits, since a start plus a length can pass INT32_MAX.
int64_t EndOf(const QvxHighlightRange& r)
{
    return int64_t(r.start) + r.length;
}

int32_t ClampPos(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Merges one range's style and colours into a merged highlight.
void MergeInto(const QvxHighlightRange& r, uint32_t* background, uint32_t* text, uint32_t* underline,
               uint8_t* flags)
{
    // The style bits are one value, so a later style replaces the earlier one whole instead of
    // being OR-ed into it. A range with no style keeps what was merged before.
    if (r.flags & QvxHighlightRange::kStyleMask)
        *flags = uint8_t((*flags & ~QvxHighlightRange::kStyleMask) | (r.flags & QvxHighlightRange::kStyleMask));
    if (r.flags & QvxHighlightRange::kBackground)
    {
        *background = r.backgroundColor;
        *flags |= QvxHighlightRange::kBackground;
    }
    if (r.flags & QvxHighlightRange::kTextColor)
    {
        *text = r.textColor;
        *flags |= QvxHighlightRange::kTextColor;
    }
    if (r.flags & QvxHighlightRange::kUnderlineColor)
    {
        *underline = r.underlineColor;
        *flags |= QvxHighlightRange::kUnderlineColor;
    }
}

// Tests the half-open adjusted range: [4, 6) covers 4 and 5 but not 6.
bool Covers(const QvxHighlightRange& r, int64_t p)
{
    return r.adjustedLength != 0 && int64_t(r.adjustedStart) <= p && p < r.AdjustedEnd();
}
}

// --- cursor -----------------------------------------------------------------------------

void QvxHighlightCursor::Compute()
{
    mergedStart = -1;
    mergedLength = 0;
    mergedId = -1;
    spanStart = position;
    spanLength = 0;
    backgroundColor = textColor = underlineColor = 0;
    flags = 0;
    active = position < endPosition ? 1 : 0;
    if (!active || !list)
        return;
    const int64_t p = position;
    int64_t next = INT64_MAX;
    for (uint32_t i = 0; i < list->Count(); ++i)
    {
        const QvxHighlightRange& r = list->At(i);
        if (r.adjustedLength == 0)
            continue;
        // The nearest start or end after the position is where the merged style may change. With
        // ranges [0, 10) and [4, 6), position 4 gives next 6 and a span of 2.
        if (r.adjustedStart > p)
            next = std::min<int64_t>(next, r.adjustedStart);
        if (!Covers(r, p))
            continue;
        next = std::min(next, r.AdjustedEnd());
        MergeInto(r, &backgroundColor, &textColor, &underlineColor, &flags);
        mergedStart = r.adjustedStart;
        mergedLength = r.adjustedLength;
        mergedId = int32_t(r.id);
    }
    // With no boundary ahead the span length stays 0: no range covers the position or starts after
    // it.
    if (next != INT64_MAX)
        spanLength = ClampPos(std::min<int64_t>(next, endPosition) - p);
}

// Does nothing once the end is reached. A step past endPosition is allowed; Compute then clears
// the active flag.
void QvxHighlightCursor::Advance(int32_t n)
{
    if (position >= endPosition || n == 0)
        return;
    position = ClampPos(int64_t(position) + n);
    Compute();
}

// --- span walker ------------------------------------------------------------------------

bool QvxHighlightSpanWalker::IsAtEnd() const
{
    // A span length of 0 is the end mark that ComputeFrom leaves when no range that takes part
    // lies ahead.
    return list == nullptr || list->Count() == 0 || spanLength == 0;
}

void QvxHighlightSpanWalker::Advance()
{
    if (!IsAtEnd())
        ComputeFrom(nextPosition);
}

// The plain start, length, offset and id come from the span's first covering range, while the
// adjusted pair holds the span itself, which may be just a piece of that range.
QvxHighlightRange QvxHighlightSpanWalker::GetSpan() const
{
    QvxHighlightRange r;
    r.start = rangeStart;
    r.length = rangeLength;
    r.offset = rangeOffset;
    r.adjustedStart = spanStart;
    r.adjustedLength = spanLength;
    r.id = rangeId;
    r.backgroundColor = backgroundColor;
    r.textColor = textColor;
    r.underlineColor = underlineColor;
    r.flags = flags;
    return r;
}

// Finds the first span at or after the position, skipping uncovered gaps. With a background on [0,
// 10), a text colour on [4, 6) listed after it and mask 0xFF, successive calls give [0, 4), [4, 6)
// with both merged, and [6, 10).
void QvxHighlightSpanWalker::ComputeFrom(int32_t position)
{
    spanStart = position;
    spanLength = 0;
    if (!list)
        return;
    int64_t p = position;
    const uint32_t count = list->Count();
    // A range takes part when it has at least one of the mask's flags and is not empty.
    auto participates = [this](const QvxHighlightRange& r) { return (r.flags & mask) != 0 && r.adjustedLength != 0; };
    for (;;)
    {
        int32_t first = -1;
        int64_t nextBoundary = INT64_MAX;
        for (uint32_t i = 0; i < count; ++i)
        {
            const QvxHighlightRange& r = list->At(i);
            if (!participates(r))
                continue;
            if (r.adjustedStart > p)
                nextBoundary = std::min<int64_t>(nextBoundary, r.adjustedStart);
            else if (r.AdjustedEnd() > p)
                nextBoundary = std::min(nextBoundary, r.AdjustedEnd());
            // The covering range with the lowest index becomes the head of the span; later ones
            // are merged on top of it.
            if (first < 0 && Covers(r, p))
                first = int32_t(i);
        }
        if (first < 0)
        {
            if (nextBoundary == INT64_MAX || nextBoundary > INT32_MAX)
            {
                spanStart = ClampPos(p);
                spanLength = 0;
                return;
            }
            // Nothing covers p, so the search goes on at the next range start. p grows each time,
            // which ends the loop.
            p = nextBoundary;
            continue;
        }
        const QvxHighlightRange& head = list->At(uint32_t(first));
        int64_t end = head.AdjustedEnd();
        for (uint32_t i = 0; i < count; ++i)
        {
            const QvxHighlightRange& r = list->At(i);
            // The span stops where another range begins, because the set of covering ranges
            // changes there.
            if (participates(r) && r.adjustedStart > p)
                end = std::min<int64_t>(end, r.adjustedStart);
        }
        rangeStart = head.start;
        rangeLength = head.length;
        rangeOffset = head.offset;
        rangeId = head.id;
        backgroundColor = head.backgroundColor;
        textColor = head.textColor;
        underlineColor = head.underlineColor;
        flags = head.flags;
        for (uint32_t i = uint32_t(first) + 1; i < count; ++i)
        {
            const QvxHighlightRange& r = list->At(i);
            // A later range that has all the mask's flags is not merged. With a mask of one bit
            // that holds for every other range taking part, so the head alone sets the style.
            if (!participates(r) || !Covers(r, p) || (r.flags & mask) == mask)
                continue;
            MergeInto(r, &backgroundColor, &textColor, &underlineColor, &flags);
            // The span also ends with the shortest range merged into it, so its style holds for
            // its whole length.
            end = std::min(end, r.AdjustedEnd());
        }
        spanStart = ClampPos(p);
        spanLength = ClampPos(std::min<int64_t>(end, INT32_MAX) - p);
        nextPosition = ClampPos(end);
        return;
    }
}

// --- list -------------------------------------------------------------------------------

QvxHighlightList::QvxHighlightList() = default;

QvxHighlightList::~QvxHighlightList()
{
    if (m_canvas)
        m_canvas->Release();
}

// Must follow every change to the ranges: it resets the clean mark and makes HasUnderlines scan
// again.
void QvxHighlightList::MarkChanged()
{
    m_clean = 0;
    m_underlineCache = 0;
}

// Returns the index of the first range whose id is not below the one given, or the size when there
// is none. It is correct only while the ids ascend.
uint32_t QvxHighlightList::LowerBound(uint32_t id) const
{
    uint32_t first = 0;
    uint32_t count = m_ranges.Size();
    while (count > 0)
    {
        const uint32_t half = count / 2;
        if (m_ranges[first + half].id < id)
        {
            first += half + 1;
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    return first;
}

// The pointer addresses the array element, so inserting or removing a range can leave it on a
// different one.
QvxHighlightRange* QvxHighlightList::FindById(uint32_t id)
{
    const uint32_t i = LowerBound(id);
    return i < m_ranges.Size() && m_ranges[i].id == id ? &m_ranges[i] : nullptr;
}

// Refuses an id that is already stored, which keeps ids unique. Null therefore means a duplicate
// or a failed insertion.
QvxHighlightRange* QvxHighlightList::AddWithId(const QvxHighlightRange& range)
{
    const uint32_t i = LowerBound(range.id);
    if (i < m_ranges.Size() && m_ranges[i].id == range.id)
        return nullptr;
    if (!m_ranges.Insert(i, range))
        return nullptr;
    MarkChanged();
    return &m_ranges[i];
}

QvxHighlightRange* QvxHighlightList::Add(const QvxHighlightRange& templ)
{
    QvxHighlightRange range = templ;
    uint32_t id = m_lastId + 1;
    // Skips ids in use and 0, which the counter meets when it wraps. With last id 4 and id 5
    // taken, the new range gets 6.
    while (id == 0 || FindById(id))
        ++id;
    range.id = id;
    QvxHighlightRange* stored = AddWithId(range);
    // A failed insertion leaves the counter alone, so its id is tried again next time.
    if (stored)
        m_lastId = id;
    return stored;
}

// Widens the stored ranges that the new one overlaps, or that end where it starts, and adds a new
// range if none was widened. Null can thus mean that an existing range was extended, not only that
// memory ran out. A widened range keeps its own id and colours.
QvxHighlightRange* QvxHighlightList::AddOrExtend(const QvxHighlightRange& range)
{
    const int64_t b = range.start;
    const int64_t a = EndOf(range);
    bool widened = false;
    for (QvxHighlightRange& r : m_ranges)
    {
        const int64_t c = r.start;
        const int64_t d = EndOf(r);
        // The new range begins inside or right at the end of this one and reaches further: [2, 5)
        // with a new [4, 9) becomes [2, 9).
        if (c <= b && b <= d && d < a)
        {
            r.length = ClampPos(a - c);
        }
        else if (b < c && c < a)
        {
            r.start = int32_t(b);
            r.length = ClampPos(std::max(d, a) - b);
        }
        else
        {
            continue;
        }
        // The adjusted values restart from the plain ones; a composition counts again at the next
        // AdjustForComposition.
        r.adjustedStart = r.start;
        r.adjustedLength = r.length;
        widened = true;
    }
    if (widened)
    {
        MarkChanged();
        return nullptr;
    }
    return Add(range);
}

bool QvxHighlightList::RemoveById(uint32_t id)
{
    const uint32_t i = LowerBound(id);
    if (i >= m_ranges.Size() || m_ranges[i].id != id)
        return false;
    RemoveAt(i);
    return true;
}

void QvxHighlightList::RemoveAt(uint32_t index)
{
    if (index >= m_ranges.Size())
        return;
    if (m_ranges.Size() == 1)
        m_ranges.Clear();
    else
        m_ranges.RemoveAt(index);
    MarkChanged();
}

// Cuts [start, start + length) out of the ranges without moving the text positions behind it.
// Taking [4, 6) from [2, 10) leaves [2, 4) under the old id and a tail [6, 10) with the same
// style.
void QvxHighlightList::RemoveSpan(int32_t start, int32_t length)
{
    if (length <= 0)
        return;
    const int64_t b = start;
    const int64_t a = b + length;
    // Tails wait here until the walk is over, because adding one at once would shift the array
    // under r and i.
    VArray<QvxHighlightRange> tails;
    for (uint32_t i = 0; i < m_ranges.Size();)
    {
        QvxHighlightRange& r = m_ranges[i];
        const int64_t s = r.start;
        const int64_t e = EndOf(r);
        if (s < b && e > b)
        {
            if (e > a)
            {
                QvxHighlightRange tail = r;
                tail.start = int32_t(a);
                tail.length = ClampPos(e - a);
                tail.adjustedStart = tail.start;
                tail.adjustedLength = tail.length;
                tails.PushBack(tail);
            }
            r.length = int32_t(b - s);
            r.adjustedStart = r.start;
            r.adjustedLength = r.length;
        }
        else if (s >= b && s < a)
        {
            if (e > a)
            {
                r.start = int32_t(a);
                r.length = ClampPos(e - a);
                r.adjustedStart = r.start;
                r.adjustedLength = r.length;
            }
            else
            {
                // The next range moves into this index, so i must not advance.
                RemoveAt(i);
                continue;
            }
        }
        ++i;
    }
    MarkChanged();
    // A tail goes in like any new range: it gets a fresh id unless it widens a stored range.
    for (const QvxHighlightRange& tail : tails)
        AddOrExtend(tail);
}

bool QvxHighlightList::Resize(uint32_t count)
{
    if (!m_ranges.Resize(count))
        return false;
    MarkChanged();
    return true;
}

// Stores the range at the caller's index without looking at its id, so the caller has to keep the
// ids ascending for LowerBound.
bool QvxHighlightList::InsertAt(uint32_t index, const QvxHighlightRange& range)
{
    if (index > m_ranges.Size() || !m_ranges.Insert(index, range))
        return false;
    MarkChanged();
    return true;
}

// Derives where a range is shown while composition text of length c sits at position d of the
// document. The plain values stay untouched, so repeated calls do not add up.
void QvxHighlightList::AdjustRange(QvxHighlightRange* r) const
{
    r->adjustedStart = r->start;
    r->adjustedLength = r->length;
    const int64_t d = m_compositionPosition;
    const int64_t c = m_compositionLength;
    if (c == 0)
        return;
    if (r->length != 0 && r->start <= d && d < EndOf(*r))
    {
        // A negative offset makes the range grow around the composition: [2, 6) with 3 units at 4
        // gets the adjusted length 7. Any other offset moves the start by that much and keeps the
        // length.
        if (r->offset < 0)
            r->adjustedLength = ClampPos(r->length + c);
        else
            r->adjustedStart = ClampPos(int64_t(r->start) + r->offset);
    }
    else if (d < r->start)
    {
        // The composition pushes later ranges along: a start of 5 with 3 units at 4 is shown at 8.
        r->adjustedStart = ClampPos(r->start + c);
    }
}

void QvxHighlightList::AdjustForComposition(const QvxCompositionSpan* composition)
{
    // Without a composition the length is 0, and AdjustRange then just copies the plain values.
    m_compositionPosition = composition ? composition->CompositionPosition() : 0;
    m_compositionLength = composition ? composition->CompositionLength() : 0;
    for (QvxHighlightRange& r : m_ranges)
        AdjustRange(&r);
    MarkChanged();
}

bool QvxHighlightList::HasUnderlines()
{
    // The cache has three states: 0 not known, 1 some range has an underline style, 255 none has.
    if (m_underlineCache == 0)
    {
        m_underlineCache = 255;
        for (const QvxHighlightRange& r : m_ranges)
            if (r.UnderlineStyle() != 0)
                m_underlineCache = 1;
    }
    return m_underlineCache == 1;
}

// The kBackground flags stay as they are, so a range without the flag stores the colour but does
// not show it.
void QvxHighlightList::SetBackgroundColorAll(uint32_t color)
{
    for (QvxHighlightRange& r : m_ranges)
        r.backgroundColor = color;
    MarkChanged();
}

// Tests plain positions against [a, b): a range counts if it covers a or starts inside. [2, 5)
// meets [4, 9) but not [5, 9).
bool QvxHighlightList::Intersects(int32_t a, int32_t b) const
{
    for (const QvxHighlightRange& r : m_ranges)
    {
        if ((r.start <= a && a < EndOf(r)) || (r.start >= a && r.start < b))
            return true;
    }
    return false;
}

QvxHighlightCursor QvxHighlightList::MakeCursor(int32_t start, int32_t end)
{
    QvxHighlightCursor cursor;
    cursor.list = this;
    cursor.position = start;
    cursor.endPosition = end;
    cursor.Compute();
    return cursor;
}

QvxHighlightSpanWalker QvxHighlightList::MakeSpanWalker(int32_t start, uint8_t mask)
{
    QvxHighlightSpanWalker walker;
    walker.list = this;
    walker.mask = mask;
    walker.ComputeFrom(start);
    return walker;
}

// --- backgrounds ------------------------------------------------------------------------

namespace
{
struct BackgroundFill
{
    QvxDrawingCanvas* canvas;
    uint32_t color = 0;

    // Clips the rectangle to the view and adds it as a closed path; one with no area left is
    // dropped. BeginFill is called only when the colour changes, so neighbours of one colour share
    // a fill.
    void Fill(VRectF r, const VRectF& view, uint32_t wanted)
    {
        r.left = std::max(r.left, view.left);
        r.top = std::max(r.top, view.top);
        r.right = std::min(r.right, view.right);
        r.bottom = std::min(r.bottom, view.bottom);
        if (!(r.left < r.right && r.top < r.bottom))
            return;
        if (wanted != color)
        {
            canvas->BeginFill(wanted);
            color = wanted;
        }
        canvas->MoveTo(r.left, r.top);
        canvas->LineTo(r.right, r.top);
        canvas->LineTo(r.right, r.bottom);
        canvas->LineTo(r.left, r.bottom);
        canvas->LineTo(r.left, r.top);
        canvas->CommitPath();
    }
};
}

// Rebuilds the canvas from the first visible position on. Each merged span is followed line by
// line, and the glyph advances of a line give the left and right edges of its rectangle.
void QvxHighlightList::DrawBackgrounds(QvxFormattedLines* lines, const VRectF& view, int32_t firstVisiblePos,
                                       float hScroll, float vOffset)
{
    // The canvas is made at the first draw and kept for later ones; the destructor releases it.
    if (!m_canvas)
    {
        m_canvas = new (VInOwnerHeap{this}) QvxDrawingCanvas();
        if (!m_canvas)
            return;
    }
    m_canvas->Clear();
    m_canvas->SetShapeFlag08(true);
    BackgroundFill fill{m_canvas};
    const float scrolled = -float(lines->FirstVisibleOffset());
    for (QvxHighlightSpanWalker walker = MakeSpanWalker(firstVisiblePos, 0xFF); !walker.IsAtEnd(); walker.Advance())
    {
        const int64_t spanStart = walker.spanStart;
        const int64_t spanEnd = spanStart + walker.spanLength;
        const uint32_t color = (walker.flags & QvxHighlightRange::kBackground) ? walker.backgroundColor : 0;
        const QvxLineCursor found = lines->FindLineByPosition(walker.spanStart);
        if (found.IsEmpty())
            continue;
        VRectF previous{0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t index = found.index; index < lines->LineCount(); ++index)
        {
            QvxLayoutLine* line = lines->PeekLine(index);
            const int64_t lineStart = line->GetTextPos();
            if (lineStart >= spanEnd)
                break;
            if (!lines->IsLineVisible(index, scrolled))
                continue;
            QvxLayoutGlyphIterator it;
            line->MakeGlyphIterator(&it, nullptr);
            float x = 0.0f;
            int64_t pos = lineStart;
            // Walks the glyphs before the span to find its x. For a line starting at 3, a span [5,
            // 8) and one-character glyphs 10 wide, it stops at x 20 with 3 characters remaining,
            // which gives the edges 20 and 50.
            while (!it.IsAtEnd() && pos < spanStart)
            {
                x += float(it.Entry()->GetAdvance());
                pos += it.Entry()->GetCharCount();
                it.Advance();
            }
            // A glyph of several characters can carry pos past the span's start, so the count
            // begins at the later of the two.
            int64_t remaining = spanEnd - std::max(pos, spanStart);
            float left = 0.0f;
            float right = 0.0f;
            bool any = false;
            for (; !it.IsAtEnd() && remaining > 0; it.Advance())
            {
                const float next = x + float(it.Entry()->GetAdvance());
                // A negative advance moves x to the left, so the edges are sorted before they are
                // joined.
                const float l = std::min(x, next);
                const float r = std::max(x, next);
                left = any ? std::min(left, l) : l;
                right = any ? std::max(right, r) : r;
                any = true;
                remaining -= it.Entry()->GetCharCount();
                x = next;
            }
            if (!any)
                continue;
            const int32_t leading = line->GetLeading();
            const float height = float(line->GetHeight()) + float(leading > 0 ? leading : 0);
            const float originX = view.left + float(line->GetX()) - hScroll;
            VRectF rect{originX + left, view.top + float(line->GetY()) - vOffset, originX + right, 0.0f};
            rect.bottom = rect.top + height;
            // A line's rectangle is held back until the next one is known. If the two overlap
            // sideways and the gap is at most 20, the upper one is stretched down to close it: a
            // bottom of 30 above a top of 34 becomes 34.
            if (!VRectF_IsEmpty(previous))
            {
                const float gap = rect.top - previous.bottom;
                if (gap >= 0.0f && gap <= 20.0f && rect.left < previous.right && previous.left < rect.right)
                    previous.bottom = rect.top;
                fill.Fill(previous, view, color);
            }
            previous = rect;
        }
        // The span's last rectangle has no line after it to trigger its fill, so it is drawn here.
        if (!VRectF_IsEmpty(previous))
            fill.Fill(previous, view, color);
    }
}
