/*
 * Finds the links of a text document and changes their look as mice press and hover over them.
 * Collect records each link's range with a saved copy of its text, and ApplyLinkStyles then lays
 * the sheet's basic link styles on the document and renews those copies. OnLinkEvent tracks which
 * link each mouse holds and counts presses and hovers per link, and Restyle rebuilds the text from
 * the saved copy whenever the look changes. Ranges are plain text positions, so they hold only
 * while the text stays as collected.
 */
#include "text/QvxTextLinkState.h"

#include "script/vm/objects/VASScriptObject.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/html/QvxStyleTable.h"

namespace
{
QvxStyleTable* NoStyleTable(VASScriptable* object)
{
    (void)object;
    return nullptr;
}

// Shared by all link states and never null, since a null reader is replaced by NoStyleTable;
// ReadStyleTable can therefore call it unchecked.
QvxTextLinkState::StyleTableReader g_styleTableReader = NoStyleTable;

// The format of a link in a state: what "a", "a:link" and the state's style state, in
// that order, over a format that states nothing, so that what the sheet leaves out
// keeps the link's own look. Null without memory.
QvxCharFormat* BuildLinkFormat(VMemoryHeap* heap, const QvxStyleTable& styles, const char* state)
{
    if (!heap)
        heap = VMemory::GlobalHeap;
    QvxCharFormat* format = new (heap) QvxCharFormat(heap);
    const char* names[3] = {"a", "a:link", state};
    for (const char* name : names)
    {
        // A null state leaves just the two basic styles; once a merge has failed, the remaining
        // names are skipped and null is returned.
        if (!format || !name)
            continue;
        const QvxCssStyle* style = styles.GetStyle(QvxStyleTable::kTagStyle, name);
        if (!style)
            continue;
        // Merge gives a separate format, so the previous one is released and the caller ends up
        // owning one reference.
        QvxCharFormat* merged = format->Merge(style->charFormat);
        format->Release();
        format = merged;
    }
    return format;
}
} // namespace

void QvxTextLinkState::SetStyleTableReader(StyleTableReader reader)
{
    g_styleTableReader = reader ? reader : NoStyleTable;
}

QvxStyleTable* QvxTextLinkState::ReadStyleTable(VASScriptObject* object)
{
    return object ? g_styleTableReader(object) : nullptr;
}

QvxTextLinkState::~QvxTextLinkState()
{
    ClearRuns();
    SetStyleSheet(nullptr);
}

void QvxTextLinkState::SetStyleSheet(VASScriptObject* sheet)
{
    if (sheet == m_sheet)
        return;
    // The new sheet is counted and stored before the old one is released, so m_sheet never names a
    // sheet whose reference is already gone.
    if (sheet)
        sheet->AddRef();
    VASScriptObject* old = m_sheet;
    m_sheet = sheet;
    if (old)
        old->ReleaseChecked();
}

void QvxTextLinkState::ClearRuns()
{
    for (QvxTextLinkRun& run : m_runs)
        if (run.saved)
            run.saved->Release();
    m_runs.Clear();
    // Mouse entries hold positions in m_runs, so they must be reset together with it.
    for (MouseEntry& mouse : m_mice)
        mouse = MouseEntry();
}

// Joins neighbouring format runs with the same URL into one link, even across paragraphs. Runs at
// 5 (length 3) and 8 (length 4) with one URL become a link at 5 of length 7. Returns false if some
// link could not be saved; that link is dropped and the others are kept.
bool QvxTextLinkState::Collect(const QvxTextDocument& document)
{
    ClearRuns();
    bool ok = true;
    bool open = false;
    QvxTextLinkRun link;
    const VString* url = nullptr;
    auto finish = [&] {
        if (!open)
            return;
        open = false;
        link.saved = document.CreateSubDocument(link.start, ptrdiff_t(link.start) + link.length);
        if (!link.saved || !m_runs.PushBack(link))
        {
            if (link.saved)
                link.saved->Release();
            ok = false;
        }
    };
    // The last paragraph's terminator takes formats but is no text.
    const uint64_t textLength = document.GetLength();
    for (uint32_t p = 0; p < document.ParagraphCount(); ++p)
    {
        const QvxParagraph* paragraph = document.ParagraphAt(p);
        for (uint32_t r = 0; r < paragraph->RunCount(); ++r)
        {
            QvxFormatRun run = paragraph->RunAt(r);
            const uint64_t start = uint64_t(paragraph->Start()) + run.start;
            if (start >= textLength)
                break;
            // Cuts off the final terminator: with a text length of 10, a run at 8 of length 3
            // counts as 2.
            if (start + run.length > textLength)
                run.length = uint32_t(textLength - start);
            if (run.length == 0)
                continue;
            // Text without a URL ends the open link, as does a run whose end would not fit the
            // 32-bit positions.
            if (!run.format || !run.format->HasUrl() || start + run.length > UINT32_MAX)
            {
                finish();
                continue;
            }
            if (open && uint64_t(link.start) + link.length == start && *url == run.format->GetUrl())
            {
                link.length += run.length;
                continue;
            }
            finish();
            open = true;
            link = QvxTextLinkRun();
            link.start = uint32_t(start);
            link.length = run.length;
            url = &run.format->GetUrl();
        }
    }
    // A link that reaches the end of the text has no later run to close it.
    finish();
    return ok;
}

