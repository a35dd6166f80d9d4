/*
 * Flattens the laid-out lines of static text instances into one array of code points with break
 * markers, and searches and cuts text by walking it. AddStaticText has to run first: it fills the
 * array, the run list and the UTF-8 copy, and takes the references that the destructor gives back.
 * No character stores its position; each walk recounts from 0 and steps over the markers, and a
 * run begins at the sum of the lengths before it. Selection methods turn positions into offsets
 * within a run and hand them to that instance's highlighter. Hit testing and the glyph visit go
 * back to the layout lines instead.
 */
#include "text/QvxSnapshotText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUTF8.h"
#include "text/QvxStaticTextInstance.h"
#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxLayoutGlyphIterator.h"

namespace
{
// Null when the font or its resource is missing. AddStaticText then drops the glyph, and
// VisitTextRunInfo reports an empty box.
QvxTypeface* TypefaceOf(const QvxResolvedFont* font)
{
    return font && font->FontResource() ? font->FontResource()->Typeface() : nullptr;
}

// Changes a to z alone, so 'q' becomes 'Q' while an accented letter keeps its code and matches
// only itself.
uint32_t FoldAscii(uint32_t c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

bool SameChar(uint32_t a, uint32_t b, bool caseSensitive)
{
    return a == b || (!caseSensitive && FoldAscii(a) == FoldAscii(b));
}

// Brings a 64-bit difference into range before it is narrowed. A start of INT32_MIN less a
// runStart of 5 would otherwise wrap round to a large positive offset.
int64_t Clamp64(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
}
}  // namespace

// Releases once per run, not per distinct instance: one that was added twice has two runs and
// holds two references.
QvxSnapshotText::~QvxSnapshotText()
{
    for (Run& run : m_runs)
        run.instance->Release();
    m_runs.Clear();
}

bool QvxSnapshotText::AddStaticText(QvxStaticTextInstance* instance)
{
    if (!instance)
        return false;
    // The loop appends straight to m_chars, so the old size is what a failure cuts the array back
    // to.
    const uint32_t oldSize = m_chars.Size();
    QvxFormattedLines& lines = instance->GetLines();
    int64_t counted = 0;
    bool haveFirstX = false;
    int32_t firstX = 0;
    bool stored = true;
    for (uint32_t i = 0; i < lines.LineCount() && stored; ++i)
    {
        QvxLayoutLine* line = lines.PeekLine(i);
        QvxLayoutGlyphIterator it;
        line->MakeGlyphIterator(&it, nullptr);
        if (it.GetFont())
        {
            // Lines at X 40, 40 and 90 get one break, before the second; the third is taken to
            // continue the row. A line whose iterator has no font neither sets firstX nor gets a
            // break. firstX starts afresh in each call, so two instances are joined without a
            // break.
            if (!haveFirstX)
            {
                haveFirstX = true;
                firstX = line->GetX();
            }
            else if (line->GetX() == firstX)
            {
                stored = m_chars.PushBack(kBreak);
            }
        }
        for (; !it.IsAtEnd() && stored; it.Advance())
        {
            const QvxLayoutGlyph* entry = it.Entry();
            QvxTypeface* typeface = TypefaceOf(it.GetFont());
            const int32_t code =
                !typeface || entry->GetIndex() == QvxLayoutGlyph::kNoGlyph ? -1 : typeface->CodeOfGlyph(entry->GetIndex());
            // A glyph without a code enters neither the array nor the count, which keeps the run's
            // length equal to the non-break entries added here.
            if (code == -1)
                continue;
            stored = m_chars.PushBack(uint32_t(code));
            ++counted;
        }
    }
    // Positions are handed out as int32_t, so the total over all runs must not pass INT32_MAX.
    if (stored && counted > INT32_MAX - int64_t(m_count))
        stored = false;
    // The run is pushed after all characters are in and before the reference is taken, so on
    // failure only m_chars has to be undone and there is nothing to release.
    if (!stored || !m_runs.PushBack(Run{instance, int32_t(counted)}))
    {
        m_chars.Resize(oldSize);
        return false;
    }
    instance->AddRef();
    m_count += uint32_t(counted);

    // The old text is carried over as it stands and only the entries from oldSize on are encoded.
    // kBreak is no code point and has to become '\n' here.
    VStringBuffer text;
    text.AppendText(m_text.ToCStr(), ptrdiff_t(m_text.GetSize()));
    for (uint32_t i = oldSize; i < m_chars.Size(); ++i)
        text.AppendChar(m_chars[i] == kBreak ? uint32_t('\n') : m_chars[i]);
    m_text = text;
    return true;
}

// Take "AB", a break, "CD". The range [1, 3) with breaks gives "B\nC"; [1, 2) gives just "B",
// because the walk ends at k = 2 before it sees the break; [2, 4) gives "\nCD", because the break
// is met when k has already reached 2.
VString QvxSnapshotText::GetSubString(int32_t start, int32_t end, bool lineBreaks) const
{
    VStringBuffer out;
    if (start < end)
    {
        int64_t k = 0;
        uint32_t pending = 0;
        for (uint32_t c : m_chars)
        {
            if (k >= end)
                break;
            if (c == kBreak)
            {
                // A break counts once the character before `start` has been passed; it is
                // given only when a later character is.
                if (lineBreaks && k >= start)
                    ++pending;
                continue;
            }
            if (k >= start)
            {
                for (; pending; --pending)
                    out.AppendChar('\n');
                out.AppendChar(c);
            }
            ++k;
        }
    }
    return VString(out.ToCStr());
}

int32_t QvxSnapshotText::FindText(int32_t start, const char* search, bool caseSensitive) const
{
    if (m_count == 0 || !search || !*search)
        return -1;
    // The search text is decoded first so that it compares code point by code point with m_chars,
    // however many bytes a character takes.
    VArray<uint32_t> wanted;
    for (const char* cursor = search; *cursor;)
    {
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c == 0 || !wanted.PushBack(c))
            break;
    }
    if (wanted.IsEmpty())
        return -1;

