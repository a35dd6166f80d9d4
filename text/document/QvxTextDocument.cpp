/*
 * Keeps a text as an ordered array of paragraphs whose units, formats and start positions together
 * form one run of UTF-16 positions, with the formats interned in a single pool. A position is
 * turned into a paragraph index and an offset by binary search over the starts, so lookups need
 * the starts ascending and current. Text enters through the append and insert paths, which cut it
 * at CR and LF into paragraphs; removal joins paragraphs again, and copies between documents
 * intern the formats anew in the receiving pool. The text edits finish in the same order:
 * recompute the starts from the first paragraph touched, then restore the NUL at the end of the
 * last paragraph. Queries and edits report their cost to a work meter when one is attached.
 */
#include "text/document/QvxTextDocument.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUTF8.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextWork.h"
#include "text/document/QvxWideBuffer.h"
#include "text/document/QvxWideText.h"

namespace
{
// One unit and its NUL, because ParagraphEndString hands these out as strings.
const char16_t kLfString[] = {10, 0};
const char16_t kCrString[] = {13, 0};

// Units of a text entering the document: the count (-1: up to the NUL; other negatives:
// none), cut at the first NUL and at the length limit.
uint32_t EnteringUnits(const char16_t* text, ptrdiff_t count)
{
    // A null text enters as nothing, as does a negative count other than -1.
    if (!text || (count < 0 && count != -1))
        return 0;
    // For -1 the scan may run one unit past the maximum, so a text that is too long can be told
    // from one that just fits.
    const uint64_t limit = count == -1 ? QvxTextDocument::kMaxLength + uint64_t(1) : uint64_t(count);
    uint64_t n = 0;
    // The limit is tested before the unit is read, so with a given count nothing behind it is
    // touched.
    while (n < limit && text[n] != 0)
        ++n;
    // One above the maximum stands for every longer text; callers pass the result to Admits before
    // they change anything.
    return n > QvxTextDocument::kMaxLength ? QvxTextDocument::kMaxLength + 1u : uint32_t(n);
}

// A paragraph holding just its terminating NUL is empty; one holding just a paragraph end is not,
// since that end is a unit of the text.
bool IsEmptyParagraph(const QvxParagraph& paragraph)
{
    return paragraph.LengthWithoutTerminator() == 0;
}

// The work of moving a paragraph's runs (a run record weighs as much as eight
// characters) and, with `text`, its characters.
uint64_t ParagraphWork(const QvxParagraph& paragraph, bool text)
{
    // A paragraph of 100 units with 3 runs counts as 100 + 3 * 8 = 124 characters, or as 24 when
    // its text stays where it is.
    return QvxTextWork::Characters((text ? uint64_t(paragraph.Length()) : 0) + uint64_t(paragraph.RunCount()) * 8);
}

// The work of walking the runs of [start, end) (end -1: to the end) in a paragraph.
uint64_t RunWork(const QvxParagraph& paragraph, uint32_t start, ptrdiff_t end)
{
    // An end of -1 or beyond the paragraph means its full length, terminator included.
    const uint32_t stop = end < 0 || uint64_t(end) > paragraph.Length() ? paragraph.Length() : uint32_t(end);
    // The end is exclusive, so the last unit looked up is stop - 1. FindRun answers with a
    // neighbour in a gap, which makes this an estimate there; an empty range is charged as one
    // run.
    const uint32_t runs = stop > start ? paragraph.FindRun(stop - 1) - paragraph.FindRun(start) + 1 : 1;
    return uint64_t(runs) * QvxTextWork::kRunUnits;
}
} // namespace

// A given pool is shared and gets a reference; with null, GetFormatPool makes one for this
// document. Both defaults are interned in whichever pool results, and the references returned by
// the pool are kept until the destructor or a setter releases them.
QvxTextDocument::QvxTextDocument(QvxFormatPool* pool) : m_pool(pool)
{
    if (m_pool)
        m_pool->AddRef();
    if (QvxFormatPool* own = GetFormatPool())
    {
        const QvxParaFormat nothing;
        m_defaultParaFormat = own->GetParaFormat(nothing);
        m_defaultCharFormat = own->GetCharFormat(own->DefaultCharFormat());
    }
}

QvxTextDocument::~QvxTextDocument()
{
    // The paragraphs live in the pool's heap and hold formats interned there, so they go first,
    // then the two defaults, and the pool last.
    Clear();
    if (m_defaultCharFormat)
        m_defaultCharFormat->Release();
    if (m_defaultParaFormat)
        m_defaultParaFormat->Release();
    if (m_pool)
        m_pool->Release();
}

// The notifications do nothing here. The edits call them before the change: an insertion before
// its units go in, a removal while the text is still complete, and OnParagraphRemoved while the
// paragraph is still in the array.
void QvxTextDocument::OnTextInserted(uint32_t, uint32_t, const char*) {}
void QvxTextDocument::OnWideTextInserted(uint32_t, uint32_t, const char16_t*) {}
void QvxTextDocument::OnTextRemoved(uint32_t, uint32_t) {}
void QvxTextDocument::OnParagraphRemoved(QvxParagraph*) {}

// Answers the document's pool and creates it on first need; null without memory, so callers test
// the result before they intern anything.
QvxFormatPool* QvxTextDocument::GetFormatPool()
{
    if (!m_pool)
    {
        // The pool goes into the heap that owns this document, or into the global heap when no
        // owner is found. No reference is added here: the one from creation is what the destructor
        // releases.
        VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(this);
        if (!heap)
            heap = VMemory::GlobalHeap;
        m_pool = new (heap) QvxFormatPool(heap, false);
    }
    return m_pool;
}

