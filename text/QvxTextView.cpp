/*
 * Keeps a text document laid out as lines inside a rectangle and answers scrolling, hit-test,
 * measuring and editing requests from those lines. Changes to text or settings do little work at
 * once: they set bits in m_dirty, and queries that need lines call Update before reading them.
 * Format is the layout pass. It reuses the lines of unchanged paragraphs, formats the others, then
 * sizes the view, scales and aligns the text and clamps the scroll positions, in that order,
 * because each step reads the sizes left by the one before. The highlights, the editor and the
 * image substitutions hang off the same view and feed back into the next pass.
 */
#include "text/QvxTextView.h"

#include <cmath>
#include <cstring>

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "kernel/VStatRegistry.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VSaturate.h"
#include "loader/states/QvxLogState.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/QvxTextViewListener.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextWork.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxTextEditor.h"
#include "text/layout/QvxParagraphFormatter.h"

// Editors and subclasses of the view receive these values.
static_assert(QvxTextView::kChangeTextReplaced == 262 && QvxTextView::kChangeTextAppended == 6,
              "change kinds keep their values");

// The document gets a pointer back to this view, which is why ReleaseDocument detaches it before
// letting go. The resolver and the log may be null; when given, the view holds one reference on
// each until its destructor.
QvxTextView::QvxTextView(QvxFormatPool* pool, QvxFontResolver* resolver, QvxLogState* log)
    : m_resolver(resolver), m_log(log)
{
    m_document = new QvxViewDocument(pool, this);
    if (m_resolver)
        m_resolver->AddRef();
    if (m_log)
        m_log->AddRef();
}

// Goes down in the same order as Reset: editor, lines, document. The log and the resolver, handed
// to the formatter in every pass, are released last.
QvxTextView::~QvxTextView()
{
    ReleaseEditor();
    m_lines.DeleteLines(0, m_lines.LineCount());
    m_lines.ReleaseGlyphBatch();
    ReleaseDocument();
    if (m_log)
        m_log->Release();
    if (m_resolver)
        m_resolver->Release();
}

// The document is counted and may outlive the view, so it is detached first; otherwise a surviving
// document would still point at a dead view. A second call finds null and does nothing.
void QvxTextView::ReleaseDocument()
{
    if (m_document)
    {
        m_document->DetachView();
        m_document->Release();
    }
    m_document = nullptr;
}

void QvxTextView::ReleaseEditor()
{
    // The editor's last reference may be the one that holds this view up: it is let go
    // only after the view no longer points at it.
    QvxTextEditor* editor = m_editor;
    m_editor = nullptr;
    if (editor)
        editor->Release();
}

// A read-only editor counts as none. The answer changes the layout itself: an empty last paragraph
// counts toward the text height, its line can be scrolled to, and the horizontal scroll gains a
// margin only when this is true.
bool QvxTextView::HasEditableEditor() const
{
    return m_editor && !m_editor->IsReadOnly();
}

// Starts over with an empty document on the same format pool. Options, sizing modes, font scale,
// rectangle and image substitutions stay as they are, but the listener and the composition are
// dropped, so a caller that still wants them must set them again.
void QvxTextView::Reset()
{
    ReleaseEditor();
    // A pool the document made for itself dies with it: the new document must find it
    // still alive.
    QvxFormatPool* pool = m_document ? m_document->GetFormatPool() : nullptr;
    if (pool)
        pool->AddRef();
    ReleaseDocument();
    m_listener = nullptr;
    m_composition = nullptr;
    m_lines.DeleteLines(0, m_lines.LineCount());
    m_lines.ReleaseGlyphBatch();
    m_document = new QvxViewDocument(pool, this);
    // Balances the AddRef above, once the new document has been given the pool.
    if (pool)
        pool->Release();
    m_dirty |= kLayoutChanged;
}

// Chooses how much the next pass redoes. A kind with the kChangeAllParagraphs bit formats all
// paragraphs again; another kind sets kTextChanged, and then a left-aligned paragraph whose
// modification count has not moved keeps its lines. The editor hears of the change after the bit
// is set.
void QvxTextView::MarkChanged(uint32_t kind)
{
    m_dirty |= (kind & kChangeAllParagraphs) ? kLayoutChanged : kTextChanged;
    if (m_editor)
        m_editor->OnDocumentChanged(kind);
}

// The lines are not deleted here, just marked with text position -1, so line indexes stay put
// until the next pass. DropStaleLines deletes the marked lines when it meets them.
void QvxTextView::OnParagraphRemoved(QvxParagraph* paragraph)
{
    for (uint32_t i = 0; i < m_lines.LineCount(); ++i)
    {
        QvxLayoutLine* line = m_lines.PeekLine(i);
        if (line->GetParagraphId() == paragraph->Id())
            line->SetTextPos(-1);
    }
    // The text bit is enough: the paragraphs that remain can keep their lines and are merely moved
    // up.
    m_dirty |= kTextChanged;
}

// The change is marked after the document holds the new text, so the editor's OnDocumentChanged
// already sees it. Returns the count the document reports.
uint32_t QvxTextView::SetWideText(const char16_t* text, ptrdiff_t count)
{
    uint32_t n = m_document->SetWideText(text, count);
    MarkChanged(kChangeTextReplaced);
    return n;
}

uint32_t QvxTextView::SetText(const char* text, ptrdiff_t count)
{
    uint32_t n = m_document->SetText(text, count);
    MarkChanged(kChangeTextReplaced);
    return n;
}

// The kMultiline option is read at the time of the call; switching it later lays the text out
// again but does not parse the HTML again.
bool QvxTextView::SetHtml(const char* html, ptrdiff_t count, bool condenseWhiteSpace, VArray<QvxHtmlImageRef>* images,
                          const QvxStyleTable* styles, const QvxCharFormat* charFormat,
                          const QvxParaFormat* paraFormat)
{
    // The parser adds to what the document holds, as AppendHtml relies on, so replacing needs the
    // old text cleared first.
    m_document->Clear();
    bool ok = m_document->ParseHtmlUtf8(html, count, images, (m_options & kMultiline) != 0, condenseWhiteSpace, styles,
                                        charFormat, paraFormat);
    // Marked even when parsing failed, since the old text is gone by then.
    MarkChanged(kChangeTextReplaced);
    return ok;
}

// The same steps as SetHtml, for 16-bit text.
bool QvxTextView::SetWideHtml(const char16_t* html, ptrdiff_t count, bool condenseWhiteSpace,
                              VArray<QvxHtmlImageRef>* images, const QvxStyleTable* styles,
                              const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    m_document->Clear();
    bool ok = m_document->ParseHtml(html, count, images, (m_options & kMultiline) != 0, condenseWhiteSpace, styles,
                                    charFormat, paraFormat);
    MarkChanged(kChangeTextReplaced);
    return ok;
}

// Without the Clear of SetHtml the parsed text joins the existing text. No style table or base
// formats are passed, so a style sheet has no effect on HTML added this way.
bool QvxTextView::AppendHtml(const char* html, ptrdiff_t count, bool condenseWhiteSpace,
                             VArray<QvxHtmlImageRef>* images)
{
    bool ok = m_document->ParseHtmlUtf8(html, count, images, (m_options & kMultiline) != 0, condenseWhiteSpace,
                                        nullptr, nullptr, nullptr);
    MarkChanged(kChangeTextAppended);
    return ok;
}

// Makes the formats found at a position the document's defaults, which the insertions through
// InsertTextDefault then use. If no paragraph or no formats are found, the defaults stay as they
// were.
void QvxTextView::SetDefaultFormatsAt(uint32_t position)
{
    int32_t index = -1, offset = -1;
    if (!m_document->FindParagraphClamped(position, &index, &offset))
        return;
    // Inside a paragraph new text continues the character on its left: position 12 at offset 5
    // reads the formats at 11. At offset 0 the character on the left belongs to the paragraph
    // before, so the position itself is read.
    const uint32_t at = offset > 0 && position > 0 ? position - 1 : position;
    QvxCharFormat* charFormat = nullptr;
    QvxParaFormat* paraFormat = nullptr;
    if (!m_document->GetFormatsAt(at, &charFormat, &paraFormat))
        return;
    // Either format may come back null; that default then keeps its old value.
    if (charFormat)
        m_document->SetDefaultCharFormatShared(charFormat);
    if (paraFormat)
        m_document->SetDefaultParaFormatShared(paraFormat);
}

