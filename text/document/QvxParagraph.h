#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"

class QvxCharFormat;
class QvxFormatPool;
class QvxParaFormat;

// One character-format run of a paragraph: [start, start + length) relative to the
// paragraph, holding a reference on an interned format.
struct QvxFormatRun
{
    uint32_t start;
    uint32_t length;
    QvxCharFormat* format;

    uint32_t End() const { return start + length; }
};

// Runs hold their format with a reference; the records themselves move bitwise.
struct QvxFormatRunTraits
{
    static constexpr bool kRelocateBitwise = true;
    static void Construct(QvxFormatRun* p) { *p = QvxFormatRun{0, 0, nullptr}; }
    static void CopyConstruct(QvxFormatRun* p, const QvxFormatRun& source);
    static void Assign(QvxFormatRun& target, const QvxFormatRun& source);
    static void Destroy(QvxFormatRun* p);
};

// One paragraph of a text document: its UTF-16 units (with its paragraph end, or with
// the document's terminating NUL when it is the last paragraph), one interned paragraph
// format and the sorted, non-overlapping character-format runs. Gaps between runs are
// allowed; their characters have no format of their own.
//
// Paragraphs are made in the heap of their document's format pool, and every format they
// hold is interned in that pool: two runs have equal formats exactly when they hold the
// same object. Operations that take a format intern it themselves.
//
// Counts of -1 mean "up to the NUL"; any other negative count is treated as 0.
// Operations that need memory answer false without it and leave the text as it was.
class QvxParagraph : public VHeapObject
{
public:
    // A new empty paragraph in the pool's heap, numbered from the pool's counter.
    static QvxParagraph* Create(QvxFormatPool* pool);
    // A paragraph with exactly the source's text, runs and start and a new id, every
    // format interned again in `pool` (paragraphs moving between documents).
    static QvxParagraph* CopyFrom(const QvxParagraph& source, QvxFormatPool* pool);
    ~QvxParagraph() override;

    const char16_t* Text() const { return m_text; }
    // Units stored, the paragraph end or the terminator included.
    uint32_t Length() const { return m_length; }
    uint32_t LengthWithoutTerminator() const { return (m_length > 0 && m_text[m_length - 1] == 0) ? m_length - 1 : m_length; }
    bool HasTerminator() const { return m_length > 0 && m_text[m_length - 1] == 0; }
    bool EndsWithParagraphEnd() const;
    uint32_t Start() const { return m_start; }
    void SetStart(uint32_t start) { m_start = start; }
    uint32_t Id() const { return m_id; }
    uint16_t ModificationCount() const { return m_modifications; }
    QvxParaFormat* GetParaFormat() const { return m_paraFormat; }
    uint32_t RunCount() const { return m_runs.Size(); }
    const QvxFormatRun& RunAt(uint32_t index) const { return m_runs[index]; }

    // --- Text ----------------------------------------------------------------------
    // Opens a gap of `count` units at `position` (at most the length) and returns it for
    // the caller to fill; runs are not touched. Null without memory.
    char16_t* MakeRoom(QvxFormatPool* pool, uint32_t position, uint32_t count);
    // Replaces the text; runs are not touched.
    bool SetText(QvxFormatPool* pool, const char16_t* text, ptrdiff_t count);
    // As SetText, but a text holding a NUL is copied up to its last NUL.
    bool SetTextUpToLastNul(QvxFormatPool* pool, const char16_t* text, ptrdiff_t count);
    // Inserts units at `position` (clamped to the length); the covering run grows, and a
    // given format covers exactly the new units.
    bool InsertText(QvxFormatPool* pool, const char16_t* text, uint32_t position, ptrdiff_t count,
                    const QvxCharFormat* format);
    // Removes [start, end), both clamped to the length.
    void RemoveText(uint32_t start, uint32_t end);
    // Gives the paragraph its terminating NUL unless it has one; the run that ended at its
    // place covers it, or, when the paragraph has no run at all, a one-unit run of
    // `format` (when given).
    bool EnsureTerminator(QvxFormatPool* pool, const QvxCharFormat* format);
    void RemoveTerminator();
    // A terminator without a run of its own takes the run of the character before it.
    void NormalizeTerminatorRun();
    // Replaces the last unit with `end` when it is a paragraph end.
    void SetParagraphEndCharacter(char16_t end);
    void Clear();