void QvxTextDocument::SetDefaultCharFormat(const QvxCharFormat& format)
{
    QvxFormatPool* pool = GetFormatPool();
    if (!pool)
        return;
    QvxCharFormat* interned;
    // Text entered without a format of its own takes the default as it is, so an inline image must
    // not be part of it. The image is taken out of a copy, and the caller's format stays
    // unchanged.
    if (format.GetImage())
    {
        QvxCharFormat withoutImage(format, pool->Heap());
        withoutImage.SetImage(nullptr);
        interned = pool->GetCharFormat(withoutImage);
    }
    else
    {
        interned = pool->GetCharFormat(format);
    }
    // When interning fails the previous default stays in place.
    if (!interned)
        return;
    // The new reference is already held at this point, so setting a format equal to the current
    // default cannot destroy the shared object.
    if (m_defaultCharFormat)
        m_defaultCharFormat->Release();
    m_defaultCharFormat = interned;
}

// Takes a reference on the object as given instead of interning it, so the format should already
// be interned in this document's pool. A format with an image goes through SetDefaultCharFormat,
// which strips the image.
void QvxTextDocument::SetDefaultCharFormatShared(QvxCharFormat* format)
{
    if (!format)
        return;
    if (format->GetImage())
    {
        SetDefaultCharFormat(*format);
        return;
    }
    // The reference is added before the old one is released, because the format passed in may be
    // the current default itself.
    format->AddRef();
    if (m_defaultCharFormat)
        m_defaultCharFormat->Release();
    m_defaultCharFormat = format;
}

// The reference that interning returns is kept by the document; without a pool or memory the old
// default stays.
void QvxTextDocument::SetDefaultParaFormat(const QvxParaFormat& format)
{
    QvxFormatPool* pool = GetFormatPool();
    QvxParaFormat* interned = pool ? pool->GetParaFormat(format) : nullptr;
    if (!interned)
        return;
    if (m_defaultParaFormat)
        m_defaultParaFormat->Release();
    m_defaultParaFormat = interned;
}

void QvxTextDocument::SetDefaultParaFormatShared(QvxParaFormat* format)
{
    if (!format)
        return;
    // As for the character format, adding before releasing covers the case that the current
    // default is passed in.
    format->AddRef();
    if (m_defaultParaFormat)
        m_defaultParaFormat->Release();
    m_defaultParaFormat = format;
}

// Changes just the flag: paragraphs already in the document keep the end character they have, and
// later insertions use the new one.
void QvxTextDocument::SetCrParagraphs(bool on)
{
    m_flags = uint8_t(on ? (m_flags | kCrParagraphs) : (m_flags & ~kCrParagraphs));
}

const char16_t* QvxTextDocument::ParagraphEndString() const
{
    return (m_flags & kCrParagraphs) ? kCrString : kLfString;
}

void QvxTextDocument::DestroyParagraph(QvxParagraph* paragraph)
{
    delete paragraph;
}

// Without a meter nothing is counted and the answer is false; with one, the answer is the meter's
// own.
bool QvxTextDocument::CountWork(uint64_t units) const
{
    return m_workMeter && m_workMeter->Count(units);
}

void QvxTextDocument::CountEditWork(uint32_t index, uint64_t characters) const
{
    // The characters entered or removed, the text and runs of the edited paragraph moved
    // and the starts of the paragraphs behind it.
    const bool inside = index < m_paragraphs.Size();
    const uint64_t edited = inside ? ParagraphWork(*m_paragraphs[index], true) : 0;
    // The edited paragraph is counted along with those behind it: index 2 of 10 paragraphs gives
    // 8. An index beyond the array leaves the charge at the characters plus one.
    const uint64_t behind = inside ? m_paragraphs.Size() - index : 0;
    CountWork(1 + QvxTextWork::Characters(characters) + edited + behind / QvxTextWork::kParagraphsPerUnit);
}

// Drops the paragraphs without calling OnParagraphRemoved or OnTextRemoved. The pool, the defaults
// and the paragraph end setting survive; the link flag is reset because no text is left that could
// hold a link.
void QvxTextDocument::Clear()
{
    for (uint32_t i = m_paragraphs.Size(); i > 0; --i)
        DestroyParagraph(m_paragraphs[i - 1]);
    m_paragraphs.Clear();
    m_flags &= uint8_t(~kHoldsLinks);
}

// --- Positions and queries ---------------------------------------------------------

uint32_t QvxTextDocument::GetLength() const
{
    // The length comes from the last paragraph's start alone, so it is right only while the starts
    // are current. The terminating NUL does not count, and a document without paragraphs has
    // length 0.
    const QvxParagraph* last = LastParagraph();
    return last ? last->Start() + last->LengthWithoutTerminator() : 0;
}

bool QvxTextDocument::FindParagraph(uint32_t position, int32_t* index, int32_t* offset) const
{
    *index = -1;
    *offset = -1;
    // The search ends with low as the number of paragraphs that start at or before the position,
    // so the wanted one is low - 1. Where paragraphs share a start because one of them is empty,
    // the later one is found.
    uint32_t low = 0;
    uint32_t high = m_paragraphs.Size();
    // The last paragraph that starts at or before the position.
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_paragraphs[middle]->Start() <= position)
            low = middle + 1;
        else
            high = middle;
    }
    // Nothing starts at or before the position, which with a first start of 0 means that there are
    // no paragraphs.
    if (low == 0)
        return false;
    const QvxParagraph* paragraph = m_paragraphs[low - 1];
    const uint32_t inside = position - paragraph->Start();
    const bool last = low == m_paragraphs.Size();
    // Offset 0 is accepted even in a paragraph without units, and the end of the text is a valid
    // position whether or not the terminator is there. With "abc" and its end at 0 and "de" plus
    // NUL at 4, position 6 gives paragraph 1, offset 2, while position 7 fails.
    if (inside != 0 && inside >= paragraph->Length() && !(last && inside <= paragraph->LengthWithoutTerminator()))
        return false;
    *index = int32_t(low - 1);
    *offset = int32_t(inside);
    return true;
}

// As FindParagraph, but a position behind the text becomes the end of the last paragraph, before
// its terminator. With current starts it fails only when the document has no paragraphs.
bool QvxTextDocument::FindParagraphClamped(uint32_t position, int32_t* index, int32_t* offset) const
{
    if (FindParagraph(position, index, offset))
        return true;
    const QvxParagraph* last = LastParagraph();
    if (!last || position < last->Start())
        return false;
    *index = int32_t(m_paragraphs.Size() - 1);
    *offset = int32_t(last->LengthWithoutTerminator());
    return true;
}