    // i and j index the array with its breaks, while k counts characters and is what gets
    // returned. Looking for "BC" in "AB", break, "CD" starts at i = 1, skips the break at 2,
    // matches at 3 and returns 1.
    const uint32_t size = m_chars.Size();
    int64_t k = 0;
    for (uint32_t i = 0; i < size; ++i)
    {
        if (m_chars[i] == kBreak)
            continue;
        if (k >= start && SameChar(m_chars[i], wanted[0], caseSensitive))
        {
            uint32_t w = 1;
            uint32_t j = i + 1;
            bool matched = true;
            while (w < wanted.Size())
            {
                while (j < size && m_chars[j] == kBreak)
                    ++j;
                // The text ended before the search string did. A later start would leave even
                // fewer characters, so the whole search can stop.
                if (j >= size)
                    return -1;
                if (!SameChar(m_chars[j], wanted[w], caseSensitive))
                {
                    matched = false;
                    break;
                }
                ++w;
                ++j;
            }
            if (matched)
                return int32_t(k);
        }
        ++k;
    }
    return -1;
}

// One intersecting run is enough for true. With runs of 5 and 4 characters, [3, 7) is asked of the
// first as (3, 7) and of the second as (-2, 2): the offsets are relative to the run but not cut to
// it. An instance without a highlighter counts as unselected.
bool QvxSnapshotText::IsSelected(int32_t start, int32_t end) const
{
    int64_t runStart = 0;
    for (const Run& run : m_runs)
    {
        const int64_t runEnd = runStart + run.length;
        const bool overlaps = (runStart <= start && start < runEnd) || (start <= runStart && runStart < end);
        const QvxHighlightList* highlighter = run.instance->FindHighlighter();
        if (overlaps && highlighter &&
            highlighter->Intersects(int32_t(Clamp64(start - runStart)), int32_t(Clamp64(end - runStart))))
            return true;
        runStart = runEnd;
    }
    return false;
}