// Marked as appended rather than replaced, so the editor can tell the two apart.
uint32_t QvxTextView::AppendText(const char* text, ptrdiff_t count)
{
    uint32_t n = m_document->AppendTextDefault(text, count, true);
    MarkChanged(kChangeTextAppended);
    return n;
}

// Replaces [start, end) by removing first and inserting at start afterwards. The character limit
// that EditCommand applies through Room does not apply here.
uint32_t QvxTextView::ReplaceText(const char16_t* text, uint32_t start, uint32_t end, ptrdiff_t count)
{
    // A reversed range removes nothing; its unsigned difference would wrap to a huge count.
    if (end >= start)
        m_document->RemoveText(start, ptrdiff_t(end - start));
    return m_document->InsertTextDefault(text, start, count, true);
}

// The change is marked whatever the document answers; after a refusal this costs no more than a
// needless pass and a call to the editor.
bool QvxTextView::SetCharFormat(const QvxCharFormat& format, uint32_t start, ptrdiff_t end)
{
    bool ok = m_document->SetCharFormat(format, start, end);
    MarkChanged(kChangeParagraphs);
    return ok;
}

bool QvxTextView::SetParaFormat(const QvxParaFormat& format, uint32_t start, ptrdiff_t end)
{
    bool ok = m_document->SetParaFormat(format, start, end);
    MarkChanged(kChangeParagraphs);
    return ok;
}

// `bit` is a mask, not a bit number. Setting an option to the value it already has leaves the
// layout valid.
void QvxTextView::SetOption(uint8_t bit, bool on)
{
    uint8_t options = on ? uint8_t(m_options | bit) : uint8_t(m_options & ~bit);
    if (options != m_options)
    {
        m_options = options;
        m_dirty |= kLayoutChanged;
    }
}

// Three 2-bit fields share the byte: bits 0-1 hold the horizontal anchor, bits 2-3 the vertical
// alignment and bits 4-5 the text fit. For example 0x09 means anchor 1, alignment 2 and no text
// fit. Unlike SetOption, this asks for a new layout even when the value is the same.
void QvxTextView::SetSizingModes(uint8_t modes)
{
    // The top two bits mean nothing.
    m_sizingModes = uint8_t(modes & 0x3F);
    m_dirty |= kLayoutChanged;
}

// The scale is kept in twentieths, cut off rather than rounded: 1.5 becomes 30, and 1.04 becomes
// 20 with kFontScaled still set. The product must fit 16 bits. kFontScaled lives in m_dirty but is
// a lasting state, not pending work: a layout pass clears the other two bits and leaves this one.
void QvxTextView::SetFontScale(float scale)
{
    if (scale == 1.0f)
    {
        m_fontScale = 20;
        m_dirty = uint8_t(m_dirty & ~kFontScaled);
    }
    else
    {
        m_fontScale = uint16_t(std::trunc(scale * 20.0f));
        m_dirty |= kFontScaled;
    }
    m_dirty |= kLayoutChanged;
}

// Keeps the outer rectangle and the text rectangle, smaller by kInset on each side, in step.
// Storing also undoes a shift of the text top made by AlignShortText. It marks nothing; callers
// decide whether a layout is needed.
void QvxTextView::StoreViewRect(const VRectF& rect)
{
    m_viewRect = rect;
    VRectF text;
    text.left = rect.left + kInset;
    text.top = rect.top + kInset;
    text.right = rect.right - kInset;
    text.bottom = rect.bottom - kInset;
    m_lines.SetViewRect(text);
}

// Negative while the view is narrower than its two insets, so users of the value must allow for
// that, as ComputeMaxHScroll and FitTextToRect do.
float QvxTextView::TextRectWidth() const
{
    const VRectF& r = m_lines.GetViewRect();
    return r.right - r.left;
}

// After AlignShortText has lowered the top this is less than the view height without its insets,
// yet still no less than the text height.
float QvxTextView::TextRectHeight() const
{
    const VRectF& r = m_lines.GetViewRect();
    return r.bottom - r.top;
}

// Auto size changes the rectangle during layout, so pending work is done before it is returned.
const VRectF& QvxTextView::GetViewRect()
{
    Update();
    return m_viewRect;
}

// Walks the paragraphs until it finds one with alignment bits set. SetViewRect asks this after its
// cheaper tests, so a wrapped or anchored view skips the walk.
bool QvxTextView::AnyParagraphNotLeftAligned() const
{
    for (uint32_t i = 0; i < m_document->ParagraphCount(); ++i)
    {
        const QvxParaFormat* pf = m_document->ParagraphAt(i)->GetParaFormat();
        if (pf && (pf->Flags() & QvxParaFormat::kAlignmentMask))
            return true;
    }
    return false;
}

// Stores the rectangle and tries to avoid a layout pass. A plain move, or a size change that can
// alter neither the line breaks nor the placing of lines, keeps the lines and just brings the
// scroll state up to date. With `relayout` false nothing beyond the rectangles is touched and no
// pass is asked for.
void QvxTextView::SetViewRect(const VRectF& rect, bool relayout)
{
    if (rect.left == m_viewRect.left && rect.top == m_viewRect.top && rect.right == m_viewRect.right &&
        rect.bottom == m_viewRect.bottom)
        return;
    const float oldWidth = m_viewRect.right - m_viewRect.left;
    const float oldHeight = m_viewRect.bottom - m_viewRect.top;
    StoreViewRect(rect);
    if (!relayout)
        return;
    const float width = rect.right - rect.left;
    const float height = rect.bottom - rect.top;
    // kTextFits says the last pass found the text inside its rectangle, so that it is drawn
    // without a clip mask. Shrinking such a view needs a pass that tests this again; growing does
    // not.
    const bool fits = (m_lines.GetFlags() & QvxFormattedLines::kTextFits) != 0;
    const uint32_t vertical = (m_sizingModes >> 2) & 3;
    // An unwrapped, left-aligned text with anchor 0 does not depend on the width. From 100 to 150
    // its lines are kept; from 150 to 100 they are kept only if the text already overflowed.
    const bool keepWidth = width == oldWidth || (!(m_options & kWordWrap) && (m_sizingModes & 3) == 0 &&
                                                 !AnyParagraphNotLeftAligned() && (width > oldWidth || !fits));
    // The same idea for the height. Alignments above 1 place the text from the height, so a
    // changed height needs the full pass.
    const bool keepHeight = height == oldHeight || (vertical <= 1 && (height > oldHeight || !fits));
    // Text fit scales the lines to the rectangle, so it rules the shortcut out.
    if (((m_sizingModes >> 4) & 3) == 0 && keepWidth && keepHeight)
    {
        // The lines are the same but the scroll limit depends on the height: a new count makes
        // GetMaxScroll drop its cached value.
        ++m_layoutCount;
        // Setting a position to itself clamps it to the new limit and tells the listener if it
        // moved.
        SetHScroll(GetHScroll());
        SetScroll(GetScroll());
        m_lines.AddFlags(QvxFormattedLines::kRebuild);
        return;
    }
    m_dirty |= kLayoutChanged;
}