// The defaults are stored first, so they stand when the position is not found and also for a
// character in a gap between runs. No reference is added for the caller on either format.
bool QvxTextDocument::GetFormatsAt(uint32_t position, QvxCharFormat** charFormat, QvxParaFormat** paraFormat) const
{
    int32_t index;
    int32_t offset;
    *charFormat = m_defaultCharFormat;
    *paraFormat = m_defaultParaFormat;
    if (!FindParagraph(position, &index, &offset))
        return false;
    const QvxParagraph* paragraph = m_paragraphs[uint32_t(index)];
    if (QvxCharFormat* format = paragraph->GetCharFormatAt(uint32_t(offset)))
        *charFormat = format;
    if (paragraph->GetParaFormat())
        *paraFormat = paragraph->GetParaFormat();
    return true;
}

// Narrows the formats of the range paragraph by paragraph to what they share, then interns the two
// results. On true the caller owns a reference on both; on false both are null.
bool QvxTextDocument::GetCommonFormats(uint32_t start, ptrdiff_t end, QvxCharFormat** charFormat,
                                       QvxParaFormat** paraFormat)
{
    *charFormat = nullptr;
    *paraFormat = nullptr;
    QvxFormatPool* pool = GetFormatPool();
    if (!pool)
        return false;
    const uint32_t length = GetLength();
    // Start and end are clamped to the text, and an end before the start becomes the start, which
    // makes the range empty.
    const uint32_t from = start < length ? start : length;
    uint32_t to = (end < 0 || uint64_t(end) > length) ? length : uint32_t(end);
    if (to < from)
        to = from;

    QvxCharFormat* commonChar = nullptr;
    QvxParaFormat* commonPara = nullptr;
    bool ok = true;
    int32_t index;
    int32_t offset;
    if (from < to && FindParagraph(from, &index, &offset))
    {
        for (uint32_t i = uint32_t(index); ok && i < m_paragraphs.Size(); ++i)
        {
            const QvxParagraph* paragraph = m_paragraphs[i];
            if (paragraph->Start() >= to)
                break;
            // Only the first paragraph can begin inside its text; the ones behind it are covered
            // from offset 0.
            const uint32_t localStart = i == uint32_t(index) ? uint32_t(offset) : 0;
            uint32_t localEnd = to - paragraph->Start();
            if (localEnd > paragraph->LengthWithoutTerminator())
                localEnd = paragraph->LengthWithoutTerminator();
            // Null here means that no character of this part has a format; such a part leaves the
            // common format as it is.
            QvxCharFormat* part = paragraph->GetCommonCharFormat(localStart, ptrdiff_t(localEnd));
            CountWork(RunWork(*paragraph, localStart, ptrdiff_t(localEnd)));
            if (part && commonChar)
            {
                // Common produces a separate object, so the two it was made from are released at
                // once. A null result ends the loop through ok.
                QvxCharFormat* narrowed = commonChar->Common(*part);
                commonChar->Release();
                part->Release();
                commonChar = narrowed;
                ok = commonChar != nullptr;
            }
            else if (part)
            {
                commonChar = part;
            }
            // A paragraph's format counts only when the range holds the paragraph's start. For the
            // range [2, 6) with paragraphs starting at 0 and 4, only the second one has a say.
            if (paragraph->Start() >= from)
            {
                const QvxParaFormat* format = paragraph->GetParaFormat() ? paragraph->GetParaFormat() : m_defaultParaFormat;
                if (commonPara)
                {
                    QvxParaFormat* narrowed = commonPara->Common(*format);
                    commonPara->Release();
                    commonPara = narrowed;
                    ok = ok && commonPara != nullptr;
                }
                else
                {
                    // The first paragraph format is copied into a working object, because the
                    // paragraph or the document still owns the one it came from.
                    commonPara = new (pool->Heap()) QvxParaFormat(*format);
                    ok = commonPara != nullptr;
                }
            }
        }
    }
    if (ok)
    {
        // An empty range, or one where nothing contributed, is answered with interned formats
        // built from default-constructed ones.
        const QvxCharFormat nothingChar(pool->Heap());
        const QvxParaFormat nothingPara;
        *charFormat = pool->GetCharFormat(commonChar ? *commonChar : nothingChar);
        *paraFormat = pool->GetParaFormat(commonPara ? *commonPara : nothingPara);
    }
    // The working objects are no longer needed once their interned counterparts are held, and
    // after a failure they are dropped here too.
    if (commonChar)
        commonChar->Release();
    if (commonPara)
        commonPara->Release();
    // Both or neither: if just one could be interned its reference is given back, so a caller has
    // nothing to release after false.
    if (!*charFormat || !*paraFormat)
    {
        if (*charFormat)
            (*charFormat)->Release();
        if (*paraFormat)
            (*paraFormat)->Release();
        *charFormat = nullptr;
        *paraFormat = nullptr;
        return false;
    }
    return true;
}

VString QvxTextDocument::GetText() const
{
    VStringBuffer buffer;
    GetText(buffer);
    return VString(buffer);
}

bool QvxTextDocument::GetText(VStringBuffer& out) const
{
    // Sized once: a text of many paragraphs grows the buffer no more than one of one.
    uint64_t bytes = out.GetSize();
    // The count starts from what the buffer already holds, because the text is appended. With 10
    // bytes present and 25 to come, 35 are reserved.
    for (const QvxParagraph* paragraph : m_paragraphs)
        bytes += VUTF8::GetEncodedLengthOfWide(paragraph->Text(), ptrdiff_t(paragraph->LengthWithoutTerminator()));
    // With nothing to add, Reserve is skipped. The bound is tested in 64 bits before the cast, so
    // a huge total cannot be cut to a small size_t.
    bool ok = bytes == out.GetSize() || (bytes < SIZE_MAX / 2 && out.Reserve(size_t(bytes)));
    for (uint32_t i = 0; ok && i < m_paragraphs.Size(); ++i)
        ok = out.AppendWide(m_paragraphs[i]->Text(), ptrdiff_t(m_paragraphs[i]->LengthWithoutTerminator()));
    CountWork(QvxTextWork::Characters(GetLength()) + m_paragraphs.Size() / QvxTextWork::kParagraphsPerUnit);
    return ok;
}