    // --- Formats -------------------------------------------------------------------
    // Merged into the format it has (or taken as it is) and interned.
    bool SetParaFormat(QvxFormatPool* pool, const QvxParaFormat& format);
    // Holds an interned format exactly as given.
    void SetParaFormatShared(QvxParaFormat* format);
    // Every character of [start, end) (end -1: to the end) gets its format merged with
    // `format`; characters without format get `format` itself.
    bool SetCharFormat(QvxFormatPool* pool, const QvxCharFormat& format, uint32_t start, ptrdiff_t end);
    // Inserts `count` units of `source` from `sourceStart` at `position`, with their
    // formats interned in `pool`.
    bool CopyRangeFrom(QvxFormatPool* pool, const QvxParagraph& source, uint32_t sourceStart, uint32_t position,
                       uint32_t count);
    // The format at the offset; null in a gap or beyond the text.
    QvxCharFormat* GetCharFormatAt(uint32_t offset) const;
    // The common part of the formats over [start, end) (end -1: to the end; an end before
    // the start counts as the start), with a reference for the caller; null when no
    // character there has a format.
    QvxCharFormat* GetCommonCharFormat(uint32_t start, ptrdiff_t end) const;

    // --- Runs ----------------------------------------------------------------------
    // The run that covers the offset, or a neighbour of where it would be (callers clamp
    // the index and test coverage).
    uint32_t FindRun(uint32_t offset) const;
    // Adjusts the runs to `count` units inserted at `offset`.
    void ShiftRuns(uint32_t offset, uint32_t count);
    // Takes [offset, offset + count) out of the coverage and closes the gap.
    void RemoveRunRange(uint32_t offset, uint32_t count);
    // Makes [start, start + length) one run of `format` (already interned; null leaves the
    // range without format). False without memory.
    bool SetRun(uint32_t start, uint32_t length, QvxCharFormat* format);

private:
    explicit QvxParagraph(uint32_t id) : m_id(id) {}
    bool Reserve(QvxFormatPool* pool, uint64_t units);
    void Touch() { ++m_modifications; }
    // Merges the runs at index and index + 1 when they touch and hold the same format.
    bool MergeWithNext(uint32_t index);

    using RunArray = VArray<QvxFormatRun, QvxFormatRunTraits, VOwnerStorage<>>;

    char16_t* m_text = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    QvxParaFormat* m_paraFormat = nullptr;
    RunArray m_runs;
    uint32_t m_start = 0;
    uint32_t m_id;
    uint16_t m_modifications = 0;
};

// Walks a paragraph as consecutive segments: each run is one segment, each gap before,
// between or after the runs one segment without format. Starts with the segment that
// contains the start offset.
class QvxRunSegmentIterator
{
public:
    QvxRunSegmentIterator(const QvxParagraph& paragraph, uint32_t startOffset);

    bool IsEnd() const { return m_start >= m_paragraph.Length(); }
    const char16_t* Text() const { return m_paragraph.Text() + m_start; }
    uint32_t Start() const { return m_start; }
    uint32_t Length() const { return m_length; }
    uint32_t End() const { return m_start + m_length; }
    QvxCharFormat* Format() const { return m_format; }
    void Next();
    // Skips segments until one ends beyond the offset.
    void AdvanceTo(uint32_t offset);

private:
    void Load();

    const QvxParagraph& m_paragraph;
    uint32_t m_run = 0;  // the first run at or after the segment
    uint32_t m_start = 0;
    uint32_t m_length = 0;
    QvxCharFormat* m_format = nullptr;
};