void QvxTextLinkState::ApplyLinkStyles(QvxTextDocument& document)
{
    const QvxStyleTable* styles = GetStyleTable();
    QvxFormatPool* pool = document.GetFormatPool();
    if (!styles || !pool)
        return;
    const uint32_t length = document.GetLength();
    for (QvxTextLinkRun& run : m_runs)
    {
        if (uint64_t(run.start) + run.length > length)
            continue;
        QvxCharFormat* format = BuildLinkFormat(pool->Heap(), *styles, nullptr);
        if (!format)
            continue;
        document.SetCharFormat(*format, run.start, ptrdiff_t(run.start) + run.length);
        format->Release();
        // The saved copy must include the basic link style, because Restyle goes back to it. If no
        // new copy can be made, the earlier one stays.
        if (QvxTextDocument* copy = document.CreateSubDocument(run.start, ptrdiff_t(run.start) + run.length))
        {
            if (run.saved)
                run.saved->Release();
            run.saved = copy;
        }
    }
}

// Returns a one-based position, with 0 for no link. Ends are exclusive: a link at 5 of length 7
// overlaps 11 to 12 but not 12 to 13.
uint32_t QvxTextLinkState::FindRun(int32_t start, int32_t end) const
{
    for (uint32_t i = 0; i < m_runs.Size(); ++i)
    {
        const QvxTextLinkRun& run = m_runs[i];
        if (int64_t(run.start) < int64_t(end) && int64_t(start) < int64_t(run.start) + run.length)
            return i + 1;
    }
    return 0;
}

void QvxTextLinkState::Restyle(QvxTextDocument& document, QvxTextLinkRun& run, const char* style)
{
    // A text changed behind the links' back is left alone until they are collected again.
    if (!run.saved || uint64_t(run.start) + run.length > document.GetLength())
        return;
    // Starting from the saved copy keeps hover and active styles from piling up. The copy is as
    // long as the removed text, so the other links' positions stay valid.
    document.RemoveText(run.start, ptrdiff_t(run.length));
    document.InsertDocument(*run.saved, run.start, -1);
    const QvxStyleTable* styles = GetStyleTable();
    QvxFormatPool* pool = document.GetFormatPool();
    // With no style for the state, the link keeps the restored basic look.
    if (!style || !styles || !pool || !styles->GetStyle(QvxStyleTable::kTagStyle, style))
        return;
    if (QvxCharFormat* format = BuildLinkFormat(pool->Heap(), *styles, style))
    {
        document.SetCharFormat(*format, run.start, ptrdiff_t(run.start) + run.length);
        format->Release();
    }
}

// Returns true when a link's count change led to a Restyle call. Only press and hover read the
// range, and only when the mouse holds no link; a null range finds none.
bool QvxTextLinkState::OnLinkEvent(QvxTextDocument& document, uint32_t type, uint32_t mouse, const int32_t* range)
{
    if (!m_sheet || mouse >= kMice)
        return false;
    MouseEntry& entry = m_mice[mouse];
    uint32_t index = entry.current;
    // Press and hover take the link under the mouse when it has none yet; release and
    // roll-out end theirs, and the mouse lets the link go once neither holds it.
    uint8_t MouseEntry::*flag = (type == kPress || type == kRelease) ? &MouseEntry::pressed : &MouseEntry::hovering;
    uint8_t MouseEntry::*other = flag == &MouseEntry::pressed ? &MouseEntry::hovering : &MouseEntry::pressed;
    switch (type)
    {
    case kPress:
    case kHover:
        if (index)
        {
            // A repeated press or hover by the same mouse must not be counted twice.
            if (entry.*flag)
                return false;
        }
        else
        {
            index = range ? FindRun(range[0], range[1]) : 0;
            if (!index)
                return false;
            entry.current = index;
        }
        entry.*flag = 1;
        break;
    case kRelease:
    case kRollOut:
        if (!index || !(entry.*flag))
            return false;
        entry.*flag = 0;
        // After press, hover and release, the hover still holds the link, so only the roll-out
        // frees the mouse for another one.
        if (!(entry.*other))
            entry.current = 0;
        break;
    default:
        return false;
    }
    if (index > m_runs.Size())
        return false;
    QvxTextLinkRun& run = m_runs[index - 1];
    switch (type)
    {
    case kPress:
        // Counts are per link across mice: with two mice pressing, only the first press and the
        // last release change the look.
        if (run.pressCount++ == 0)
        {
            Restyle(document, run, "a:active");
            return true;
        }
        return false;
    case kRelease:
        if (run.pressCount > 0 && --run.pressCount == 0)
        {
            Restyle(document, run, run.hoverCount > 0 ? "a:hover" : nullptr);
            return true;
        }
        return false;
    case kHover:
        // The active look outranks hover, so a hover during a press is counted but not shown until
        // the release.
        if (run.hoverCount++ == 0 && run.pressCount == 0)
        {
            Restyle(document, run, "a:hover");
            return true;
        }
        return false;
    default:
        if (run.hoverCount > 0 && --run.hoverCount == 0)
        {
            Restyle(document, run, run.pressCount > 0 ? "a:active" : nullptr);
            return true;
        }
        return false;
    }
}

// Both events run before the results are combined, so a successful release cannot skip the
// roll-out. They need no range because the mouse entry remembers its link.
bool QvxTextLinkState::LeaveAll(QvxTextDocument& document, uint32_t mouse)
{
    const bool released = OnLinkEvent(document, kRelease, mouse, nullptr);
    const bool left = OnLinkEvent(document, kRollOut, mouse, nullptr);
    return released || left;
}