bool QvxTextDocument::GetWideText(QvxWideBuffer& buffer) const
{
    return GetWideTextRange(buffer, 0, -1);
}

bool QvxTextDocument::GetWideTextRange(QvxWideBuffer& buffer, uint32_t start, ptrdiff_t end) const
{
    const uint32_t length = GetLength();
    const uint32_t from = start < length ? start : length;
    uint32_t to = (end < 0 || uint64_t(end) > length) ? length : uint32_t(end);
    if (to < from)
        to = from;
    // One unit more than the range, for the NUL that closes it.
    if (!buffer.Resize(to - from + 1))
        return false;
    char16_t* out = buffer.Data();
    for (const QvxParagraph* paragraph : m_paragraphs)
    {
        const uint32_t first = paragraph->Start();
        const uint32_t last = first + paragraph->LengthWithoutTerminator();
        // The part to copy is the overlap of paragraph and range. For a paragraph at [4, 9) and
        // the range [6, 20), a is 6 and b is 9, so 3 units go from offset 2 to the front of the
        // buffer; without an overlap a is not below b.
        const uint32_t a = first > from ? first : from;
        const uint32_t b = last < to ? last : to;
        if (a < b)
            std::memcpy(out + (a - from), paragraph->Text() + (a - first), size_t(b - a) * sizeof(char16_t));
    }
    // Written for an empty range as well, so the buffer holds a terminated string after every true
    // result.
    out[to - from] = 0;
    CountWork(QvxTextWork::Characters(to - from) + m_paragraphs.Size() / QvxTextWork::kParagraphsPerUnit);
    return true;
}

// --- Building paragraphs -----------------------------------------------------------

bool QvxTextDocument::InsertParagraph(uint32_t index, QvxParagraph* paragraph)
{
    if (index > m_paragraphs.Size())
        index = m_paragraphs.Size();
    if (index > 0)
    {
        const QvxParagraph* before = m_paragraphs[index - 1];
        // Only the new paragraph gets its start here. Those behind it keep their old starts until
        // RecomputeStarts runs, so an insertion in the middle must be followed by it.
        paragraph->SetStart(before->Start() + before->LengthWithoutTerminator());
    }
    else
    {
        paragraph->SetStart(0);
    }
    // The array takes over the paragraph. Without room for it the paragraph is destroyed here, and
    // the pointer is dead after a false result.
    if (!m_paragraphs.Insert(index, paragraph))
    {
        DestroyParagraph(paragraph);
        return false;
    }
    return true;
}

QvxParagraph* QvxTextDocument::AppendParagraph(const QvxParaFormat* format)
{
    return InsertParagraphAt(m_paragraphs.Size(), format);
}

QvxParagraph* QvxTextDocument::InsertParagraphAt(uint32_t index, const QvxParaFormat* format)
{
    QvxFormatPool* pool = GetFormatPool();
    if (!pool)
        return nullptr;
    QvxParagraph* paragraph = QvxParagraph::Create(pool);
    if (!paragraph)
        return nullptr;
    // Without a given format the new paragraph takes the document's default paragraph format. It
    // gets no terminator here; that is left to the caller.
    const QvxParaFormat* given = format ? format : m_defaultParaFormat;
    if (given && !paragraph->SetParaFormat(pool, *given))
    {
        DestroyParagraph(paragraph);
        return nullptr;
    }
    if (index > m_paragraphs.Size())
        index = m_paragraphs.Size();
    return InsertParagraph(index, paragraph) ? paragraph : nullptr;
}

QvxParagraph* QvxTextDocument::AppendParagraphCopy(const QvxParagraph& source)
{
    return InsertParagraphCopyAt(m_paragraphs.Size(), source);
}

QvxParagraph* QvxTextDocument::InsertParagraphCopyAt(uint32_t index, const QvxParagraph& source)
{
    QvxFormatPool* pool = GetFormatPool();
    // The copy's formats are interned in this document's pool, so the source may belong to a
    // document with another one. The start copied from the source is replaced by InsertParagraph.
    QvxParagraph* paragraph = pool ? QvxParagraph::CopyFrom(source, pool) : nullptr;
    if (!paragraph)
        return nullptr;
    if (index > m_paragraphs.Size())
        index = m_paragraphs.Size();
    return InsertParagraph(index, paragraph) ? paragraph : nullptr;
}

void QvxTextDocument::RemoveParagraphAt(uint32_t index)
{
    if (index >= m_paragraphs.Size())
        return;
    QvxParagraph* paragraph = m_paragraphs[index];
    // Called while the paragraph is still at its index and alive. Neither the starts nor the
    // terminator are repaired here; the callers do that once their removals are done.
    OnParagraphRemoved(paragraph);
    m_paragraphs.RemoveAt(index);
    DestroyParagraph(paragraph);
}

bool QvxTextDocument::EnsureFinalParagraph()
{
    if (m_paragraphs.IsEmpty() && !AppendParagraph(nullptr))
        return false;
    QvxParagraph* last = LastParagraph();
    // A last paragraph that ends with a paragraph end is left without a terminator;
    // RestoreTerminator is the one that puts an empty paragraph behind it.
    if (last->EndsWithParagraphEnd())
        return true;
    return last->EnsureTerminator(GetFormatPool(), m_defaultCharFormat);
}

// Trusts the start of the paragraph before fromIndex and carries on from there, so fromIndex must
// not lie behind the first changed paragraph. Lengths of 4, 1 and 3 give the starts 0, 4 and 5.
void QvxTextDocument::RecomputeStarts(uint32_t fromIndex)
{
    uint32_t start = 0;
    if (fromIndex > 0 && fromIndex <= m_paragraphs.Size())
    {
        const QvxParagraph* before = m_paragraphs[fromIndex - 1];
        start = before->Start() + before->LengthWithoutTerminator();
    }
    else
    {
        // Index 0, or one beyond the array, begins again from the front.
        fromIndex = 0;
    }
    for (uint32_t i = fromIndex; i < m_paragraphs.Size(); ++i)
    {
        m_paragraphs[i]->SetStart(start);
        start += m_paragraphs[i]->LengthWithoutTerminator();
    }
}