// Places right and centred lines again once the final width is known, because the formatter placed
// them before auto size changed it. With a text width of 200 and a line of 60, a right line goes
// to 140 and a centred one to 100 - 30 = 70. Other alignments are left alone.
void QvxTextView::Realign()
{
    const float w = TextRectWidth();
    for (uint32_t i = 0; i < m_lines.LineCount(); ++i)
    {
        QvxLayoutLine* line = m_lines.PeekLine(i);
        int32_t x;
        if (line->GetAlignment() == QvxLayoutLine::kRight)
            x = VSaturate_Int64ToInt32(int64_t(VSaturate_ToInt32(std::round(w))) - line->GetWidth());
        else if (line->GetAlignment() == QvxLayoutLine::kCenter)
            x = VSaturate_Int64ToInt32(int64_t(VSaturate_ToInt32(std::round(w * 0.5f))) - line->GetWidth() / 2);
        else
            continue;
        // A line wider than the rectangle starts at the left edge, so that its beginning can be
        // seen.
        if (x < 0)
            x = 0;
        if (x != line->GetX())
        {
            line->SetX(x);
            m_lines.AddFlags(QvxFormattedLines::kRebuild);
        }
    }
}

// Right, centre and justified lines are placed (or stretched) from the text width, so a
// finished line no longer holds the pen extent the formatter counts toward the text width.
// Such a paragraph is formatted again on every pass: keeping its lines would make the text
// width depend on which paragraph happened to change.
static bool PlacedFromTheWidth(const QvxParagraph& paragraph)
{
    // No format, or a format that does not set the alignment, counts as left.
    const QvxParaFormat* format = paragraph.GetParaFormat();
    return format && format->Has(QvxParaFormat::kHasAlignment) && format->GetAlignment() != QvxParaFormat::kLeft;
}

// What a layout pass gathers over the paragraphs.
struct QvxTextView::LayoutPass
{
    uint32_t cursor = 0; // the first line of the next paragraph
    // Top of the next line; it includes the leading of the lines above.
    int32_t y = 0;
    float maximumWidth = 0.0f;
    // In 64 bits, because a saturated `y` plus a line height can pass the 32-bit range.
    int64_t textHeight = 0;
    // Set when a kept line was placed from a width that auto size may still change.
    bool realign = false;
};

// One layout pass. It may keep lines from the pass before, ends with a valid text size, view
// rectangle and scroll state, and tells the listener last.
void QvxTextView::Format()
{
    const uint32_t fit = (m_sizingModes >> 4) & 3;
    // Text fit scales the lines in place. Lines kept from the last pass would be scaled a second
    // time, so all of them are made anew.
    if (fit)
        m_dirty |= kLayoutChanged;
    // Both old limits are taken before the layout overwrites the text size and the lines;
    // ClampScrollPositions compares them with the new ones.
    const uint32_t oldMaxScroll = m_haveMaxScroll ? m_cachedMaxScroll : ComputeMaxScroll();
    const uint32_t oldMaxHScroll = ComputeMaxHScroll();

    // The formatter's working memory is the view's: in the movie's heap, held to its
    // ceiling. A view whose heap has no room for it lays out with a formatter of its own.
    bool realign;
    if (QvxParagraphFormatter* formatter =
            new (VInOwnerHeap{this}) QvxParagraphFormatter(FormatterSettings(fit != 0), &m_lines))
    {
        realign = LayOutParagraphs(*formatter);
        delete formatter;
    }
    else
    {
        QvxParagraphFormatter local(FormatterSettings(fit != 0), &m_lines);
        realign = LayOutParagraphs(local);
    }
    // Auto size comes first, since fitting and aligning measure the rectangle it leaves.
    const bool verticalSized = SizeToText();
    const uint32_t vertical = FitTextToRect(fit);
    // A view sized to its text's height has no spare room to share out, and SizeToText has already
    // used the vertical bits as its anchor.
    if (!verticalSized)
        AlignShortText(vertical);
    // Done after sizing, because the right edge and the centre may have moved.
    if (realign)
        Realign();
    ClampScrollPositions(oldMaxScroll, oldMaxHScroll);

    // Without an editor, text inside its rectangle needs no clip mask.
    if (!HasEditableEditor() && float(m_textWidth) <= TextRectWidth() && float(m_textHeight) <= TextRectHeight() &&
        m_lines.GetHScroll() == 0)
        m_lines.AddFlags(QvxFormattedLines::kTextFits);
    else
        m_lines.ClearFlags(QvxFormattedLines::kTextFits);
    // The highlights shown after the composition move with it.
    if (m_highlighter.Count() != 0)
        m_highlighter.AdjustForComposition(m_composition);
}

// The settings carry pointers into the view, among them its drawing flags and its substitutions,
// so a formatter must not outlive the view.
QvxFormatterSettings QvxTextView::FormatterSettings(bool textFit)
{
    QvxFormatterSettings settings;
    settings.options = m_options;
    settings.textWidth = TextRectWidth();
    settings.fontScale = m_fontScale;
    settings.fontScaleActive = (m_dirty & kFontScaled) != 0;
    settings.textFit = textFit;
    // True just when neither direction sizes itself to the text.
    settings.autoSizeNone = !(m_options & (kAutoSize | kVerticalAutoSize));
    settings.fonts.resolver = m_resolver;
    settings.fonts.log = m_log;
    settings.fonts.listener = m_listener;
    settings.fonts.deviceFont = (m_options & kDeviceFonts) != 0;
    settings.fonts.viewFlags = &m_drawingFlags;
    settings.substitutions = m_substitutions.IsEmpty() ? nullptr : &m_substitutions;
    settings.composition = m_composition;
    return settings;
}

// Walks paragraphs and lines side by side, with the cursor at the first line of the current
// paragraph. Suppose three paragraphs of two lines each, and an edit makes the second need three:
// the first keeps its lines (cursor 2), the second is formatted (cursor 5), and the third's lines
// are moved down. Returns whether aligned lines must be placed again.
bool QvxTextView::LayOutParagraphs(QvxParagraphFormatter& formatter)
{
    const bool all = (m_dirty & kLayoutChanged) != 0;
    LayoutPass pass;
    for (uint32_t p = 0; p < m_document->ParagraphCount(); ++p)
    {
        const QvxParagraph* paragraph = m_document->ParagraphAt(p);
        DropStaleLines(*paragraph, all, pass.cursor);
        QvxLayoutLine* line = m_lines.PeekLine(pass.cursor);
        if (line && line->GetParagraphId() == paragraph->Id())
            MoveKeptLines(*paragraph, &pass);
        else
            FormatParagraphLines(formatter, *paragraph, &pass);
    }
    // What lies behind the last paragraph belongs to no paragraph of the document any more.
    if (pass.cursor < m_lines.LineCount())
        m_lines.DeleteLines(pass.cursor, m_lines.LineCount() - pass.cursor);
    m_lines.AddFlags(QvxFormattedLines::kRebuild);
    m_paragraphsFormatted = formatter.ParagraphsFormatted();

    m_textWidth = VSaturate_ToUInt32(pass.maximumWidth);
    // Clamped at both ends: negative heights become 0 and very tall texts stop at the largest
    // 32-bit value.
    m_textHeight = pass.textHeight <= 0 ? 0u : pass.textHeight >= UINT32_MAX ? UINT32_MAX : uint32_t(pass.textHeight);
    ++m_layoutCount;
    // The bits must be clear by the time ClampScrollPositions calls GetMaxScroll, which calls
    // Update. kFontScaled stays.
    m_dirty = uint8_t(m_dirty & ~(kTextChanged | kLayoutChanged));
    return pass.realign || formatter.NeedsRealign();
}