// Deals the range out over the runs. With runs of 5 and 4 characters, [3, 7) starts with 4
// remaining: the first run takes 2 from offset 3, the second takes the other 2 from offset 0.
void QvxSnapshotText::SetSelected(int32_t start, int32_t end, bool select)
{
    int64_t remaining = int64_t(end) - start;
    int64_t runStart = 0;
    for (const Run& run : m_runs)
    {
        const int64_t runEnd = runStart + run.length;
        const bool overlaps = (runStart <= start && start < runEnd) || (start <= runStart && runStart < end);
        if (overlaps && remaining > 0)
        {
            const int64_t begin = std::max<int64_t>(start - runStart, 0);
            const int64_t length = std::min<int64_t>(remaining, run.length - begin);
            QvxHighlightList* highlighter = run.instance->GetHighlighter();
            if (highlighter && length > 0)
            {
                if (select)
                {
                    QvxHighlightRange range;
                    range.start = range.adjustedStart = int32_t(begin);
                    range.length = range.adjustedLength = int32_t(length);
                    range.offset = -1;
                    range.backgroundColor = m_selectColor;
                    range.flags = QvxHighlightRange::kBackground;
                    highlighter->AddOrExtend(range);
                }
                else
                {
                    highlighter->RemoveSpan(int32_t(begin), int32_t(length));
                }
            }
            // The share is used up even when the instance gave no highlighter; otherwise the next
            // run would take more than its part.
            if (length > 0)
                remaining -= length;
        }
        runStart = runEnd;
    }
}

// Makes one forward pass: at and k carry on from span to span and from run to run, so spans have
// to come in ascending order. Characters of runs without a highlighter are passed over when a
// later span is reached.
VString QvxSnapshotText::GetSelectedText(bool lineBreaks) const
{
    VStringBuffer out;
    uint32_t at = 0;       // index into m_chars
    int64_t k = 0;         // characters passed
    uint32_t pending = 0;  // breaks met since the last character passed
    int64_t runStart = 0;
    for (const Run& run : m_runs)
    {
        QvxHighlightList* highlighter = run.instance->FindHighlighter();
        if (highlighter)
        {
            for (QvxHighlightSpanWalker walker = highlighter->MakeSpanWalker(0, 0xFF); !walker.IsAtEnd();
                 walker.Advance())
            {
                const int64_t spanStart = runStart + std::max<int64_t>(walker.spanStart, 0);
                // Cut to the run's length, so that a highlight reaching beyond it does not pull in
                // characters of the next instance.
                const int64_t spanEnd = std::min<int64_t>(runStart + walker.spanStart + int64_t(walker.spanLength),
                                                          runStart + run.length);
                for (; at < m_chars.Size() && k < spanEnd; ++at)
                {
                    if (m_chars[at] == kBreak)
                    {
                        ++pending;
                        continue;
                    }
                    if (k >= spanStart)
                    {
                        for (; lineBreaks && pending; --pending)
                            out.AppendChar('\n');
                        out.AppendChar(m_chars[at]);
                    }
                    // Cleared after unselected characters too, so a break is given only if it
                    // stands directly before a selected one.
                    pending = 0;
                    ++k;
                }
            }
        }
        runStart += run.length;
    }
    return VString(out.ToCStr());
}

// The stored colour serves later SetSelected calls; existing highlights carry their own copy and
// have to be recoloured one by one.
void QvxSnapshotText::SetSelectColor(uint32_t color)
{
    m_selectColor = color;
    for (const Run& run : m_runs)
        if (QvxHighlightList* highlighter = run.instance->FindHighlighter())
            highlighter->SetBackgroundColorAll(color);
}

// First picks a run, then a line and glyph in it. The second stage can still give -1, when no line
// is found at the point or the point lies beside the line.
int32_t QvxSnapshotText::HitTestNearPos(float x, float y, float maxDistance) const
{
    float best = FLT_MAX;
    const Run* candidate = nullptr;
    int64_t candidateStart = 0;
    VPointF point;
    int64_t runStart = 0;
    for (const Run& run : m_runs)
    {
        const VRectF& view = run.instance->GetLines().GetViewRect();
        VPointF local;
        run.instance->GetMatrix().InverseTransformPoint(local, VPointF{x, y});
        // A text that contains the point wins at once, even over a near one found earlier. Edges
        // count as inside.
        if (local.x >= view.left && local.x <= view.right && local.y >= view.top && local.y <= view.bottom)
        {
            candidate = &run;
            candidateStart = runStart;
            point = local;
            break;
        }
        // The closest point of the bounds, found by clamping. For bounds 0 to 100 wide, a point 10
        // to the right is moved to x = 100 at distance 10, which passes only if maxDistance is
        // greater. On equal distances the earlier run stays.
        const VPointF nearest{std::min(std::max(local.x, view.left), view.right),
                              std::min(std::max(local.y, view.top), view.bottom)};
        const float dx = local.x - nearest.x;
        const float dy = local.y - nearest.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < maxDistance && d < best)
        {
            best = d;
            candidate = &run;
            candidateStart = runStart;
            point = nearest;
        }
        runStart += run.length;
    }
    if (!candidate)
        return -1;

    QvxFormattedLines& lines = candidate->instance->GetLines();
    const VRectF& view = lines.GetViewRect();
    const float px = point.x - view.left;
    const float py = point.y - view.top;
    const QvxLineCursor found = lines.FindLineAtPoint(px, py);
    if (found.IsEmpty())
        return -1;
    QvxLayoutLine* line = lines.PeekLine(found.index);
    const float lineX = float(line->GetX());
    if (!(px >= lineX && px <= lineX + float(line->GetWidth())))
        return -1;
    const float rx = px - lineX;
    int64_t sum = 0;
    int64_t count = 0;
    QvxLayoutGlyphIterator it;
    line->MakeGlyphIterator(&it, nullptr);
    for (; !it.IsAtEnd(); it.Advance())
    {
        // Advances of 10, 12 and 8 with rx = 15 stop at the second glyph, since 15 < 22, with the
        // first one's characters counted. An rx of exactly 10 also belongs to the second.
        sum += it.Entry()->GetAdvance();
        if (rx < float(sum))
            break;
        count += it.Entry()->GetCharCount();
    }
    return int32_t(Clamp64(count + line->GetTextPos() + candidateStart));
}