// Brings the end of the document back into its regular form. It runs after RecomputeStarts,
// because a paragraph added here takes its start from the one before it.
void QvxTextDocument::RestoreTerminator()
{
    QvxParagraph* last = LastParagraph();
    if (!last)
        return;
    // A text ending with a paragraph end is followed by an empty paragraph.
    if (last->EndsWithParagraphEnd())
    {
        QvxParagraph* empty = QvxParagraph::Create(GetFormatPool());
        if (!empty)
            return;
        // The empty paragraph continues with the same paragraph format object as the one it
        // follows.
        empty->SetParaFormatShared(last->GetParaFormat());
        if (!InsertParagraph(m_paragraphs.Size(), empty))
            return;
        last = empty;
    }
    // The default character format matters only when the paragraph has no run; otherwise the run
    // that ended there grows over the NUL.
    last->EnsureTerminator(GetFormatPool(), m_defaultCharFormat);
}

// Removing text does not reset the flag, so when set it says that links may be present, not that
// one still is.
void QvxTextDocument::NoteLinks(const QvxCharFormat* format)
{
    if (format && format->HasUrl())
        m_flags |= kHoldsLinks;
}

// Both ways give the caller a reference to release: null selects the document's default, anything
// else is interned. The pool must exist, which the callers make sure of first.
QvxCharFormat* QvxTextDocument::InternChar(const QvxCharFormat* format)
{
    if (!format)
    {
        if (m_defaultCharFormat)
            m_defaultCharFormat->AddRef();
        return m_defaultCharFormat;
    }
    return GetFormatPool()->GetCharFormat(*format);
}

// --- Editing -------------------------------------------------------------------------

uint32_t QvxTextDocument::Append(const char16_t* text, uint32_t count, bool separateCrLf,
                                 const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat,
                                 bool emptyTakesParaFormat)
{
    QvxFormatPool* pool = GetFormatPool();
    QvxCharFormat* format = pool ? InternChar(charFormat) : nullptr;
    if (!format)
        return 0;
    const QvxParaFormat* paragraphFormat = paraFormat ? paraFormat : m_defaultParaFormat;
    // Paragraphs before the last one keep their starts.
    const uint32_t paragraphsBefore = m_paragraphs.Size();
    // The last paragraph is the first one that can change, so the starts are recomputed from
    // there.
    const uint32_t firstIndex = m_paragraphs.IsEmpty() ? 0 : m_paragraphs.Size() - 1;
    uint32_t keptUnits = 0;
    QvxParagraph* current = LastParagraph();
    if (current)
    {
        // The NUL has to go before text is added, or it would end up in the middle of the
        // paragraph.
        current->RemoveTerminator();
        // The length to which the paragraph is cut back if memory runs out on the way.
        keptUnits = current->Length();
        if (emptyTakesParaFormat && IsEmptyParagraph(*current))
            current->SetParaFormat(pool, *paragraphFormat);
    }
    else
    {
        current = AppendParagraph(paragraphFormat);
    }
    const char16_t end = ParagraphEnd();
    uint32_t appended = 0;
    bool whole = current != nullptr;
    bool afterCr = false;
    uint32_t i = 0;
    while (whole && i < count)
    {
        // The LF of a CR LF pair is skipped, since the CR has already ended the paragraph. "a",
        // CR, LF, "b" gives two paragraphs this way; with separateCrLf the LF ends one of its own
        // and there are three.
        if (!separateCrLf && afterCr && text[i] == 10)
        {
            afterCr = false;
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < count && text[j] != 13 && text[j] != 10)
            ++j;
        const bool hasEnd = j < count;
        // The paragraph end belongs to its line. The length is at least 1, because a line without
        // text is found only at an end character.
        const uint32_t lineLength = j - i + (hasEnd ? 1 : 0);
        const uint32_t old = current->Length();
        char16_t* room = current->MakeRoom(pool, old, lineLength);
        if (!room)
        {
            whole = false;
            break;
        }
        std::memcpy(room, text + i, size_t(j - i) * sizeof(char16_t));
        // Whichever of CR or LF the text had, the document's own paragraph end is stored.
        if (hasEnd)
            room[j - i] = end;
        // MakeRoom leaves the runs alone, so they are adjusted here before the new units get their
        // format.
        current->ShiftRuns(old, lineLength);
        // New units take what the given format leaves unstated from the text before them,
        // but never an inline image: text behind an image would be drawn, and written
        // back, as that image.
        const QvxCharFormat* before = old > 0 ? current->GetCharFormatAt(old - 1) : nullptr;
        if (before && before->GetImage())
            whole = current->SetRun(old, lineLength, format);
        else
            whole = current->SetCharFormat(pool, *format, old, -1);
        appended += lineLength;
        // Set anew for each line, so an LF is skipped only directly behind a CR.
        afterCr = hasEnd && text[j] == 13;
        i = j + (hasEnd ? 1 : 0);
        // A paragraph end is followed by a new paragraph at once, so text that ends with one
        // leaves an empty last paragraph to carry the terminator.
        if (hasEnd && whole)
        {
            current = AppendParagraph(paragraphFormat);
            whole = current != nullptr;
        }
    }
    if (whole && LastParagraph())
        whole = LastParagraph()->EnsureTerminator(pool, format);
    if (!whole)
    {
        // Memory refused on the way: the text goes again as a whole, so that a refusal
        // never leaves half a line, a paragraph end without its paragraph or a paragraph
        // without its terminator. What it held before still has room.
        while (m_paragraphs.Size() > paragraphsBefore)
            RemoveParagraphAt(m_paragraphs.Size() - 1);
        if (QvxParagraph* last = LastParagraph())
        {
            // Cuts the old last paragraph back to what it held without its NUL, which the next
            // step puts back.
            last->RemoveText(keptUnits, last->Length());
            last->EnsureTerminator(pool, m_defaultCharFormat);
        }
        appended = 0;
    }
    // Needed after success and after taking the text back alike.
    RecomputeStarts(firstIndex);
    NoteLinks(format);
    format->Release();
    CountWork(1 + QvxTextWork::Characters(count));
    return appended;
}