// Clears the way at the cursor for one paragraph. It deletes groups of lines from removed
// paragraphs until a live line turns up; if that line is this paragraph's and out of date, the
// paragraph's lines go too. A line of a later paragraph is left for its own turn, so a newly
// inserted paragraph does not cost its neighbour its lines.
void QvxTextView::DropStaleLines(const QvxParagraph& paragraph, bool all, uint32_t cursor)
{
    for (;;)
    {
        QvxLayoutLine* line = m_lines.PeekLine(cursor);
        if (!line)
            return;
        // Lines of a removed paragraph go wherever they are met.
        if (line->GetTextPos() == -1)
        {
            uint32_t id = line->GetParagraphId();
            uint32_t end = cursor;
            while (m_lines.PeekLine(end) && m_lines.PeekLine(end)->GetParagraphId() == id &&
                   m_lines.PeekLine(end)->GetTextPos() == -1)
                ++end;
            m_lines.DeleteLines(cursor, end - cursor);
            continue;
        }
        // Lines keep 16 bits of the modification count, so the paragraph's count is masked before
        // comparing: 65537 is compared as 1.
        if (line->GetParagraphId() == paragraph.Id() &&
            (all || line->GetModCount() != (paragraph.ModificationCount() & 0xFFFFu) || PlacedFromTheWidth(paragraph)))
        {
            uint32_t end = cursor;
            while (m_lines.PeekLine(end) && m_lines.PeekLine(end)->GetParagraphId() == paragraph.Id())
                ++end;
            // The whole group goes, because the formatter makes a paragraph's lines as a unit.
            m_lines.DeleteLines(cursor, end - cursor);
        }
        return;
    }
}

void QvxTextView::MoveKeptLines(const QvxParagraph& paragraph, LayoutPass* pass)
{
    // The paragraph is unchanged: its lines only move.
    const bool sizesWidth = (m_options & kAutoSize) != 0;
    // Line positions count the composition text as if it stood in the document, so the start is
    // converted once and the line lengths are added from there.
    int32_t pos = int32_t(Qvx_ComposedPosition(m_composition, paragraph.Start()));
    QvxLayoutLine* line;
    while ((line = m_lines.PeekLine(pass->cursor)) != nullptr && line->GetParagraphId() == paragraph.Id())
    {
        line->SetTextPos(pos);
        pos += line->GetLength();
        if (line->GetY() != pass->y)
        {
            line->SetY(pass->y);
            m_lines.AddFlags(QvxFormattedLines::kRebuild);
        }
        // Left lines extend from the text's left edge; aligned lines are placed from the
        // width, so only their width counts.
        float extent = line->GetAlignment() == QvxLayoutLine::kLeft ? float(line->GetX() + line->GetWidth())
                                                                    : float(line->GetWidth());
        if (extent > pass->maximumWidth)
            pass->maximumWidth = extent;
        // The width is still being gathered, so an aligned line can be placed correctly only after
        // auto size; Format then calls Realign.
        if (sizesWidth && line->GetAlignment() != QvxLayoutLine::kLeft)
            pass->realign = true;
        // Overwritten by each line rather than added up, so the last line that counts sets the
        // height. Empty paragraphs in the middle are covered by the text below them; empty ones at
        // the end add nothing.
        if (paragraph.LengthWithoutTerminator() > 0 || HasEditableEditor())
            pass->textHeight = int64_t(pass->y) + line->GetHeight();
        // Leading separates lines but is no part of the text height. A line at 0 with height 240
        // and leading 40 gives a text height of 240 and puts the next line at 280.
        pass->y = VSaturate_Int64ToInt32(int64_t(pass->y) + line->GetHeight() + line->GetLeading());
        ++pass->cursor;
    }
}

// Expects DropStaleLines to have removed the paragraph's old lines; the new ones go in at the
// cursor, in front of those of later paragraphs.
void QvxTextView::FormatParagraphLines(QvxParagraphFormatter& formatter, const QvxParagraph& paragraph,
                                       LayoutPass* pass)
{
    uint32_t made = formatter.FormatParagraph(paragraph, pass->cursor, pass->y);
    // Work is charged by paragraph length, and just for paragraphs that are formatted; moving kept
    // lines is not charged here.
    m_document->CountWork(uint64_t(paragraph.Length()) * QvxTextWork::kLaidOutCharacterUnits);
    if (made)
    {
        // As for kept lines: an empty last paragraph adds nothing to the text height
        // unless an editor can type into it.
        if (paragraph.LengthWithoutTerminator() > 0 || HasEditableEditor())
            pass->textHeight = int64_t(pass->y) + formatter.TextHeight();
        pass->cursor += made;
        pass->y = formatter.NextY();
    }
    if (formatter.MaximumWidth() > pass->maximumWidth)
        pass->maximumWidth = formatter.MaximumWidth();
}

// Returns whether the height was taken from the text, even if it came out the same.
bool QvxTextView::SizeToText()
{
    // Auto size: the view grows or shrinks around its text from its anchor.
    VRectF rect = m_viewRect;
    bool verticalSized = false;
    if (m_options & kAutoSize)
    {
        float width = float(m_textWidth) + 2.0f * kInset;
        float old = rect.right - rect.left;
        switch (m_sizingModes & 3)
        {
        case kAnchorRight:
            // The right edge holds still and the left one moves.
            rect.left = rect.right - width;
            break;
        case kAnchorCenter:
            // Keeps the middle in place: a view from 0 to 100 that needs 60 moves its left edge by
            // 20 and runs from 20 to 80.
            rect.left += (old - width) * 0.5f;
            rect.right = rect.left + width;
            break;
        default:
            rect.right = rect.left + width;
            break;
        }
    }
    if (m_options & kVerticalAutoSize)
    {
        verticalSized = true;
        float height = float(m_textHeight) + 2.0f * kInset;
        float old = rect.bottom - rect.top;
        switch ((m_sizingModes >> 2) & 3)
        {
        case kAlignBottom:
            // The bottom edge is the anchor here, so the view grows upwards.
            rect.top = rect.bottom - height;
            break;
        case kAlignCenter:
            rect.top += (old - height) * 0.5f;
            rect.bottom = rect.top + height;
            break;
        default:
            rect.bottom = rect.top + height;
            break;
        }
    }
    // Stored even when no direction is auto sized, because this resets the text top that
    // AlignShortText lowered in the last pass. Without it the shift would add up from pass to
    // pass.
    StoreViewRect(rect);
    return verticalSized;
}

// Scales the finished lines by one factor for both directions and returns the vertical alignment
// to use. A 400 by 150 text in a 200 by 100 rectangle has the factors 0.5 and 0.67; the smaller
// wins and the text becomes 200 by 75.
uint32_t QvxTextView::FitTextToRect(uint32_t fit)
{
    // Text fit: scale lines and entries; an empty rectangle or text has nothing to fit.
    const float W = TextRectWidth();
    const float H = TextRectHeight();
    uint32_t vertical = (m_sizingModes >> 2) & 3;
    // Written as !(W > 0) so that NaN also ends here.
    if (!fit || !(W > 0.0f) || !(H > 0.0f) || m_textWidth == 0 || m_textHeight == 0)
        return vertical;
    const float w = float(m_textWidth);
    const float h = float(m_textHeight);
    float s = 1.0f;
    if (fit == kFitShrink)
    {
        // Shrinking never enlarges: a direction that already fits gives 1.
        float sw = w > W ? W / w : 1.0f;
        float sh = h > H ? H / h : 1.0f;
        s = sw < sh ? sw : sh;
    }
    else if (fit == kFitFill && w >= 20.0f && h >= 20.0f)
    {
        // Filling may enlarge as well. The lower bound of 20 on both measures keeps tiny divisors
        // from giving enormous factors.
        float sw = W / w;
        float sh = H / h;
        s = sw < sh ? sw : sh;
    }
    if (s != 1.0f)
    {
        // The factor is raised until the lowest line reaches kMinFittedLineHeight, so the text may
        // stay larger than the rectangle and need scrolling.
        int32_t minHeight = m_lines.MinLineHeight();
        if (minHeight >= 1 && s * float(minHeight) < kMinFittedLineHeight)
            s = kMinFittedLineHeight / float(minHeight);
        m_textWidth = VSaturate_ToUInt32(std::trunc(s * w));
        m_textHeight = VSaturate_ToUInt32(std::trunc(s * h));
        m_lines.ScaleLines(s);
    }
    // Reached when text fit is on and there is something to fit: a single-line text with no
    // alignment of its own is then centred.
    if (!(m_options & kMultiline) && vertical == 0)
        vertical = kAlignCenter;
    return vertical;
}

