#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"

class QvxCharFormat;
class QvxFormatPool;
class QvxHtmlImageRef;
class QvxStyleTable;
class QvxParaFormat;
class QvxParagraph;
class QvxTextWorkMeter;
class QvxWideBuffer;
class VStringBuffer;

// The styled UTF-16 text of one text field: paragraphs in text order, each with its
// text, one interned paragraph format and sorted character-format runs (QvxParagraph).
//
// Invariants kept by every operation:
// - every paragraph but the last ends with exactly one paragraph end (LF, or CR for a
//   document with CR paragraphs) and holds no other CR or LF; every CR or LF that enters
//   is stored as the document's paragraph end;
// - the last paragraph ends with a stored NUL, the terminator, which is covered by a run
//   but is not a character of the document (lengths and positions leave it out);
// - each paragraph's start is the sum of the lengths of the paragraphs before it;
// - every format held is interned in the document's pool.
//
// Counts of -1 mean "up to the NUL"; any other negative count is treated as 0. Text
// entering the document ends at its first NUL. Positions and lengths are 32-bit: an
// operation that would make the text longer than 2^31 - 1 units inserts nothing.
//
// Subclasses (the text view's document) override the notifications, which run before
// the text changes. Counted without interlocking: a document belongs to one thread.
class QvxTextDocument : public VRefCountedPlain
{
public:
    enum : uint8_t
    {
        kHoldsLinks = 0x01,    // text was added or formatted with a non-empty URL
        kCrParagraphs = 0x02,  // the paragraph end is CR instead of LF
    };
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;

    // Takes a reference on the pool; without one, a pool is made in the heap that owns
    // the document.
    explicit QvxTextDocument(QvxFormatPool* pool);

    QvxFormatPool* GetFormatPool();
    QvxCharFormat* GetDefaultCharFormat() const { return m_defaultCharFormat; }
    QvxParaFormat* GetDefaultParaFormat() const { return m_defaultParaFormat; }
    // Interns the format; one holding an image is stored without it (its presence kept),
    // so the default never carries an image.
    void SetDefaultCharFormat(const QvxCharFormat& format);
    // Holds an already interned format as it is (unless it holds an image).
    void SetDefaultCharFormatShared(QvxCharFormat* format);
    void SetDefaultParaFormat(const QvxParaFormat& format);
    void SetDefaultParaFormatShared(QvxParaFormat* format);

    uint8_t Flags() const { return m_flags; }
    bool HoldsLinks() const { return (m_flags & kHoldsLinks) != 0; }
    void MarkHoldsLinks() { m_flags |= kHoldsLinks; }
    // Chooses CR or LF as the paragraph end of text added from now on.
    void SetCrParagraphs(bool on);
    char16_t ParagraphEnd() const { return (m_flags & kCrParagraphs) ? 13 : 10; }
    // The paragraph end as a one-character string.
    const char16_t* ParagraphEndString() const;

    // Frees every paragraph and clears the holds-links flag.
    void Clear();

    // The meter that operations count their work on (null: none; see QvxTextWork.h),
    // set by a QvxTextWorkScope while a caller that limits the work runs them.
    QvxTextWorkMeter* GetWorkMeter() const { return m_workMeter; }
    void SetWorkMeter(QvxTextWorkMeter* meter) { m_workMeter = meter; }
    // Counts work on the meter; true when it must stop now (never without a meter).
    bool CountWork(uint64_t units) const;

    // --- Positions and queries -----------------------------------------------------
    uint32_t GetLength() const;
    uint32_t ParagraphCount() const { return m_paragraphs.Size(); }
    QvxParagraph* ParagraphAt(uint32_t index) const { return m_paragraphs[index]; }
    QvxParagraph* LastParagraph() const { return m_paragraphs.IsEmpty() ? nullptr : m_paragraphs.Back(); }
    // The paragraph holding the position (its stored units or its start; the document
    // length is found in the last paragraph) and the offset in it; false (index and
    // offset -1) when there is none.
    bool FindParagraph(uint32_t position, int32_t* index, int32_t* offset) const;
    // As FindParagraph, but a position beyond the text yields the last paragraph.
    bool FindParagraphClamped(uint32_t position, int32_t* index, int32_t* offset) const;
    // The formats at the position (the defaults in a gap, outside the text or for a
    // paragraph without format); borrowed, valid until the document changes. True when a
    // paragraph was found.
    bool GetFormatsAt(uint32_t position, QvxCharFormat** charFormat, QvxParaFormat** paraFormat) const;
    // The common parts of the formats over [start, end) (end -1: to the end): of the
    // characters, and of the paragraphs whose first character lies in the range. Both
    // interned, with a reference for the caller; start = end gives formats stating
    // nothing. False without memory (nothing returned).
    bool GetCommonFormats(uint32_t start, ptrdiff_t end, QvxCharFormat** charFormat, QvxParaFormat** paraFormat);
    VString GetText() const;
    // The UTF-8 text appended to `out`; false when it could not grow.
    bool GetText(VStringBuffer& out) const;
    // The text and a NUL that the buffer's length counts. False without memory.
    bool GetWideText(QvxWideBuffer& buffer) const;
    bool GetWideTextRange(QvxWideBuffer& buffer, uint32_t start, ptrdiff_t end) const;

    // --- Building paragraphs -------------------------------------------------------
    // Null formats mean the document's defaults.
    QvxParagraph* AppendParagraph(const QvxParaFormat* format);
    QvxParagraph* InsertParagraphAt(uint32_t index, const QvxParaFormat* format);
    QvxParagraph* AppendParagraphCopy(const QvxParagraph& source);
    QvxParagraph* InsertParagraphCopyAt(uint32_t index, const QvxParagraph& source);
    void RemoveParagraphAt(uint32_t index);
    bool EnsureFinalParagraph();

