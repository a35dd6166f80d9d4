#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VRectF.h"

class QvxCompositionSpan;
class QvxDrawingCanvas;
class QvxFormattedLines;
class QvxHighlightList;

// One highlight: a range of character positions with an id and optional colours and
// underline style. Length 0 makes it inactive. Offset -1 marks document text; 0 or more
// anchors the range at the IME composition (composition start + offset). The adjusted
// fields are the range as shown, with the composition taken into account.
struct QvxHighlightRange
{
    enum : uint8_t
    {
        kStyleMask = 0x07,     // 0 none, 1 single, 2 thick, 3 dotted, 4, 5 dithered
        kBackground = 0x08,
        kTextColor = 0x10,
        kUnderlineColor = 0x20,
    };

    int32_t start = -1;
    int32_t length = 0;
    int32_t offset = -1;
    int32_t adjustedStart = 0;
    int32_t adjustedLength = 0;
    uint32_t id = 0;
    uint32_t backgroundColor = 0;  // 0xAARRGGBB
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;

    uint32_t UnderlineStyle() const { return flags & kStyleMask; }
    int64_t AdjustedEnd() const { return int64_t(adjustedStart) + adjustedLength; }
};

// The merged highlight at one position at a time, moved forward while glyphs are walked.
struct QvxHighlightCursor
{
    QvxHighlightList* list = nullptr;
    int32_t position = 0;
    int32_t endPosition = 0;
    int32_t mergedStart = -1;   // adjusted range of the last range merged in
    int32_t mergedLength = 0;
    int32_t mergedId = -1;
    int32_t spanStart = 0;      // the position, and the distance to the next boundary
    uint8_t active = 0;
    int32_t spanLength = 0;
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;

    bool IsAtEnd() const { return position >= endPosition; }
    void Advance(int32_t n);
    // Merges the ranges that cover the position, in id order.
    void Compute();
};

// The merged highlights span by span: each span is a stretch of positions over which the
// same ranges apply.
struct QvxHighlightSpanWalker
{
    QvxHighlightList* list = nullptr;
    int32_t nextPosition = 0;
    uint32_t reserved = 0;
    int32_t rangeStart = 0;
    int32_t rangeLength = 0;
    int32_t rangeOffset = -1;
    int32_t spanStart = 0;
    int32_t spanLength = 0;
    uint32_t rangeId = 0;
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;
    uint8_t mask = 0;

    bool IsAtEnd() const;
    void Advance();
    QvxHighlightRange GetSpan() const;
    // Computes the first span at or after `position`.
    void ComputeFrom(int32_t position);
};

// The highlights of one text, sorted by id; where ranges overlap the later ids win each
// attribute they have. Owns the canvas into which backgrounds are drawn. Every change of
// the ranges clears the clean flag (set by the owner after drawing) and the cached
// answer of HasUnderlines. One thread; no locks.
class QvxHighlightList
{
public:
    static constexpr uint32_t kSelectionId = 0x7FFFFFFF;
    static constexpr uint32_t kBlockCaretId = 0x7FFFFFFE;

    QvxHighlightList();
    ~QvxHighlightList();
    QvxHighlightList(const QvxHighlightList&) = delete;
    QvxHighlightList& operator=(const QvxHighlightList&) = delete;

    uint32_t Count() const { return m_ranges.Size(); }
    uint32_t Capacity() const { return m_ranges.Capacity(); }
    QvxHighlightRange& At(uint32_t index) { return m_ranges[index]; }
    const QvxHighlightRange& At(uint32_t index) const { return m_ranges[index]; }

    QvxHighlightRange* FindById(uint32_t id);
    // Gives the template a new id and inserts it; null when memory fails.
    QvxHighlightRange* Add(const QvxHighlightRange& templ);
    // Null when the id exists (nothing changes) or memory fails.
    QvxHighlightRange* AddWithId(const QvxHighlightRange& range);
    // Widens the ranges that the new one overlaps or directly follows and answers null;
    // when none was widened, adds it (also when it lies inside a range) and answers it.
    QvxHighlightRange* AddOrExtend(const QvxHighlightRange& range);
    bool RemoveById(uint32_t id);
    void RemoveAt(uint32_t index);
    // Cuts [start, start + length) out of every range.
    void RemoveSpan(int32_t start, int32_t length);
    // New slots are fresh ranges (start -1, offset -1, the rest 0).
    bool Resize(uint32_t count);
    bool InsertAt(uint32_t index, const QvxHighlightRange& range);

    // Takes the composition's place (none without one) and recomputes every range's
    // adjusted start and length.
    void AdjustForComposition(const QvxCompositionSpan* composition);
    int32_t CompositionPosition() const { return m_compositionPosition; }
    int32_t CompositionLength() const { return m_compositionLength; }

    bool HasUnderlines();
    void SetBackgroundColorAll(uint32_t color);
    // True when some range contains a, or starts in [a, b) (unadjusted; inactive
    // ranges count for the second test).
    bool Intersects(int32_t a, int32_t b) const;

    QvxHighlightCursor MakeCursor(int32_t start, int32_t end);
    QvxHighlightSpanWalker MakeSpanWalker(int32_t start, uint8_t mask);

    // Refills the background canvas with one rectangle per span and visible line, joined
    // across lines and clipped to the view.
    void DrawBackgrounds(QvxFormattedLines* lines, const VRectF& view, int32_t firstVisiblePos, float hScroll,
                         float vOffset);

    bool IsClean() const { return m_clean != 0; }
    void SetClean(bool clean) { m_clean = clean ? 1 : 0; }
    // For owners that changed a range in place.
    void MarkChanged();
    QvxDrawingCanvas* BackgroundCanvas() const { return m_canvas; }
    float DrawnHScroll() const { return m_drawnHScroll; }
    float DrawnVOffset() const { return m_drawnVOffset; }
    uint16_t DrawnLayoutStamp() const { return m_drawnLayoutStamp; }
    void SetDrawnState(float hScroll, float vOffset, uint16_t stamp)
    {
        m_drawnHScroll = hScroll;
        m_drawnVOffset = vOffset;
        m_drawnLayoutStamp = stamp;
    }

private:
    // Index of the first range whose id is not below `id`.
    uint32_t LowerBound(uint32_t id) const;
    void AdjustRange(QvxHighlightRange* range) const;

    VArray<QvxHighlightRange> m_ranges;
    uint32_t m_lastId = 0;
    int32_t m_compositionPosition = 0;
    int32_t m_compositionLength = 0;
    uint8_t m_clean = 0;
    uint8_t m_underlineCache = 0;
    QvxDrawingCanvas* m_canvas = nullptr;
    float m_drawnHScroll = 0.0f;
    float m_drawnVOffset = 0.0f;
    uint16_t m_drawnLayoutStamp = 0;
};