// Lowers the top of the text rectangle instead of moving lines. With 100 of room and a text of 40,
// bottom alignment shifts by 60 and centring by 30. A text that fills or overflows the rectangle
// stays at the top.
void QvxTextView::AlignShortText(uint32_t vertical)
{
    const float H = TextRectHeight();
    if (vertical < 2 || !(float(m_textHeight) < H))
        return;
    VRectF text = m_lines.GetViewRect();
    float shift = vertical == kAlignBottom ? H - float(m_textHeight) : H * 0.5f - float(m_textHeight) * 0.5f;
    text.top += shift;
    m_lines.SetViewRect(text);
}

// Brings both scroll positions back inside the new limits. It writes them directly instead of
// going through SetScroll and SetHScroll, and calls the listener after each write.
void QvxTextView::ClampScrollPositions(uint32_t oldMaxScroll, uint32_t oldMaxHScroll)
{
    // Each clamp is told once.
    m_haveMaxScroll = false;
    const uint32_t maxH = ComputeMaxHScroll();
    const uint32_t maxV = GetMaxScroll();
    bool clamped = false;
    if (m_lines.GetHScroll() > maxH)
    {
        m_lines.SetHScroll(maxH);
        clamped = true;
        if (m_listener)
            m_listener->OnHScroll();
    }
    if (m_lines.GetFirstVisibleLine() > maxV)
    {
        m_lines.SetFirstVisibleLine(maxV);
        clamped = true;
        if (m_listener)
            m_listener->OnScroll();
    }
    if (m_listener)
    {
        // A clamp has already told the listener that scrolling changed, so a new limit is reported
        // by itself only when nothing was clamped, and only to listeners that ask for it.
        if (!clamped && (maxH != oldMaxHScroll || maxV != oldMaxScroll) &&
            (m_listener->Flags() & QvxTextViewListener::kWantsMaxScroll))
            m_listener->OnMaxScrollChanged();
        if (m_listener->Flags() & QvxTextViewListener::kWantsLayout)
            m_listener->OnLayout();
    }
}

// The text's own width, without the insets and after any text fit scaling.
float QvxTextView::GetTextWidth()
{
    Update();
    return float(m_textWidth);
}

float QvxTextView::GetTextHeight()
{
    Update();
    return float(m_textHeight);
}

uint32_t QvxTextView::GetLineCount()
{
    Update();
    return m_lines.LineCount();
}

// A line index counted from 0, not a distance.
uint32_t QvxTextView::GetScroll()
{
    Update();
    return m_lines.GetFirstVisibleLine();
}

uint32_t QvxTextView::GetHScroll()
{
    Update();
    return m_lines.GetHScroll();
}

// How far the text reaches past the rectangle: a text of 500 in a width of 300 scrolls by up to
// 200, plus the margin with an editor that can type. Wrapped text does not scroll sideways. It
// reads the sizes as they stand, without Update, so Format can call it in the middle of a pass.
uint32_t QvxTextView::ComputeMaxHScroll() const
{
    if (m_options & kWordWrap)
        return 0;
    // An editor may scroll past the end of the text to show the caret with room to type.
    // A rectangle narrower than its margins (a field not sized yet) counts as empty, not
    // as room below zero that an empty text would scroll into.
    const float width = TextRectWidth() > 0.0f ? TextRectWidth() : 0.0f;
    float extra = float(m_textWidth) - width + (HasEditableEditor() ? QvxTextEditor::kScrollMargin : 0.0f);
    return VSaturate_ToUInt32(extra);
}

uint32_t QvxTextView::GetMaxHScroll()
{
    Update();
    return ComputeMaxHScroll();
}

// Finds the first line of the last page by counting lines up from the bottom. Ten lines of height
// 20 in a rectangle of 60 give the limit 180 + 20 - 60 = 140; the lines at 180, 160 and 140 count,
// so the result is 10 - 3 = 7. The last line counts even if it is taller than the rectangle.
uint32_t QvxTextView::ComputeMaxScroll()
{
    const uint32_t count = m_lines.LineCount();
    if (count == 0)
        return 0;
    uint32_t i = count - 1;
    uint32_t counted = 0;
    // Without an editor the empty line after a final paragraph end is never scrolled to.
    if (!HasEditableEditor() && m_lines.PeekLine(i)->GetLength() == 0 && i > 0)
    {
        // The empty line counts as shown and the page is measured from the line above it.
        --i;
        counted = 1;
    }
    const QvxLayoutLine* last = m_lines.PeekLine(i);
    // In double: a rectangle as tall as a float holds is no integer.
    const double limit = double(last->GetY()) + last->GetHeight() - std::trunc(double(TextRectHeight()));
    ++counted;
    while (i > 0)
    {
        --i;
        if (double(m_lines.PeekLine(i)->GetY()) >= limit)
            ++counted;
        else
            break;
    }
    return count - counted;
}

uint32_t QvxTextView::GetMaxScroll()
{
    Update();
    // The cached value belongs to one layout count; both a layout pass and the shortcut in
    // SetViewRect advance that count.
    if (!m_haveMaxScroll || m_maxScrollLayout != m_layoutCount)
    {
        m_cachedMaxScroll = ComputeMaxScroll();
        m_maxScrollLayout = m_layoutCount;
        m_haveMaxScroll = true;
    }
    return m_cachedMaxScroll;
}

// Pending layout is done first, so the line is clamped against current limits. Returns true, and
// calls the listener, only when the position really moves; a listener that sets the same value
// again therefore ends the chain.
bool QvxTextView::SetScroll(uint32_t line)
{
    uint32_t max = GetMaxScroll();
    if (line > max)
        line = max;
    if (line == m_lines.GetFirstVisibleLine())
        return false;
    m_lines.SetFirstVisibleLine(line);
    if (m_listener)
        m_listener->OnScroll();
    return true;
}

// Works like SetScroll, but the value is a distance in the units of the text width.
bool QvxTextView::SetHScroll(uint32_t x)
{
    uint32_t max = GetMaxHScroll();
    if (x > max)
        x = max;
    if (x == m_lines.GetHScroll())
        return false;
    m_lines.SetHScroll(x);
    if (m_listener)
        m_listener->OnHScroll();
    return true;
}

void QvxTextView::ScrollLineToBottom(uint32_t line)
{
    Update();
    if (m_lines.LineCount() == 0)
        return;
    if (line >= m_lines.LineCount())
        line = m_lines.LineCount() - 1;
    const QvxLayoutLine* target = m_lines.PeekLine(line);
    // Positive leading is kept in view below the line; negative leading would cut into it and is
    // ignored.
    int32_t leading = target->GetLeading() > 0 ? target->GetLeading() : 0;
    const double limit =
        double(target->GetY()) + target->GetHeight() + leading - std::trunc(double(TextRectHeight()));
    uint32_t first = line;
    while (first > 0 && double(m_lines.PeekLine(first - 1)->GetY()) >= limit)
        --first;
    SetScroll(first);
}

// --- Queries ---------------------------------------------------------------------

QvxLayoutLine* QvxTextView::QueryLine(uint32_t index)
{
    // Layout may delete and remake lines, so it runs before the lookup, and the pointer returned
    // should not be kept across a later change. Callers must expect null for an index without a
    // line.
    Update();
    return m_lines.PeekLine(index);
}

// Asks the document rather than the lines, so no layout is needed; -1 when no paragraph holds the
// position.
int32_t QvxTextView::GetParagraphStart(uint32_t position)
{
    int32_t index = 0;
    int32_t offset = 0;
    if (!m_document->FindParagraph(position, &index, &offset))
        return -1;
    return int32_t(m_document->ParagraphAt(uint32_t(index))->Start());
}