uint32_t QvxTextDocument::AppendText(const char* text, ptrdiff_t byteCount, bool separateCrLf,
                                     const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    QvxFormatPool* pool = GetFormatPool();
    // Decoded before anything else, because the length limit and the positions count UTF-16 units
    // and not bytes.
    const QvxDecodedText decoded(text, byteCount, pool ? pool->Heap() : nullptr);
    // Nothing has changed and no notification has gone out when the text is empty or not admitted.
    if (decoded.Count() == 0 || !Admits(decoded.Count()))
        return 0;
    OnTextInserted(GetLength(), decoded.Count(), text);
    return Append(decoded.Units(), decoded.Count(), separateCrLf, charFormat, paraFormat, false);
}

uint32_t QvxTextDocument::AppendWideText(const char16_t* text, ptrdiff_t count, bool separateCrLf,
                                         const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    const uint32_t units = EnteringUnits(text, count);
    if (units == 0 || !Admits(units))
        return 0;
    OnWideTextInserted(GetLength(), units, text);
    // Unlike AppendText, this lets an empty last paragraph take the paragraph format of the new
    // text.
    return Append(text, units, separateCrLf, charFormat, paraFormat, true);
}

uint32_t QvxTextDocument::AppendTextDefault(const char* text, ptrdiff_t byteCount, bool separateCrLf)
{
    return AppendText(text, byteCount, separateCrLf, nullptr, nullptr);
}

// Clears first, so a text that is refused leaves the document empty. CR and LF count as separate
// paragraph ends here.
uint32_t QvxTextDocument::SetText(const char* text, ptrdiff_t byteCount)
{
    Clear();
    return AppendText(text, byteCount, true, nullptr, nullptr);
}

uint32_t QvxTextDocument::SetWideText(const char16_t* text, ptrdiff_t count)
{
    Clear();
    return AppendWideText(text, count, true, nullptr, nullptr);
}

uint32_t QvxTextDocument::InsertText(const char16_t* text, uint32_t position, ptrdiff_t count, bool separateCrLf,
                                     const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    const uint32_t units = EnteringUnits(text, count);
    if (units == 0 || !Admits(units))
        return 0;
    QvxFormatPool* pool = GetFormatPool();
    if (!pool)
        return 0;
    const uint32_t length = GetLength();
    if (position > length)
        position = length;
    OnWideTextInserted(position, units, text);
    QvxCharFormat* format = InternChar(charFormat);
    if (!format)
        return 0;
    const QvxParaFormat* paragraphFormat = paraFormat ? paraFormat : m_defaultParaFormat;
    if (m_paragraphs.IsEmpty() && !AppendParagraph(paragraphFormat))
    {
        format->Release();
        return 0;
    }
    int32_t foundIndex;
    int32_t foundOffset;
    // Cannot fail: there is at least one paragraph and the position has been clamped to the
    // length.
    FindParagraphClamped(position, &foundIndex, &foundOffset);
    uint32_t index = uint32_t(foundIndex);
    uint32_t offset = uint32_t(foundOffset);
    const uint32_t firstIndex = index;
    QvxParagraph* current = m_paragraphs[index];
    // An empty paragraph has no text of its own to keep its format for, so it takes that of the
    // inserted text.
    if (IsEmptyParagraph(*current))
        current->SetParaFormat(pool, *paragraphFormat);

    const char16_t end = ParagraphEnd();
    uint32_t inserted = 0;
    bool afterCr = false;
    uint32_t i = 0;
    while (i < units)
    {
        if (!separateCrLf && afterCr && text[i] == 10)
        {
            afterCr = false;
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < units && text[j] != 13 && text[j] != 10)
            ++j;
        // The last piece has no paragraph end, so it goes into the current paragraph in front of
        // what stands there, and no split is needed.
        if (j == units)
        {
            if (current->InsertText(pool, text + i, offset, j - i, format))
                inserted += j - i;
            break;
        }
        // A line with its paragraph end splits the paragraph: the tail moves to a new
        // paragraph with the same format, with its runs.
        QvxParagraph* next = QvxParagraph::Create(pool);
        if (!next)
            break;
        next->SetParaFormatShared(current->GetParaFormat());
        if (!next->CopyRangeFrom(pool, *current, offset, 0, current->Length() - offset) ||
            !InsertParagraph(index + 1, next))
        {
            if (m_paragraphs.IndexOf(next) < 0)
                DestroyParagraph(next);
            break;
        }
        // The tail is cut only once the new paragraph holds it. Inserting "x", LF, "y" at offset 2
        // of "abcd" moves "cd" to the new paragraph, makes this one "abx" with its end, and the
        // next round puts "y" before "cd".
        current->RemoveText(offset, current->Length());
        current->InsertText(pool, text + i, offset, j - i, format);
        current->InsertText(pool, &end, offset + (j - i), 1, format);
        inserted += j - i + 1;
        afterCr = text[j] == 13;
        i = j + 1;
        ++index;
        current = next;
        // Further text goes in front of the tail that was moved.
        offset = 0;
    }
    // The splits gave starts only to the new paragraphs, and the text put in since has made those
    // out of date too.
    RecomputeStarts(firstIndex);
    RestoreTerminator();
    NoteLinks(format);
    format->Release();
    CountEditWork(firstIndex, units);
    return inserted;
}

uint32_t QvxTextDocument::InsertTextDefault(const char16_t* text, uint32_t position, ptrdiff_t count,
                                            bool separateCrLf)
{
    return InsertText(text, position, count, separateCrLf, nullptr, nullptr);
}

