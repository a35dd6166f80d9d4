#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"

class QvxStyleTable;
class QvxTextDocument;
class VASScriptObject;
class VASScriptable;

// One link of an HTML text field: a stretch of characters that share one URL, with a
// copy of that stretch as it looks without hover or press styles (one reference), and
// how many mice press or hover it. Styles change only when a count leaves or reaches 0,
// so two mice on one link style it once.
struct QvxTextLinkRun
{
    uint32_t start = 0;
    uint32_t length = 0;
    QvxTextDocument* saved = nullptr;
    uint32_t pressCount = 0;
    uint32_t hoverCount = 0;
};

// The style sheet of a text field and the links of its text. Made when a style sheet
// is first given and kept until the field goes; dropping the sheet only clears the
// reference. The link runs are rebuilt by Collect, which also forgets what each mouse
// was doing. Styles come from the sheet's "a", "a:link", "a:hover" and "a:active".
//
// The text engine sits below the script classes: the StyleSheet class installs the
// reader that finds an object's style table.
class QvxTextLinkState : public VHeapObject
{
public:
    // Events of one mouse on the links.
    enum LinkEvent : uint32_t
    {
        kPress = 0,
        kRelease = 1,
        kHover = 2,
        kRollOut = 3,
    };
    static constexpr uint32_t kMice = 4;

    using StyleTableReader = QvxStyleTable* (*)(VASScriptable* object);
    // Null restores the reader that finds no table.
    static void SetStyleTableReader(StyleTableReader reader);
    // The style table of a StyleSheet object; null for anything else.
    static QvxStyleTable* ReadStyleTable(VASScriptObject* object);

    QvxTextLinkState() = default;
    ~QvxTextLinkState() override;
    QvxTextLinkState(const QvxTextLinkState&) = delete;
    QvxTextLinkState& operator=(const QvxTextLinkState&) = delete;

    // Keeps one reference on the sheet (null drops it).
    void SetStyleSheet(VASScriptObject* sheet);
    VASScriptObject* GetStyleSheet() const { return m_sheet; }
    QvxStyleTable* GetStyleTable() const { return ReadStyleTable(m_sheet); }

    // Finds the links of the document: neighbouring format runs with the same URL make
    // one link. Per-mouse states and counts start over. False without memory (the
    // links found so far stay).
    bool Collect(const QvxTextDocument& document);
    // Styles every link "a" merged with "a:link" and keeps the styled text as its saved
    // copy.
    void ApplyLinkStyles(QvxTextDocument& document);
    // One mouse event on the links; `range` is the link stretch {start, end} under the
    // mouse (null: none). True when the document's text was restyled.
    bool OnLinkEvent(QvxTextDocument& document, uint32_t type, uint32_t mouse, const int32_t* range);
    // Releases, then rolls out, what the mouse holds; true when restyled.
    bool LeaveAll(QvxTextDocument& document, uint32_t mouse);

    uint32_t RunCount() const { return m_runs.Size(); }
    const QvxTextLinkRun& RunAt(uint32_t index) const { return m_runs[index]; }
    // The mouse's current link as a 1-based run index (0: none).
    uint32_t GetCurrentLink(uint32_t mouse) const { return mouse < kMice ? m_mice[mouse].current : 0; }
    bool IsHovering(uint32_t mouse) const { return mouse < kMice && m_mice[mouse].hovering; }
    bool IsPressed(uint32_t mouse) const { return mouse < kMice && m_mice[mouse].pressed; }

private:
    struct MouseEntry
    {
        uint32_t current = 0;
        uint8_t hovering = 0;
        uint8_t pressed = 0;
    };
    // The run overlapping [start, end), 1-based; 0 when none.
    uint32_t FindRun(int32_t start, int32_t end) const;
    // Puts the run's saved copy back and, when a style of that name exists, applies
    // "a" + "a:link" + it. Null style: plain.
    void Restyle(QvxTextDocument& document, QvxTextLinkRun& run, const char* style);
    void ClearRuns();

    VASScriptObject* m_sheet = nullptr;  // counted
    VArray<QvxTextLinkRun> m_runs;       // each saved copy counted
    MouseEntry m_mice[kMice];
};