void QvxSnapshotText::VisitTextRunInfo(QvxSnapshotRunInfoVisitor* visitor, int32_t start, int32_t end) const
{
    if (!visitor)
        return;
    int64_t g = 0;
    for (const Run& run : m_runs)
    {
        const VMatrix2D& placed = run.instance->GetMatrix();
        // Only the rotation is taken from the instance's matrix; its scale does not reach the
        // reported matrix or corners.
        const float angle = placed.RotationAngle();
        const float cosine = std::cos(angle);
        const float sine = std::sin(angle);
        QvxFormattedLines& lines = run.instance->GetLines();
        for (uint32_t i = 0; i < lines.LineCount(); ++i)
        {
            QvxLayoutLine* line = lines.PeekLine(i);
            float x = float(line->GetX());
            const float y = float(line->GetY()) + float(line->GetLeading());
            uint32_t indexInRun = 0;
            QvxLayoutGlyphIterator it;
            line->MakeGlyphIterator(&it, nullptr);
            for (; !it.IsAtEnd(); it.Advance())
            {
                const QvxLayoutGlyph* entry = it.Entry();
                if (g >= start && g < end)
                {
                    QvxSnapshotRunInfo info;
                    info.matrix.sx = cosine;
                    info.matrix.shx = -sine;
                    info.matrix.shy = sine;
                    info.matrix.sy = cosine;
                    info.matrix.tx = placed.tx + x;
                    info.matrix.ty = placed.ty + y;
                    info.height = entry->GetSize();
                    info.color = it.GetColor();
                    info.font = TypefaceOf(it.GetFont());
                    info.indexInRun = indexInRun;
                    info.selected = IsSelected(int32_t(Clamp64(g)), int32_t(Clamp64(g + 1)));
                    // Glyph boxes come in font units of the em; at the glyph's size they
                    // are twips.
                    VRectF box{0.0f, 0.0f, 0.0f, 0.0f};
                    // Without a typeface the box stays zero, and all corners fall on the glyph's
                    // origin.
                    if (info.font)
                        info.font->GlyphBoundsOf(entry->HasGlyph() ? int32_t(entry->GetIndex()) : kQvxNoGlyph, &box);
                    // A size of 12 pixels makes the em 240 twips, so a box half an em wide becomes
                    // 120. The corners are then the upright bounds of the turned box.
                    const float scale = info.height * 20.0f / kQvxFontUnitsPerEm;
                    const VRectF scaled{box.left * scale, box.top * scale, box.right * scale, box.bottom * scale};
                    VRectF mapped;
                    info.matrix.TransformRectBounds(mapped, scaled);
                    info.corners[0] = mapped.left;
                    info.corners[1] = mapped.top;
                    info.corners[2] = mapped.right;
                    info.corners[3] = mapped.bottom;
                    visitor->Visit(info);
                    ++indexInRun;
                }
                // Position and number advance for unreported glyphs as well, since those in range
                // are placed and numbered from everything before them.
                x += float(entry->GetAdvance());
                ++g;
            }
        }
    }
}