void QvxTextDocument::RemoveText(uint32_t position, ptrdiff_t count)
{
    const uint32_t length = GetLength();
    if (position >= length || (count < 0 && count != -1))
        return;
    // The length leaves out the terminating NUL, so a removal up to the end does not take it.
    const uint32_t removed = (count == -1 || uint64_t(count) > length - position) ? length - position : uint32_t(count);
    if (removed == 0)
        return;
    int32_t foundIndex;
    int32_t foundOffset;
    if (!FindParagraph(position, &foundIndex, &foundOffset))
        return;
    OnTextRemoved(position, removed);
    const uint32_t index = uint32_t(foundIndex);
    const uint32_t offset = uint32_t(foundOffset);
    QvxParagraph* first = m_paragraphs[index];
    const uint32_t firstLength = first->LengthWithoutTerminator();
    // Relative to the first paragraph, and larger than its length when the range reaches into
    // later ones.
    const uint32_t localEnd = position + removed - first->Start();
    // Here the paragraph keeps its end: either the range stops before it, or this is the
    // terminated last paragraph with nothing behind it to join.
    if (localEnd < firstLength || first->HasTerminator())
    {
        first->RemoveText(offset, localEnd);
    }
    else
    {
        // The range takes the paragraph end: the paragraph where it ends joins this one.
        uint32_t remaining = localEnd - firstLength;
        first->RemoveText(offset, firstLength);
        uint32_t next = index + 1;
        // Paragraphs wholly inside the range go, but the last one of the document is kept for
        // joining. With "ab", "cd" and "ef" on three lines, removing 5 units at 1 leaves 3
        // remaining, which drops the "cd" line, and "ef" joins "a".
        while (next + 1 < m_paragraphs.Size() && remaining >= m_paragraphs[next]->LengthWithoutTerminator())
        {
            remaining -= m_paragraphs[next]->LengthWithoutTerminator();
            RemoveParagraphAt(next);
        }
        if (next < m_paragraphs.Size())
        {
            QvxParagraph* last = m_paragraphs[next];
            last->RemoveText(0, remaining);
            first->CopyRangeFrom(GetFormatPool(), *last, 0, first->Length(), last->Length());
            RemoveParagraphAt(next);
        }
    }
    RecomputeStarts(index);
    RestoreTerminator();
    CountEditWork(index, removed);
}

uint32_t QvxTextDocument::InsertDocument(const QvxTextDocument& source, uint32_t position, ptrdiff_t count)
{
    const uint32_t sourceLength = source.GetLength();
    if (count < 0 && count != -1)
        return 0;
    const uint32_t units = (count == -1 || uint64_t(count) > sourceLength) ? sourceLength : uint32_t(count);
    if (units == 0 || !Admits(units))
        return 0;
    // Inserting a document into itself goes through a temporary copy of the wanted units, released
    // again afterwards.
    if (&source == this)
    {
        // The source changes under the insertion: insert a copy.
        QvxTextDocument* copy = CreateSubDocument(0, units);
        const uint32_t result = copy ? InsertDocument(*copy, position, units) : 0;
        if (copy)
            copy->Release();
        return result;
    }
    QvxFormatPool* pool = GetFormatPool();
    if (!pool)
        return 0;
    OnTextInserted(position, units, "");
    if (m_paragraphs.IsEmpty() && !AppendParagraph(nullptr))
        return 0;
    int32_t foundIndex;
    int32_t foundOffset;
    FindParagraphClamped(position, &foundIndex, &foundOffset);
    const uint32_t index = uint32_t(foundIndex);
    const uint32_t offset = uint32_t(foundOffset);
    QvxParagraph* target = m_paragraphs[index];
    int32_t lastIndex;
    int32_t lastOffset;
    // Finds where the copied part ends. Of "ab" with its end and "cd", 4 units end in paragraph 1
    // at offset 1: the first line goes to the target and "c" to the front of the tail.
    source.FindParagraph(units, &lastIndex, &lastOffset);
    const QvxParagraph* sourceFirst = source.m_paragraphs[0];
    const char16_t end = ParagraphEnd();

    if (lastIndex == 0)
    {
        target->CopyRangeFrom(pool, *sourceFirst, 0, offset, units);
        // The source's paragraph format is taken over only when the insertion begins at the start
        // of the target paragraph; inside one, the format there stays.
        if (offset == 0 && sourceFirst->GetParaFormat())
            target->SetParaFormat(pool, *sourceFirst->GetParaFormat());
    }
    else
    {
        QvxParagraph* tail = QvxParagraph::Create(pool);
        if (!tail)
            return 0;
        // The tail behind the insertion point is saved in its own paragraph before the target is
        // cut, so a refusal up to this point costs no text.
        tail->SetParaFormatShared(target->GetParaFormat());
        if (!tail->CopyRangeFrom(pool, *target, offset, 0, target->Length() - offset))
        {
            DestroyParagraph(tail);
            return 0;
        }
        target->RemoveText(offset, target->Length());
        target->CopyRangeFrom(pool, *sourceFirst, 0, offset, sourceFirst->Length());
        // The source may use the other paragraph end, so the copied one is replaced by this
        // document's.
        target->SetParagraphEndCharacter(end);
        if (offset == 0 && sourceFirst->GetParaFormat())
            target->SetParaFormat(pool, *sourceFirst->GetParaFormat());
        uint32_t at = index + 1;
        // The paragraphs between the first and the last are copied whole; at moves along so that
        // they keep their order.
        for (uint32_t i = 1; i < uint32_t(lastIndex); ++i)
        {
            if (QvxParagraph* copy = InsertParagraphCopyAt(at, *source.m_paragraphs[i]))
            {
                copy->SetParagraphEndCharacter(end);
                ++at;
            }
        }
        const QvxParagraph* sourceLast = source.m_paragraphs[uint32_t(lastIndex)];
        // The last piece of the source goes in front of the saved tail, in the same paragraph.
        tail->CopyRangeFrom(pool, *sourceLast, 0, 0, uint32_t(lastOffset));
        if (sourceLast->GetParaFormat())
            tail->SetParaFormat(pool, *sourceLast->GetParaFormat());
        InsertParagraph(at, tail);
    }
    RecomputeStarts(index);
    RestoreTerminator();
    // Taken from the source as a whole, even when its links lie outside the part copied.
    m_flags |= uint8_t(source.m_flags & kHoldsLinks);
    CountEditWork(index, units);
    return units;
}