    // --- Editing -------------------------------------------------------------------
    // Each returns the UTF-16 units that entered the document. Null formats mean the
    // defaults. With `separateCrLf` off, CR LF is one paragraph end.
    uint32_t AppendText(const char* text, ptrdiff_t byteCount, bool separateCrLf, const QvxCharFormat* charFormat,
                        const QvxParaFormat* paraFormat);
    uint32_t AppendWideText(const char16_t* text, ptrdiff_t count, bool separateCrLf,
                            const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat);
    uint32_t AppendTextDefault(const char* text, ptrdiff_t byteCount, bool separateCrLf);
    uint32_t SetText(const char* text, ptrdiff_t byteCount);
    uint32_t SetWideText(const char16_t* text, ptrdiff_t count);
    // Inserts at a position clamped to the length.
    uint32_t InsertText(const char16_t* text, uint32_t position, ptrdiff_t count, bool separateCrLf,
                        const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat);
    uint32_t InsertTextDefault(const char16_t* text, uint32_t position, ptrdiff_t count, bool separateCrLf);
    // Removes `count` characters (-1: to the end) from the position.
    void RemoveText(uint32_t position, ptrdiff_t count);
    // Inserts the first `count` characters of `source` (clamped; -1 all) with their
    // formats; returns the count.
    uint32_t InsertDocument(const QvxTextDocument& source, uint32_t position, ptrdiff_t count);
    // Clears `target` and fills it with [start, end) (end -1: to the end), formats kept.
    bool CopyRangeInto(QvxTextDocument& target, uint32_t start, ptrdiff_t end) const;
    // A new document on the same pool and defaults holding [start, end); null without
    // memory.
    QvxTextDocument* CreateSubDocument(uint32_t start, ptrdiff_t end) const;
    // Merges the format into every character of [start, end) (end -1: to the end); a
    // range reaching the end includes the terminator, so text typed there takes it.
    bool SetCharFormat(const QvxCharFormat& format, uint32_t start, ptrdiff_t end);
    // Merges the format into the paragraph beginning at `start` and every following one
    // whose first character lies at or before `end` (-1: the end).
    bool SetParaFormat(const QvxParaFormat& format, uint32_t start, ptrdiff_t end);

    // --- HTML ----------------------------------------------------------------------
    // Appends the HTML of text fields (UTF-16; count -1: up to the NUL). IMG elements go
    // to `images` (dropped when null); `multiline` allows paragraph ends; condensing
    // makes runs of white space one space; `styles` may be null; null formats mean the
    // defaults. False only for an empty input. Untrusted input is read in bounded time.
    bool ParseHtml(const char16_t* text, ptrdiff_t count, VArray<QvxHtmlImageRef>* images, bool multiline,
                   bool condenseWhiteSpace, const QvxStyleTable* styles, const QvxCharFormat* charFormat,
                   const QvxParaFormat* paraFormat);
    bool ParseHtmlWide(const char16_t* text, ptrdiff_t count, VArray<QvxHtmlImageRef>* images, bool multiline,
                       bool condenseWhiteSpace, const QvxStyleTable* styles, const QvxCharFormat* charFormat,
                       const QvxParaFormat* paraFormat);
    // UTF-8 with a byte count (-1: up to the NUL).
    bool ParseHtmlUtf8(const char* text, ptrdiff_t byteCount, VArray<QvxHtmlImageRef>* images, bool multiline,
                       bool condenseWhiteSpace, const QvxStyleTable* styles, const QvxCharFormat* charFormat,
                       const QvxParaFormat* paraFormat);
    // The document as the HTML of text fields, UTF-8.
    VString ExportHtml() const;
    // The same appended to `out` (which may be in any heap); false when it could not grow.
    bool ExportHtml(VStringBuffer& out) const;

protected:
    ~QvxTextDocument() override;

    // Notifications, raised before the text changes. The plain document ignores them.
    virtual void OnTextInserted(uint32_t position, uint32_t count, const char* text);
    virtual void OnWideTextInserted(uint32_t position, uint32_t count, const char16_t* text);
    virtual void OnTextRemoved(uint32_t position, uint32_t count);
    virtual void OnParagraphRemoved(QvxParagraph* paragraph);

private:
    // Whether `count` more units keep the document within its length limit.
    bool Admits(uint32_t count) const { return uint64_t(GetLength()) + count <= kMaxLength; }
    uint32_t Append(const char16_t* text, uint32_t count, bool separateCrLf, const QvxCharFormat* charFormat,
                    const QvxParaFormat* paraFormat, bool emptyTakesParaFormat);
    bool InsertParagraph(uint32_t index, QvxParagraph* paragraph);
    void DestroyParagraph(QvxParagraph* paragraph);
    void RecomputeStarts(uint32_t fromIndex);
    void RestoreTerminator();
    // Counts an edit of `characters` in the paragraph at `index`.
    void CountEditWork(uint32_t index, uint64_t characters) const;
    void NoteLinks(const QvxCharFormat* format);
    QvxCharFormat* InternChar(const QvxCharFormat* format);

    using ParagraphArray = VArray<QvxParagraph*, VElementTraits<QvxParagraph*>, VOwnerStorage<>>;

    QvxFormatPool* m_pool = nullptr;
    ParagraphArray m_paragraphs;
    QvxParaFormat* m_defaultParaFormat = nullptr;
    QvxCharFormat* m_defaultCharFormat = nullptr;
    QvxTextWorkMeter* m_workMeter = nullptr;
    uint8_t m_flags = 0;
};