// Finds the line entry under a point given from the view's corner. The outputs are written only on
// success, and the entry may equal the glyph count when x lies exactly on the line's right edge,
// so callers must check it before indexing.
bool QvxTextView::EntryAtPoint(float x, float y, bool scrolled, uint32_t* lineIndex, uint32_t* entry,
                               int32_t* position)
{
    Update();
    const VRectF& text = m_lines.GetViewRect();
    // From the view's corner to that of the text rectangle, which includes the insets and any
    // shift made for vertical alignment.
    x -= text.left - m_viewRect.left;
    y -= text.top - m_viewRect.top;
    y += float(m_lines.FirstVisibleOffset());
    if (scrolled)
        x += float(m_lines.GetHScroll());
    QvxLineCursor found = m_lines.FindLineByY(y);
    if (found.IsEmpty())
        return false;
    const QvxLayoutLine* line = m_lines.PeekLine(found.index);
    if (x < float(line->GetX()) || x > float(line->GetX() + line->GetWidth()))
        return false;
    const float within = x - float(line->GetX());
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    int64_t sum = 0;
    int32_t count = 0;
    uint32_t i = 0;
    for (; i < line->GetGlyphCount(); ++i)
    {
        int64_t next = sum + glyphs[i].GetAdvance();
        if (within >= float(sum) && within < float(next))
            break;
        // An entry may stand for more than one character, so positions add up character counts
        // while x adds up advances.
        count += int32_t(glyphs[i].GetCharCount());
        sum = next;
    }
    *lineIndex = found.index;
    *entry = i;
    *position = line->GetTextPos() + count;
    return true;
}

// Leaves the horizontal scroll out, unlike GetLinkAtPoint: x counts from the start of the
// unscrolled text.
int32_t QvxTextView::GetCharIndexAtPoint(float x, float y)
{
    uint32_t line = 0;
    uint32_t entry = 0;
    int32_t position = -1;
    return EntryAtPoint(x, y, false, &line, &entry, &position) ? position : -1;
}

// Tells whether a link lies under the point and, if `range` is given, writes its stretch as
// document positions {start, end}, with end exclusive. The range is left untouched when the
// position has no paragraph or format, though the answer is still true.
bool QvxTextView::GetLinkAtPoint(float x, float y, int32_t* range)
{
    uint32_t index = 0;
    uint32_t entry = 0;
    int32_t position = -1;
    if (!EntryAtPoint(x, y, true, &index, &entry, &position))
        return false;
    const QvxLayoutLine* line = m_lines.PeekLine(index);
    if (entry >= line->GetGlyphCount() || !(line->GetGlyphs()[entry].flags & QvxLayoutGlyph::kLink))
        return false;
    if (!range)
        return true;
    int32_t paragraphIndex = 0;
    int32_t offset = 0;
    if (position < 0 || !m_document->FindParagraph(uint32_t(position), &paragraphIndex, &offset))
        return true;
    const QvxParagraph* paragraph = m_document->ParagraphAt(uint32_t(paragraphIndex));
    const QvxCharFormat* under = paragraph->GetCharFormatAt(uint32_t(offset));
    if (!under)
        return true;
    const VString& url = under->GetUrl();
    auto sameUrl = [&](uint32_t at) {
        const QvxCharFormat* f = paragraph->GetCharFormatAt(at);
        return f && f->GetUrl().GetSize() == url.GetSize() &&
               std::memcmp(f->GetUrl().ToCStr(), url.ToCStr(), url.GetSize()) == 0;
    };
    // Grows the stretch both ways while the URL stays the same, within this paragraph. In a
    // paragraph starting at 100, a link over offsets 5 to 9 gives {105, 110}; a link that runs on
    // into the next paragraph is reported piece by piece.
    uint32_t start = uint32_t(offset);
    while (start > 0 && sameUrl(start - 1))
        --start;
    uint32_t end = uint32_t(offset) + 1;
    while (end < paragraph->LengthWithoutTerminator() && sameUrl(end))
        ++end;
    range[0] = int32_t(paragraph->Start() + start);
    range[1] = int32_t(paragraph->Start() + end);
    return true;
}

// The caret goes to the nearer side of the entry under x. For an entry from 10 to 20, x of 14 puts
// it before and 16 after. Returns -1 for a missing line.
int32_t QvxTextView::GetCaretIndexAtX(uint32_t index, float x)
{
    const QvxLayoutLine* line = QueryLine(index);
    if (!line)
        return -1;
    const float within = x - float(line->GetX()) + float(m_lines.GetHScroll());
    // A point left of the line passes no entry: the caret goes before the first.
    if (within < 0.0f)
        return line->GetTextPos();
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    int64_t sum = 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
    {
        const int32_t advance = glyphs[i].GetAdvance();
        if (within >= float(sum) && within < float(sum + advance))
        {
            if (within >= float(sum) + float(advance) * 0.5f)
                count += int32_t(glyphs[i].GetCharCount());
            break;
        }
        // Passing the paragraph end adds nothing, so a point to the right of the text puts the
        // caret before the terminator and not in the next paragraph.
        if (!(glyphs[i].flags & QvxLayoutGlyph::kParagraphEnd))
            count += int32_t(glyphs[i].GetCharCount());
        sum += advance;
    }
    return line->GetTextPos() + count;
}

// Unlike EntryAtPoint this gives a caret place for points outside the text too: above it the first
// line is used, and otherwise the last. The horizontal scroll is added in GetCaretIndexAtX.
int32_t QvxTextView::GetCaretIndexAtPoint(float x, float y)
{
    Update();
    const uint32_t count = m_lines.LineCount();
    if (count == 0)
        return 0;
    const VRectF& text = m_lines.GetViewRect();
    x -= text.left - m_viewRect.left;
    y -= text.top - m_viewRect.top;
    y += float(m_lines.FirstVisibleOffset());
    uint32_t index;
    QvxLineCursor found = m_lines.FindLineByY(y);
    if (!found.IsEmpty())
        index = found.index;
    else if (y < float(m_lines.PeekLine(0)->GetY()))
        index = 0;
    else
        index = count - 1;
    return GetCaretIndexAtX(index, x);
}

// Here y counts from the top of the text rectangle; GetLineIndexAtPoint takes a point from the
// view's corner instead.
int32_t QvxTextView::GetLineAtY(float y)
{
    Update();
    QvxLineCursor found = m_lines.FindLineByY(y + float(m_lines.FirstVisibleOffset()));
    return found.IsEmpty() ? -1 : int32_t(found.index);
}

int32_t QvxTextView::GetLineIndexAtPoint(float x, float y)
{
    Update();
    const VRectF& text = m_lines.GetViewRect();
    x -= text.left - m_viewRect.left;
    y -= text.top - m_viewRect.top;
    y += float(m_lines.FirstVisibleOffset());
    QvxLineCursor found = m_lines.FindLineAtPoint(x, y);
    return found.IsEmpty() ? -1 : int32_t(found.index);
}

int32_t QvxTextView::GetLineOfPosition(uint32_t position)
{
    Update();
    // Lines store signed positions, and -1 marks lines of removed paragraphs; a larger value would
    // turn negative in the cast.
    if (position > 0x7FFFFFFFu)
        return -1;
    QvxLineCursor found = m_lines.FindLineByPosition(int32_t(position));
    return found.IsEmpty() ? -1 : int32_t(found.index);
}

int32_t QvxTextView::GetLineOffset(uint32_t index)
{
    const QvxLayoutLine* line = QueryLine(index);
    return line ? line->GetTextPos() : -1;
}

// For a missing line the length is -1 and `endsParagraph` is set to false.
int32_t QvxTextView::GetLineLength(uint32_t index, bool* endsParagraph)
{
    const QvxLayoutLine* line = QueryLine(index);
    if (endsParagraph)
        *endsParagraph = line && line->EndsWithParagraphEnd();
    return line ? line->GetLength() : -1;
}