bool QvxTextDocument::CopyRangeInto(QvxTextDocument& target, uint32_t start, ptrdiff_t end) const
{
    // The target is cleared before copying, which would destroy the source if both were the same
    // document.
    if (&target == this)
        return false;
    target.Clear();
    QvxFormatPool* pool = target.GetFormatPool();
    const uint32_t length = GetLength();
    const uint32_t from = start < length ? start : length;
    const uint32_t to = (end < 0 || uint64_t(end) > length) ? length : uint32_t(end);
    // An empty range is a success that leaves the target without paragraphs.
    if (!pool || to <= from)
        return pool != nullptr;
    target.OnTextInserted(0, to - from, "");
    int32_t foundIndex;
    int32_t foundOffset;
    if (!FindParagraph(from, &foundIndex, &foundOffset))
        return false;
    bool ok = true;
    uint32_t offset = uint32_t(foundOffset);
    for (uint32_t i = uint32_t(foundIndex); i < m_paragraphs.Size(); ++i)
    {
        const QvxParagraph* paragraph = m_paragraphs[i];
        if (paragraph->Start() >= to)
            break;
        uint32_t localEnd = to - paragraph->Start();
        if (localEnd > paragraph->LengthWithoutTerminator())
            localEnd = paragraph->LengthWithoutTerminator();
        QvxParagraph* copy = QvxParagraph::Create(pool);
        if (!copy)
        {
            ok = false;
            break;
        }
        if (paragraph->GetParaFormat())
            copy->SetParaFormat(pool, *paragraph->GetParaFormat());
        // The copy stands before ok in the condition, so later paragraphs are still copied after
        // one has failed.
        ok = copy->CopyRangeFrom(pool, *paragraph, offset, 0, localEnd - offset) && ok;
        copy->SetParagraphEndCharacter(target.ParagraphEnd());
        if (!target.InsertParagraph(target.m_paragraphs.Size(), copy))
        {
            ok = false;
            break;
        }
        // Only the first paragraph can begin inside its text.
        offset = 0;
    }
    target.RecomputeStarts(0);
    // The parts were copied without the source's NUL, so the target gets its own. A range that
    // ends with a paragraph end also gets an empty paragraph behind it.
    target.RestoreTerminator();
    target.m_flags |= uint8_t(m_flags & kHoldsLinks);
    CountWork(1 + QvxTextWork::Characters(to - from));
    return ok;
}

QvxTextDocument* QvxTextDocument::CreateSubDocument(uint32_t start, ptrdiff_t end) const
{
    // The new document shares this one's pool, so the default formats below can be shared as
    // objects without interning them again. The caller owns the result and releases it.
    auto* document = new (VInOwnerHeap{this}) QvxTextDocument(m_pool);
    if (!document)
        return nullptr;
    document->SetDefaultCharFormatShared(m_defaultCharFormat);
    document->SetDefaultParaFormatShared(m_defaultParaFormat);
    // Set before the copy, because CopyRangeInto writes the target's paragraph end.
    document->SetCrParagraphs((m_flags & kCrParagraphs) != 0);
    if (!CopyRangeInto(*document, start, end))
    {
        document->Release();
        return nullptr;
    }
    return document;
}

bool QvxTextDocument::SetCharFormat(const QvxCharFormat& format, uint32_t start, ptrdiff_t end)
{
    QvxFormatPool* pool = GetFormatPool();
    const uint32_t length = GetLength();
    const uint32_t to = (end < 0 || uint64_t(end) > length) ? length : uint32_t(end);
    int32_t foundIndex;
    int32_t foundOffset;
    // A range without characters has nothing to format and counts as success.
    if (!pool || start >= to || !FindParagraph(start, &foundIndex, &foundOffset))
        return true;
    bool ok = true;
    uint32_t offset = uint32_t(foundOffset);
    for (uint32_t i = uint32_t(foundIndex); i < m_paragraphs.Size(); ++i)
    {
        QvxParagraph* paragraph = m_paragraphs[i];
        // A range reaching the end takes the terminator along, even that of an empty last
        // paragraph.
        const bool takesTerminator = to == length && i + 1 == m_paragraphs.Size();
        // With one line and an empty last paragraph at 3 and a range up to 3, the last paragraph
        // starts at the range's end and is still formatted, so text typed there later finds the
        // format on the NUL.
        if (paragraph->Start() >= to && !takesTerminator)
            break;
        const ptrdiff_t localEnd = takesTerminator ? -1 : ptrdiff_t(to - paragraph->Start());
        // Worked out before the change, because formatting can split or merge the runs being
        // counted.
        const uint64_t work = RunWork(*paragraph, offset, localEnd) + ParagraphWork(*paragraph, false);
        ok = paragraph->SetCharFormat(pool, format, offset, localEnd) && ok;
        CountWork(work);
        offset = 0;
    }
    NoteLinks(&format);
    return ok;
}

bool QvxTextDocument::SetParaFormat(const QvxParaFormat& format, uint32_t start, ptrdiff_t end)
{
    QvxFormatPool* pool = GetFormatPool();
    const uint32_t length = GetLength();
    const uint32_t to = (end < 0 || uint64_t(end) > length) ? length : uint32_t(end);
    int32_t foundIndex;
    int32_t foundOffset;
    if (!pool || !FindParagraphClamped(start, &foundIndex, &foundOffset))
        return true;
    bool ok = true;
    uint32_t i = uint32_t(foundIndex);
    // The first paragraph is taken only when the range begins at its start; a range that begins
    // inside it leaves its format alone.
    if (foundOffset == 0)
        ok = m_paragraphs[i]->SetParaFormat(pool, format);
    // A paragraph that starts exactly at the end is included, which also reaches an empty last
    // paragraph. With starts 0, 4 and 8, the range [1, 4) changes just the paragraph at 4.
    for (++i; i < m_paragraphs.Size() && m_paragraphs[i]->Start() <= to; ++i)
    {
        ok = m_paragraphs[i]->SetParaFormat(pool, format) && ok;
        CountWork(QvxTextWork::kRunUnits);
    }
    return ok;
}
