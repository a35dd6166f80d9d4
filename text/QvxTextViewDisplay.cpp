// The text view's drawing: its glyph parameters, the highlight backgrounds and the lines.

#include "fonts/glyphs/QvxGlyphKey.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxFilterDesc.h"
#include "render/shape/QvxPathShape.h"
#include "text/QvxTextView.h"

namespace
{
// Drawing flags of the view.
constexpr uint8_t kFauxBold = 0x01;
constexpr uint8_t kFauxItalic = 0x02;

// True when the canvas's shape has more path records than markers, so a background shape with
// nothing but markers is not displayed. A missing canvas or shape answers false.
bool HoldsPaths(QvxDrawingCanvas* canvas)
{
    if (!canvas || !canvas->Shape())
        return false;
    uint32_t records = 0, markers = 0;
    canvas->Shape()->GetPathSizes(&records, &markers);
    return records > markers;
}
}  // namespace

void QvxTextView::SetFilters(const QvxFilterDesc* filters, uint32_t count)
{
    // Starting from the defaults keeps earlier filters from adding up with the new ones; a null
    // array only resets, whatever the count.
    m_filter = QvxTextFilterParams();
    for (uint32_t i = 0; filters && i < count; ++i)
        m_filter.Assign(filters[i]);
}

void QvxTextView::SetFauxBold(bool on)
{
    m_drawingFlags = uint8_t(on ? (m_drawingFlags | kFauxBold) : (m_drawingFlags & ~kFauxBold));
}

void QvxTextView::SetFauxItalic(bool on)
{
    m_drawingFlags = uint8_t(on ? (m_drawingFlags | kFauxItalic) : (m_drawingFlags & ~kFauxItalic));
}

void QvxTextView::MakeGlyphParams(QvxGlyphParams* out) const
{
    uint8_t layer = 0;
    if (m_options & kAdvancedAntiAliasing)
        layer |= kQvxGlyphExactSize;
    if (m_options & kCreated)
        layer |= kQvxGlyphGridFit;
    m_filter.CopyToGlyphParams(out, layer);
    if (m_drawingFlags & kFauxBold)
        out->text.flags |= kQvxGlyphFauxBold;
    if (m_drawingFlags & kFauxItalic)
        out->text.flags |= kQvxGlyphFauxItalic;
    // The outline width sits in bits 1 to 4 of the extra byte; bit 0 and bits 5 to 7 keep their
    // values. With an outline of 3, an extra of 0xFF becomes 0xE1 | 0x06 = 0xE7.
    out->text.extra = uint8_t((out->text.extra & ~0x1Eu) | ((m_outline & 0x0Fu) << 1));
}

void QvxTextView::SetComposition(const QvxCompositionSpan* composition)
{
    m_composition = composition;
    // The composition's paragraph is laid out again, and the highlights move around it.
    // The editor keeps its caret: the text itself did not change.
    m_dirty |= kLayoutChanged;
    m_highlighter.MarkChanged();
}

void QvxTextView::Display(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                          bool staticHint)
{
    if (!pass)
        return;
    // The layout must come first: the scroll, the first visible line and the layout count read
    // below depend on it.
    Update();
    QvxGlyphParams params;
    MakeGlyphParams(&params);

    // Stays null without ranges, so the lines are then drawn with nothing to merge.
    QvxHighlightList* highlights = nullptr;
    if (m_highlighter.Count() != 0)
    {
        highlights = &m_highlighter;
        if (!m_highlighter.IsClean())
            m_highlighter.AdjustForComposition(m_composition);
        const float hScroll = float(m_lines.GetHScroll());
        const float vOffset = float(m_lines.FirstVisibleOffset());
        if (!m_highlighter.IsClean() || hScroll != m_highlighter.DrawnHScroll() ||
            vOffset != m_highlighter.DrawnVOffset() || m_layoutCount != m_highlighter.DrawnLayoutStamp())
        {
            m_highlighter.SetDrawnState(hScroll, vOffset, m_layoutCount);
            const QvxLayoutLine* first = m_lines.PeekLine(m_lines.GetFirstVisibleLine());
            // Without a first visible line, or with a negative text position, the backgrounds
            // start from position 0.
            const int32_t firstPosition = first && first->GetTextPos() > 0 ? first->GetTextPos() : 0;
            m_highlighter.DrawBackgrounds(&m_lines, m_lines.GetViewRect(), firstPosition, hScroll, vOffset);
        }
        if (HoldsPaths(m_highlighter.BackgroundCanvas()))
            m_highlighter.BackgroundCanvas()->Display(pass, matrix, colorTransform, 0, false);
    }
    m_lines.Display(pass, matrix, colorTransform, staticHint, params, highlights);
    // Set only after the rebuild test above has read the flag; the next display with the same
    // scroll and layout count then reuses the background canvas.
    m_highlighter.SetClean(true);
}