// Points into the paragraph's own text, so nothing ends it at the end of the line: use the length,
// and do not keep the pointer across an edit. On failure the length is 0 and the result null.
const char16_t* QvxTextView::GetLineText(uint32_t index, int32_t* length)
{
    const QvxLayoutLine* line = QueryLine(index);
    if (length)
        *length = 0;
    if (!line || line->GetTextPos() < 0)
        return nullptr;
    int32_t paragraphIndex = 0;
    int32_t offset = 0;
    if (!m_document->FindParagraph(uint32_t(line->GetTextPos()), &paragraphIndex, &offset))
        return nullptr;
    const QvxParagraph* paragraph = m_document->ParagraphAt(uint32_t(paragraphIndex));
    if (uint32_t(offset) > paragraph->Length())
        return nullptr;
    if (length)
    {
        // Never past the paragraph's own text.
        int32_t room = int32_t(paragraph->Length()) - offset;
        *length = line->GetLength() < room ? line->GetLength() : room;
    }
    return paragraph->Text() + offset;
}

bool QvxTextView::GetLineMetrics(uint32_t index, QvxLineMetrics* out)
{
    const QvxLayoutLine* line = QueryLine(index);
    if (!line || !out)
        return false;
    out->width = line->GetWidth();
    out->height = line->GetHeight();
    out->ascent = line->GetBaselineInt();
    // Ascent and descent add up to the height: a line of 240 with its baseline at 190 has a
    // descent of 50.
    out->descent = line->GetHeight() - line->GetBaselineInt();
    out->x = line->GetX();
    out->leading = line->GetLeading();
    return true;
}

// Gives the character's cell, as wide as its advance and as high as its line;
// GetExactCharBoundaries measures the glyph itself. A paragraph end has no cell and returns false.
bool QvxTextView::GetCharBoundaries(uint32_t position, VRectF* rect)
{
    Update();
    if (!rect || position >= m_document->GetLength())
        return false;
    QvxLineCursor found = m_lines.FindLineByPosition(int32_t(position));
    if (found.IsEmpty())
        return false;
    const QvxLayoutLine* line = m_lines.PeekLine(found.index);
    const int64_t entry = int64_t(position) - line->GetTextPos();
    if (entry < 0 || entry >= int64_t(line->GetGlyphCount()))
        return false;
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    if (glyphs[entry].flags & QvxLayoutGlyph::kParagraphEnd)
        return false;
    int64_t left = 0;
    for (int64_t i = 0; i < entry; ++i)
        left += glyphs[i].GetAdvance();
    rect->left = kInset + float(left);
    rect->right = rect->left + float(glyphs[entry].GetAdvance());
    rect->top = float(line->GetY()) + kInset;
    rect->bottom = rect->top + float(line->GetHeight());
    return true;
}

// Replays the line's format references up to the character to learn its font or image, then
// measures that. Fails when no font with a typeface is in force.
bool QvxTextView::GetExactCharBoundaries(uint32_t position, VRectF* rect)
{
    Update();
    if (!rect || position >= m_document->GetLength())
        return false;
    QvxLineCursor found = m_lines.FindLineByPosition(int32_t(position));
    if (found.IsEmpty())
        return false;
    const QvxLayoutLine* line = m_lines.PeekLine(found.index);
    const int64_t entry = int64_t(position) - line->GetTextPos();
    if (entry < 0 || entry >= int64_t(line->GetGlyphCount()))
        return false;
    const QvxLayoutGlyph* glyphs = line->GetGlyphs();
    const QvxLayoutRef* refs = line->GetFormatRefs();
    const uint32_t refCapacity = line->GetRefCapacity();
    // The font and image in force at the entry come from the references announced so far.
    QvxResolvedFont* font = nullptr;
    QvxTextImage* image = nullptr;
    uint32_t slot = 0;
    int64_t left = 0;
    for (int64_t i = 0; i <= entry; ++i)
    {
        const QvxLayoutGlyph& g = glyphs[i];
        // A font stays in force until the next one, but an image belongs to its own entry, so it
        // is cleared at each step.
        image = nullptr;
        if (g.flags & QvxLayoutGlyph::kFormatChange)
        {
            if ((g.flags & QvxLayoutGlyph::kFontRef) && slot < refCapacity)
                font = refs[slot++].font;
            // The references lie in the order font, colour, image. The colour is not needed here,
            // but its slot must be stepped over or the image would be read from the wrong one.
            if ((g.flags & QvxLayoutGlyph::kColorRef) && slot < refCapacity)
                ++slot;
            if ((g.flags & QvxLayoutGlyph::kImageRef) && slot < refCapacity)
                image = refs[slot++].image;
        }
        if (i < entry)
            left += g.GetAdvance();
    }
    const float x = kInset + float(left);
    const float y = float(line->GetY()) + kInset;
    if (image)
    {
        // Images are placed from the baseline by their own offsets, not from the top of the line.
        rect->left = x + image->placement.tx;
        rect->top = y + float(line->GetBaselineInt()) + image->placement.ty;
        rect->right = rect->left + float(image->width);
        rect->bottom = rect->top + float(image->height);
        return true;
    }
    QvxTypeface* typeface = font && font->FontResource() ? font->FontResource()->Typeface() : nullptr;
    if (!typeface)
        return false;
    const QvxLayoutGlyph& g = glyphs[entry];
    // At size 12 the factor is 240 / 1024, so a glyph 1024 units wide measures 240.
    const float scale = g.GetSize() * 20.0f / 1024.0f;
    VRectF bounds;
    typeface->GlyphBoundsOf(g.HasGlyph() ? int32_t(g.GetIndex()) : kQvxNoGlyph, &bounds);
    float width = (bounds.right - bounds.left) * scale;
    if (g.flags & QvxLayoutGlyph::kParagraphEnd)
        width /= 3.0f;
    rect->left = x + bounds.left * scale;
    rect->right = rect->left + width;
    // The height runs from the font's ascent to its descent around the baseline, so it does not
    // vary with the glyph's shape.
    rect->top = y + float(line->GetBaselineInt()) - scale * typeface->Ascent();
    rect->bottom = rect->top + scale * (typeface->Ascent() + typeface->Descent());
    return true;
}

uint32_t QvxTextView::GetBottomScroll()
{
    Update();
    const uint32_t first = m_lines.GetFirstVisibleLine();
    const bool every = (m_lines.GetFlags() & QvxFormattedLines::kShowEveryLine) != 0;
    uint32_t shown = 0;
    for (uint32_t i = first; i < m_lines.LineCount(); ++i)
    {
        if (!every && !m_lines.IsLineVisibleScrolled(i))
            break;
        ++shown;
    }
    return shown ? first + shown - 1 : first;
}

// --- Editing commands ------------------------------------------------------------

uint32_t QvxTextView::Room(uint32_t replaced) const
{
    // Characters that can still be added when `replaced` of them are about to go. With a limit of
    // 10, a length of 8 and 3 replaced, 5 fit. A limit of 0 means none, and a text already over
    // its limit has room for 0.
    if (m_maxChars == 0)
        return 0xFFFFFFFFu;
    const int64_t length = int64_t(m_document->GetLength()) - int64_t(replaced);
    const int64_t room = int64_t(m_maxChars) - (length > 0 ? length : 0);
    return room > 0 ? uint32_t(room) : 0u;
}

void QvxTextView::RemoveRange(uint32_t start, uint32_t end)
{
    // Never a negative count: the document reads -1 as "to the end". A removal of
    // nothing still marks the view, as every editing command does.
    if (end > start)
        m_document->RemoveText(start, ptrdiff_t(end - start));
    else
        MarkChanged(kChangeParagraphs);
}

