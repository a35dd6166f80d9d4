#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/text/VString.h"

class QvxStaticTextInstance;
class QvxTypeface;

// What VisitTextRunInfo reports of one glyph.
struct QvxSnapshotRunInfo
{
    VMatrix2D matrix;          // the glyph's origin and the instance's rotation, twips
    float corners[4] = {};     // xmin, ymin, xmax, ymax of the glyph's box under the matrix
    QvxTypeface* font = nullptr;
    uint32_t indexInRun = 0;   // among the reported glyphs of its line
    float height = 0.0f;       // the glyph's size in pixels
    uint32_t color = 0;        // 0xAARRGGBB
    bool selected = false;
};

class QvxSnapshotRunInfoVisitor
{
public:
    virtual void Visit(const QvxSnapshotRunInfo& info) = 0;

protected:
    ~QvxSnapshotRunInfoVisitor() = default;
};

// The text of the static texts of one movie clip, in display order, with the means to
// search it, select in it and find its glyphs. Positions count the characters that the
// glyphs map to; the line breaks put between lines are in the text but never counted.
// Selections live in the highlighters of the instances, so that they are drawn with them.
// Holds a reference on every instance it lists. One thread; no locks.
class QvxSnapshotText
{
public:
    static constexpr uint32_t kDefaultSelectColor = 0xFFFFFF00u;

    QvxSnapshotText() = default;
    ~QvxSnapshotText();
    QvxSnapshotText(const QvxSnapshotText&) = delete;
    QvxSnapshotText& operator=(const QvxSnapshotText&) = delete;

    // Appends the characters of the instance's lines (a line break before each line that
    // starts where its first line starts) and a run; false when memory ran out (the text
    // then stays as it was).
    bool AddStaticText(QvxStaticTextInstance* instance);

    uint32_t GetCharCount() const { return m_count; }
    uint32_t RunCount() const { return m_runs.Size(); }
    QvxStaticTextInstance* RunInstance(uint32_t index) const { return m_runs[index].instance; }
    // The whole text, line breaks included.
    const VString& GetText() const { return m_text; }

    // The characters [start, end); with `lineBreaks` also the breaks that lie after
    // character start - 1 and before the last character given. Empty when start >= end.
    VString GetSubString(int32_t start, int32_t end, bool lineBreaks) const;
    // The index of the first match of the UTF-8 `search` at or after `start` (matches go
    // across line breaks); without `caseSensitive` ASCII letters also match their other
    // case. -1 when there is none or either text is empty.
    int32_t FindText(int32_t start, const char* search, bool caseSensitive) const;

    bool IsSelected(int32_t start, int32_t end) const;
    void SetSelected(int32_t start, int32_t end, bool select);
    VString GetSelectedText(bool lineBreaks) const;
    uint32_t GetSelectColor() const { return m_selectColor; }
    // Also recolours every selection made so far.
    void SetSelectColor(uint32_t color);

    // The character at or nearest to (x, y) in the clip's coordinates, taking only texts
    // whose bounds lie within `maxDistance` twips of it; -1 when none.
    int32_t HitTestNearPos(float x, float y, float maxDistance) const;
    // Calls the visitor once per glyph numbered in [start, end), glyphs counted over every
    // entry of every run from 0.
    void VisitTextRunInfo(QvxSnapshotRunInfoVisitor* visitor, int32_t start, int32_t end) const;

private:
    struct Run
    {
        QvxStaticTextInstance* instance;
        int32_t length;
    };
    // A line break among the characters.
    static constexpr uint32_t kBreak = 0xFFFFFFFFu;

    VArray<Run> m_runs;
    // The characters with their breaks, as code points; the UTF-8 text is built from them.
    VArray<uint32_t> m_chars;
    VStringInOwnerHeap m_text;
    uint32_t m_count = 0;
    uint32_t m_selectColor = kDefaultSelectColor;
};
