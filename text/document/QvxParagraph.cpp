/*
 * Keeps one paragraph's UTF-16 text and its character formats in step while either is edited. The
 * formats are runs sorted by start that never overlap; units between runs form a gap and have no
 * format. Insertions open room in the text and then shift the runs, removals close both, and
 * SetRun is the step that puts a format on a range. Formats come from the pool, which lets
 * neighbouring runs be compared by pointer. The segment iterator reads the result back as an
 * unbroken sequence of runs and gaps.
 */
#include "text/document/QvxParagraph.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"

namespace
{
// Positions and lengths of a text are 32-bit signed quantities.
constexpr uint64_t kMaxUnits = 0x7FFFFFFF;

// Turns a caller's count into units: -1 measures up to the NUL, any other negative count gives 0,
// and null text gives 0 whatever the count. Larger counts are cut to kMaxUnits, so the result
// always fits a signed 32-bit position.
uint32_t ResolveCount(const char16_t* text, ptrdiff_t count)
{
    if (!text)
        return 0;
    uint64_t units = 0;
    if (count == -1)
        units = VString::WideLength(text);
    else if (count > 0)
        units = uint64_t(count);
    return units > kMaxUnits ? uint32_t(kMaxUnits) : uint32_t(units);
}

template <class T>
void ReleaseHeld(T*& slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

// A list of segments that keeps their formats alive while the runs change under them.
using SegmentList = VArray<QvxFormatRun, QvxFormatRunTraits>;
} // namespace

// Each stored run owns one reference to its format, taken here and given back by Destroy. A null
// format is allowed, since segment lists also record gaps.
void QvxFormatRunTraits::CopyConstruct(QvxFormatRun* p, const QvxFormatRun& source)
{
    if (source.format)
        source.format->AddRef();
    *p = source;
}

void QvxFormatRunTraits::Assign(QvxFormatRun& target, const QvxFormatRun& source)
{
    // The new reference is taken before the old one is dropped; otherwise assigning a run with the
    // same format could free that format in between.
    if (source.format)
        source.format->AddRef();
    QvxCharFormat* old = target.format;
    target = source;
    if (old)
        old->Release();
}

void QvxFormatRunTraits::Destroy(QvxFormatRun* p)
{
    if (p->format)
        p->format->Release();
}

QvxParagraph* QvxParagraph::Create(QvxFormatPool* pool)
{
    return new (pool->Heap()) QvxParagraph(pool->TakeParagraphNumber());
}

// Copies text, position and formats, looking the formats up in the target pool so that the copy
// does not depend on the source's pool. Any failure deletes the partial copy and returns null; the
// caller never sees half a paragraph.
QvxParagraph* QvxParagraph::CopyFrom(const QvxParagraph& source, QvxFormatPool* pool)
{
    QvxParagraph* copy = Create(pool);
    if (!copy)
        return nullptr;
    bool complete = copy->Reserve(pool, source.m_length) && copy->m_runs.Reserve(source.m_runs.Size());
    if (complete && source.m_length > 0)
        std::memcpy(copy->m_text, source.m_text, size_t(source.m_length) * sizeof(char16_t));
    copy->m_length = complete ? source.m_length : 0;
    copy->m_start = source.m_start;
    if (complete && source.m_paraFormat)
    {
        copy->m_paraFormat = pool->GetParaFormat(*source.m_paraFormat);
        complete = copy->m_paraFormat != nullptr;
    }
    for (uint32_t i = 0; complete && i < source.m_runs.Size(); ++i)
    {
        const QvxFormatRun& run = source.m_runs[i];
        QvxCharFormat* format = pool->GetCharFormat(*run.format);
        complete = format && copy->m_runs.PushBack(QvxFormatRun{run.start, run.length, format});
        // The list took its own reference in PushBack, so the one from the pool is released
        // whether or not that succeeded.
        ReleaseHeld(format);
    }
    if (!complete)
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

QvxParagraph::~QvxParagraph()
{
    m_runs.Clear();
    if (m_text)
        VMemory::GlobalHeap->Free(m_text);
    ReleaseHeld(m_paraFormat);
}

// Looks only at the last unit, CR (13) or LF (10). A paragraph whose last unit is the NUL
// terminator therefore answers false, even with a CR before it.
bool QvxParagraph::EndsWithParagraphEnd() const
{
    return m_length > 0 && (m_text[m_length - 1] == 13 || m_text[m_length - 1] == 10);
}

// Makes the buffer hold at least the given units. It grows by half, to no fewer than 8: a capacity
// of 10 asked for 11 becomes 15, an empty one asked for 3 becomes 8. The limit is one above
// kMaxUnits, which leaves a text of full length room for its terminator. On failure the buffer and
// the capacity stay as they were.
bool QvxParagraph::Reserve(QvxFormatPool* pool, uint64_t units)
{
    if (units <= m_capacity)
        return true;
    if (units > kMaxUnits + 1)
        return false;
    // Geometric growth keeps long runs of appends linear.
    uint64_t capacity = uint64_t(m_capacity) + m_capacity / 2;
    if (capacity < units)
        capacity = units;
    if (capacity < 8)
        capacity = 8;
    const size_t bytes = size_t(capacity) * sizeof(char16_t);
    // A block is reallocated in the heap that owns it: the pool's heap.
    void* block = m_text ? VMemory::GlobalHeap->Realloc(m_text, bytes) : pool->Heap()->Alloc(bytes, &VAllocInfo::General);
    if (!block)
        return false;
    m_text = static_cast<char16_t*>(block);
    m_capacity = uint32_t(capacity);
    return true;
}

// Opens a hole of count units and returns its start, still unfilled and good only until the buffer
// is reallocated. The runs are not moved; the caller does that with ShiftRuns.
char16_t* QvxParagraph::MakeRoom(QvxFormatPool* pool, uint32_t position, uint32_t count)
{
    if (position > m_length)
        position = m_length;
    if (!Reserve(pool, uint64_t(m_length) + count))
        return nullptr;
    if (count > 0)
        std::memmove(m_text + position + count, m_text + position, size_t(m_length - position) * sizeof(char16_t));
    m_length += count;
    Touch();
    return m_text + position;
}

// Replaces the text only. The runs stay as they are and may reach past a shorter text, so the
// caller has to see to them.
bool QvxParagraph::SetText(QvxFormatPool* pool, const char16_t* text, ptrdiff_t count)
{
    const uint32_t units = ResolveCount(text, count);
    if (!Reserve(pool, units))
        return false;
    if (units > 0)
        std::memmove(m_text, text, size_t(units) * sizeof(char16_t));
    m_length = units;
    Touch();
    return true;
}

// Keeps everything up to and including the last NUL and drops what follows: "ab", NUL, "cd" with a
// count of 5 keeps 3 units. Text without a NUL is kept whole, as is text given with -1, whose
// measured length ends before the NUL.
bool QvxParagraph::SetTextUpToLastNul(QvxFormatPool* pool, const char16_t* text, ptrdiff_t count)
{
    uint32_t units = ResolveCount(text, count);
    for (uint32_t i = units; i > 0; --i)
    {
        if (text[i - 1] == 0)
        {
            units = i;
            break;
        }
    }
    return SetText(pool, text, units);
}

bool QvxParagraph::InsertText(QvxFormatPool* pool, const char16_t* text, uint32_t position, ptrdiff_t count,
                              const QvxCharFormat* format)
{
    const uint32_t units = ResolveCount(text, count);
    if (units == 0)
        return true;
    if (position > m_length)
        position = m_length;
    char16_t* room = MakeRoom(pool, position, units);
    if (!room)
        return false;
    std::memcpy(room, text, size_t(units) * sizeof(char16_t));
    // The new units first join a neighbouring run, if there is one; SetRun then replaces that
    // format when the caller gave its own.
    ShiftRuns(position, units);
    bool ok = true;
    if (format)
        ok = SetRun(position, units, const_cast<QvxCharFormat*>(format));
    NormalizeTerminatorRun();
    return ok;
}

void QvxParagraph::RemoveText(uint32_t start, uint32_t end)
{
    if (end > m_length)
        end = m_length;
    if (start >= end)
        return;
    std::memmove(m_text + start, m_text + end, size_t(m_length - end) * sizeof(char16_t));
    m_length -= end - start;
    RemoveRunRange(start, end - start);
    NormalizeTerminatorRun();
    Touch();
}

// The terminator is a NUL that counts in the length. It continues the run that ends before it; the
// given format is used only in a paragraph without runs.
bool QvxParagraph::EnsureTerminator(QvxFormatPool* pool, const QvxCharFormat* format)
{
    if (HasTerminator())
        return true;
    if (!Reserve(pool, uint64_t(m_length) + 1))
        return false;
    const bool hadRuns = !m_runs.IsEmpty();
    m_text[m_length++] = 0;
    ShiftRuns(m_length - 1, 1);
    Touch();
    if (!hadRuns && format)
        return SetRun(m_length - 1, 1, const_cast<QvxCharFormat*>(format));
    return true;
}

void QvxParagraph::RemoveTerminator()
{
    if (!HasTerminator())
        return;
    RemoveRunRange(m_length - 1, 1);
    --m_length;
    Touch();
}

// When the last run ends just before the terminator, stretches it over that unit, so the
// terminator does not become a gap of its own after an edit.
void QvxParagraph::NormalizeTerminatorRun()
{
    if (!HasTerminator() || m_runs.IsEmpty())
        return;
    const uint32_t at = m_length - 1;
    const uint32_t index = FindRun(at);
    QvxFormatRun& run = m_runs[index];
    if (run.start <= at && at < run.End())
        return;
    if (run.End() == at)
        ++run.length;
}

void QvxParagraph::SetParagraphEndCharacter(char16_t end)
{
    if (EndsWithParagraphEnd())
        m_text[m_length - 1] = end;
}

// The buffer and the paragraph format are kept; only text and runs go.
void QvxParagraph::Clear()
{
    m_length = 0;
    m_runs.Clear();
    Touch();
}

// Merges the format into the present one and stores the pooled result, whose reference passes to
// the paragraph. The old format is released last, so a failure leaves it in place.
bool QvxParagraph::SetParaFormat(QvxFormatPool* pool, const QvxParaFormat& format)
{
    QvxParaFormat* interned = nullptr;
    if (m_paraFormat)
    {
        QvxParaFormat* merged = m_paraFormat->Merge(format);
        if (!merged)
            return false;
        interned = pool->GetParaFormat(*merged);
        merged->Release();
    }
    else
    {
        interned = pool->GetParaFormat(format);
    }
    if (!interned)
        return false;
    ReleaseHeld(m_paraFormat);
    m_paraFormat = interned;
    Touch();
    return true;
}

void QvxParagraph::SetParaFormatShared(QvxParaFormat* format)
{
    // Taken before the release below, because the format may be the one already held.
    if (format)
        format->AddRef();
    ReleaseHeld(m_paraFormat);
    m_paraFormat = format;
    Touch();
}

// Lays the stated properties over each stretch of [start, end); a negative end means the end of
// the text. The segments are collected first because SetRun changes the runs that the iterator
// walks.
bool QvxParagraph::SetCharFormat(QvxFormatPool* pool, const QvxCharFormat& format, uint32_t start, ptrdiff_t end)
{
    const uint32_t stop = (end < 0 || uint64_t(end) > m_length) ? m_length : uint32_t(end);
    if (start >= stop)
        return true;
    SegmentList parts;
    for (QvxRunSegmentIterator it(*this, start); !it.IsEnd() && it.Start() < stop; it.Next())
    {
        const uint32_t from = it.Start() > start ? it.Start() : start;
        const uint32_t to = it.End() < stop ? it.End() : stop;
        if (!parts.PushBack(QvxFormatRun{from, to - from, it.Format()}))
            return false;
    }
    bool ok = true;
    for (const QvxFormatRun& part : parts)
    {
        // A gap merges the format into a format that states nothing, as a run merges it
        // into its own: both then read a stated empty URL as no URL, so text appended to
        // a gap and text appended behind it with the same format end up in one run. The
        // merge is built where it is used; the pool copies it when it is new.
        QvxCharFormat merged = part.format ? QvxCharFormat(*part.format, nullptr) : QvxCharFormat(pool->Heap());
        merged.MergeFrom(format);
        QvxCharFormat* interned = pool->GetCharFormat(merged);
        // The call comes before ok, so one failed stretch does not stop the later ones from being
        // formatted.
        ok = interned && SetRun(part.start, part.length, interned) && ok;
        ReleaseHeld(interned);
    }
    Touch();
    return ok;
}

// Inserts part of another paragraph with its formats. The range is cut to the source: start 8 and
// count 5 in 10 units copy 2. The paragraph itself is refused as source, since the insertion would
// move the text being read.
bool QvxParagraph::CopyRangeFrom(QvxFormatPool* pool, const QvxParagraph& source, uint32_t sourceStart,
                                 uint32_t position, uint32_t count)
{
    if (&source == this)
        return false;
    if (sourceStart > source.m_length)
        sourceStart = source.m_length;
    if (count > source.m_length - sourceStart)
        count = source.m_length - sourceStart;
    if (count == 0)
        return true;
    if (position > m_length)
        position = m_length;
    if (!InsertText(pool, source.m_text + sourceStart, position, count, nullptr))
        return false;
    const uint32_t sourceEnd = sourceStart + count;
    bool ok = true;
    for (QvxRunSegmentIterator it(source, sourceStart); !it.IsEnd() && it.Start() < sourceEnd; it.Next())
    {
        // Units from a gap keep the format they took from the neighbouring run on insertion.
        if (!it.Format())
            continue;
        const uint32_t from = it.Start() > sourceStart ? it.Start() : sourceStart;
        const uint32_t to = it.End() < sourceEnd ? it.End() : sourceEnd;
        QvxCharFormat* interned = pool->GetCharFormat(*it.Format());
        // Maps a source offset to its place here: with sourceStart 4 and position 20, a segment
        // starting at 6 lands at 22.
        ok = interned && SetRun(position + (from - sourceStart), to - from, interned) && ok;
        ReleaseHeld(interned);
    }
    NormalizeTerminatorRun();
    return ok;
}

// The format is borrowed, not referenced for the caller; null in a gap or beyond the text.
QvxCharFormat* QvxParagraph::GetCharFormatAt(uint32_t offset) const
{
    if (offset >= m_length || m_runs.IsEmpty())
        return nullptr;
    const QvxFormatRun& run = m_runs[FindRun(offset)];
    return (run.start <= offset && offset < run.End()) ? run.format : nullptr;
}

// Narrows the formats of all segments in the range to what they share, skipping gaps. The caller
// owns the returned reference; null means no format was found or the narrowing gave none.
QvxCharFormat* QvxParagraph::GetCommonCharFormat(uint32_t start, ptrdiff_t end) const
{
    uint32_t stop = (end < 0 || uint64_t(end) > m_length) ? m_length : uint32_t(end);
    if (stop < start)
        stop = start;
    QvxCharFormat* common = nullptr;
    for (QvxRunSegmentIterator it(*this, start); !it.IsEnd() && it.Start() < stop; it.Next())
    {
        QvxCharFormat* format = it.Format();
        if (!format)
            continue;
        if (!common)
        {
            format->AddRef();
            common = format;
            continue;
        }
        QvxCharFormat* narrowed = common->Common(*format);
        common->Release();
        common = narrowed;
        if (!common)
            return nullptr;
    }
    return common;
}

// With starts 0, 5 and 9, offset 6 gives index 1. The result does not promise that the run covers
// the offset: it may end earlier, or, for index 0, start later, so callers test the bounds. The
// list must not be empty when the index is used.
uint32_t QvxParagraph::FindRun(uint32_t offset) const
{
    // The last run that starts at or before the offset, or 0. Text grows at its end, so
    // the last run answers first.
    uint32_t high = m_runs.Size();
    if (high > 0 && m_runs[high - 1].start <= offset)
        return high - 1;
    uint32_t low = 0;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_runs[middle].start <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 ? low - 1 : 0;
}

// Makes the runs follow an insertion. On a boundary the later run grows: with runs [0,3) and
// [3,6), 2 units at 3 give [3,8). The earlier run grows only when no run starts there. Runs that
// start beyond the offset move.
void QvxParagraph::ShiftRuns(uint32_t offset, uint32_t count)
{
    if (m_runs.IsEmpty() || count == 0)
        return;
    const uint32_t index = FindRun(offset);
    QvxFormatRun& run = m_runs[index];
    // The run that covers the offset grows; when none does, the one that ends there.
    if (run.start <= offset && (offset < run.End() || run.End() == offset))
        run.length += count;
    for (uint32_t i = index; i < m_runs.Size(); ++i)
    {
        if (m_runs[i].start > offset)
            m_runs[i].start += count;
    }
}

// Makes the runs follow a removal. Taking 6 units at 3 from [0,5), [5,8) and [8,12) cuts the first
// to [0,3), drops the second and leaves [3,6) of the third.
void QvxParagraph::RemoveRunRange(uint32_t offset, uint32_t count)
{
    if (count == 0 || m_runs.IsEmpty())
        return;
    const uint32_t end = offset + count;
    // Only the runs that reach into the range change shape; those wholly inside it are
    // contiguous and go in one removal, and the runs behind it only move. Removing the
    // terminator of a long paragraph then touches its last run alone.
    uint32_t i = FindRun(offset);
    // FindRun may answer a run that ends before the range, which must stay as it is.
    if (m_runs[i].End() <= offset)
        ++i;
    uint32_t firstInside = i;
    uint32_t inside = 0;
    for (; i < m_runs.Size() && m_runs[i].start < end; ++i)
    {
        QvxFormatRun& run = m_runs[i];
        const uint32_t runEnd = run.End();
        if (run.start >= offset && runEnd <= end)
        {
            if (inside++ == 0)
                firstInside = i;
        }
        else if (run.start < offset && runEnd > end)
            run.length -= count;
        else if (run.start < offset)
            run.length = offset - run.start;
        else
        {
            run.length = runEnd - end;
            run.start = offset;
        }
    }
    for (uint32_t j = i; j < m_runs.Size(); ++j)
        m_runs[j].start -= count;
    m_runs.RemoveAt(firstInside, inside);
    // The runs on either side of the closed gap may now touch with the same format.
    const uint32_t after = FindRun(offset);
    // The run that now starts at the offset is the right-hand side of the seam, so the merge
    // begins one run earlier.
    if (after < m_runs.Size() && m_runs[after].start >= offset && after > 0)
        MergeWithNext(after - 1);
    else
        MergeWithNext(after);
}

// Joins two runs only when they touch and share the same format object; a gap between them keeps
// them apart.
bool QvxParagraph::MergeWithNext(uint32_t index)
{
    if (index + 1 >= m_runs.Size())
        return false;
    QvxFormatRun& run = m_runs[index];
    const QvxFormatRun& next = m_runs[index + 1];
    if (run.End() != next.start || run.format != next.format)
        return false;
    run.length += next.length;
    m_runs.RemoveAt(index + 1);
    return true;
}

// Gives the range one format, clearing what lay there. Setting B on [3,7) of a run [0,10) with A
// yields A [0,3), B [3,7) and A [7,10). A null format leaves a gap. The caller must hold the
// format, as removing old runs may drop their references to it.
bool QvxParagraph::SetRun(uint32_t start, uint32_t length, QvxCharFormat* format)
{
    if (length == 0)
        return true;
    const uint32_t end = start + length;
    uint32_t i = m_runs.IsEmpty() ? 0 : FindRun(start);
    if (i < m_runs.Size() && m_runs[i].End() <= start)
        ++i;
    if (i < m_runs.Size() && m_runs[i].start < start && m_runs[i].End() > end)
    {
        // The run holds the whole range: split it around the range.
        if (m_runs[i].format == format)
            return true;
        // The tail goes in before the front is shortened, so a failed insertion leaves the run
        // whole.
        QvxFormatRun tail{end, m_runs[i].End() - end, m_runs[i].format};
        if (!m_runs.Insert(i + 1, tail))
            return false;
        m_runs[i].length = start - m_runs[i].start;
        ++i;
    }
    else
    {
        while (i < m_runs.Size() && m_runs[i].start < end)
        {
            QvxFormatRun& run = m_runs[i];
            if (run.start < start)
            {
                run.length = start - run.start;
                ++i;
            }
            else if (run.End() > end)
            {
                run.length = run.End() - end;
                run.start = end;
                break;
            }
            else
            {
                m_runs.RemoveAt(i);
            }
        }
    }
    if (!format)
        return true;
    if (!m_runs.Insert(i, QvxFormatRun{start, length, format}))
        return false;
    // The following run is merged first, as that leaves index i valid for the merge with the run
    // before it.
    MergeWithNext(i);
    if (i > 0)
        MergeWithNext(i - 1);
    return true;
}

// Starts at the segment that holds the offset, which may begin before it, so callers clip the
// first segment. With runs [2,5) and [8,10), offset 6 selects the second run as the next one and
// begins at 5: the gap [5,8).
QvxRunSegmentIterator::QvxRunSegmentIterator(const QvxParagraph& paragraph, uint32_t startOffset)
    : m_paragraph(paragraph)
{
    const uint32_t count = paragraph.RunCount();
    uint32_t low = 0;
    uint32_t high = count;
    // The first run that ends beyond the start offset; at the end of the text (where
    // appends format their units) the last run answers first.
    if (count > 0 && paragraph.RunAt(count - 1).End() <= startOffset)
        low = count;
    else if (count > 1 && paragraph.RunAt(count - 2).End() <= startOffset)
        low = count - 1;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (paragraph.RunAt(middle).End() <= startOffset)
            low = middle + 1;
        else
            high = middle;
    }
    m_run = low;
    if (m_run < count && paragraph.RunAt(m_run).start <= startOffset)
        m_start = paragraph.RunAt(m_run).start;
    else
        m_start = m_run > 0 ? paragraph.RunAt(m_run - 1).End() : 0;
    Load();
}

// Works out the segment at m_start: the current run when it has begun, otherwise the gap up to
// that run or to the end of the text. Zero length marks the end.
void QvxRunSegmentIterator::Load()
{
    const uint32_t length = m_paragraph.Length();
    if (m_start >= length)
    {
        m_length = 0;
        m_format = nullptr;
        return;
    }
    uint32_t end;
    if (m_run < m_paragraph.RunCount() && m_paragraph.RunAt(m_run).start <= m_start)
    {
        end = m_paragraph.RunAt(m_run).End();
        m_format = m_paragraph.RunAt(m_run).format;
    }
    else
    {
        end = m_run < m_paragraph.RunCount() ? m_paragraph.RunAt(m_run).start : length;
        m_format = nullptr;
    }
    // Runs can outlast a text that SetText made shorter.
    if (end > length)
        end = length;
    m_length = end - m_start;
}

void QvxRunSegmentIterator::Next()
{
    if (IsEnd())
        return;
    // In a gap m_run already names the run that follows, so it advances only after a run.
    if (m_format)
        ++m_run;
    m_start += m_length;
    Load();
}

// Moves forward only; an offset before the current segment changes nothing.
void QvxRunSegmentIterator::AdvanceTo(uint32_t offset)
{
    while (!IsEnd() && End() <= offset)
        Next();
}