// Runs one editing command and returns how many characters it inserted or removed. The range may
// be given backwards: the range commands use `low` and `high`, the others work at `start` as it
// stands. Insertions are cut to the room left under the character limit.
uint32_t QvxTextView::EditCommand(uint32_t kind, const QvxEditCommandData& data)
{
    const uint32_t low = data.start < data.end ? data.start : data.end;
    const uint32_t high = data.start < data.end ? data.end : data.start;
    const uint32_t length = m_document->GetLength();
    ptrdiff_t count = data.count;
    if (data.text && count < 0)
    {
        // A negative count means that the text ends at its first zero.
        count = 0;
        while (data.text[count])
            ++count;
    }
    auto cut = [](ptrdiff_t n, uint32_t room) { return n > ptrdiff_t(room) ? ptrdiff_t(room) : n; };
    switch (kind)
    {
    case 0:
        if (Room(0) < 1)
            return 0;
        return m_document->InsertTextDefault(&data.character, data.start, 1, true);
    case 1:
        count = cut(count, Room(0));
        if (!data.text || count <= 0)
            return 0;
        return m_document->InsertTextDefault(data.text, data.start, count, false);
    case 2:
    {
        if (!data.document)
            return 0;
        ptrdiff_t n = cut(ptrdiff_t(data.document->GetLength()), Room(0));
        if (n <= 0)
            return 0;
        return m_document->InsertDocument(*data.document, data.start, n);
    }
    case 3:
        // Nothing lies behind the end of the text to delete.
        if (data.start >= length)
            return 0;
        RemoveRange(data.start, data.start + 1);
        return 1;
    case 4:
        RemoveRange(low, high);
        return high - low;
    case 5:
    {
        // The replaced characters count as room. If there is still none, the command ends before
        // it removes anything.
        if (Room(high - low) < 1)
            return 0;
        uint32_t n = m_document->InsertTextDefault(&data.character, low, 1, false);
        // The new text went in first, which pushed the old range back by n. Replacing 4 to 7 with
        // one character leaves the old text at 5 to 8.
        RemoveRange(low + n, high + n);
        return n;
    }
    case 6:
    case 7:
    {
        const uint32_t room = Room(high - low);
        uint32_t n = 0;
        if (kind == 6)
        {
            count = cut(count, room);
            if (data.text && count > 0)
                n = m_document->InsertTextDefault(data.text, low, count, false);
        }
        else if (data.document)
        {
            ptrdiff_t take = cut(ptrdiff_t(data.document->GetLength()), room);
            if (take > 0)
                n = m_document->InsertDocument(*data.document, low, take);
        }
        // Runs even when nothing was inserted, so replacing with an empty text is a plain removal.
        RemoveRange(low + n, high + n);
        return n;
    }
    case 8:
    {
        // Backspace. At the start of a paragraph it first takes off the bullet, then on the next
        // call the indents, and only then removes the character before, which joins the paragraph
        // to the previous one. The two format steps remove no text and return 0.
        int32_t index = 0;
        int32_t offset = 0;
        if (m_document->FindParagraph(data.start, &index, &offset) && offset == 0)
        {
            const QvxParaFormat* pf = m_document->ParagraphAt(uint32_t(index))->GetParaFormat();
            if (pf && pf->IsBullet())
            {
                QvxParaFormat change;
                change.SetBullet(false);
                m_document->SetParaFormat(change, data.start, data.start);
                MarkChanged(kChangeParagraphs);
                return 0;
            }
            if (pf && (pf->GetIndent() != 0 || pf->GetBlockIndent() != 0))
            {
                QvxParaFormat change;
                change.SetIndent(0);
                change.SetBlockIndent(0);
                m_document->SetParaFormat(change, data.start, data.start);
                MarkChanged(kChangeParagraphs);
                return 0;
            }
        }
        if (data.start == 0)
            return 0;
        RemoveRange(data.start - 1, data.start);
        return 1;
    }
    default:
        return 0;
    }
}

// --- Image substitutions ---------------------------------------------------------

bool QvxTextView::AddImageSubstitution(const QvxImageSubstitution& entry)
{
    // A refused entry changes nothing, so the layout stays valid.
    if (!m_substitutions.Add(entry))
        return false;
    m_dirty |= kLayoutChanged;
    return true;
}

void QvxTextView::RemoveImageSubstitutions(const QvxTextImage* image)
{
    m_substitutions.RemoveImage(image);
    m_dirty |= kLayoutChanged;
}

const QvxImageSubstitution* QvxTextView::FindImageSubstitution(const char16_t* text, uint32_t length) const
{
    return m_substitutions.Find(text, length);
}

// --- Selection and highlights ----------------------------------------------------

QvxHighlightRange* QvxTextView::GetSelectionHighlight()
{
    // The selection is an ordinary highlight with a reserved id, made empty on first use. Callers
    // must allow for null.
    if (QvxHighlightRange* range = m_highlighter.FindById(QvxHighlightList::kSelectionId))
        return range;
    QvxHighlightRange empty;
    empty.start = 0;
    empty.length = 0;
    empty.id = QvxHighlightList::kSelectionId;
    return m_highlighter.AddWithId(empty);
}

// The members keep start and end in the order given, while the highlight needs a low end and a
// length: 9 to 4 is highlighted from 4 over 5 characters.
void QvxTextView::SetSelection(int32_t start, int32_t end)
{
    m_selectionStart = start;
    m_selectionEnd = end;
    QvxHighlightRange* range = GetSelectionHighlight();
    if (!range)
        return;
    const int32_t low = start < end ? start : end;
    const int32_t high = start < end ? end : start;
    const int32_t length = int32_t(int64_t(high) - low);
    // Setting the same selection again does not mark the highlights as changed.
    if (range->start != low || range->length != length)
    {
        range->start = low;
        range->length = length;
        m_highlighter.MarkChanged();
    }
}

void QvxTextView::SetSelectionBackground(uint32_t color)
{
    if (QvxHighlightRange* range = GetSelectionHighlight())
    {
        range->backgroundColor = color;
        // The flag says that a colour was set, so that any colour value can be used. The colour
        // may be given before there is a selection.
        range->flags |= QvxHighlightRange::kBackground;
        m_highlighter.MarkChanged();
    }
}

void QvxTextView::SetSelectionTextColor(uint32_t color)
{
    if (QvxHighlightRange* range = GetSelectionHighlight())
    {
        range->textColor = color;
        range->flags |= QvxHighlightRange::kTextColor;
        m_highlighter.MarkChanged();
    }
}

// --- Editor --------------------------------------------------------------------------

QvxTextEditor* QvxTextView::GetOrCreateEditor()
{
    // The editor is made on first demand and belongs to the view; the pointer returned carries no
    // reference for the caller.
    if (m_editor)
        return m_editor;
    // Counted as text memory, in the heap that holds the view.
    static const VAllocInfo kTextMemory = {VStatId::Text};
    // The block is taken before the constructor runs, so lack of memory ends in null with the view
    // unchanged.
    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxTextEditor), &kTextMemory);
    if (!block)
        return nullptr;
    m_editor = new (block) QvxTextEditor(this);
    // The view's room for typing depends on the editor.
    m_dirty |= kLayoutChanged;
    return m_editor;
}

// Returns whether the editor used the event. Without an editor, when not enabled, or for an
// unknown event the answer is false and nothing happens.
bool QvxTextView::ForwardToEditor(uint32_t event, uint32_t a, uint32_t b, bool enabled)
{
    if (!m_editor || !enabled)
        return false;
    switch (event)
    {
    case kEditorDisplay:
        m_editor->UpdateBlockCaret();
        return true;
    case kEditorKeyDown:
        return m_editor->OnKeyDown(a, b);
    case kEditorKeyUp:
        return m_editor->OnKeyUp(a, b);
    case kEditorChar:
        return m_editor->InsertChar(char16_t(a));
    default:
        return false;
    }
}

bool QvxTextView::HasComposition() const
{
    return m_editor && m_editor->HasCompositionText();
}

void QvxTextView::ClearCompositionText(QvxParagraph* record)
{
    if (record)
        record->Clear();
}
