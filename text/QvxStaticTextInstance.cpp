/*
 * Lays the glyph runs of a static text out once, during construction, and draws the stored lines
 * on each display. Layout resolves a run's font, writes one line for each run that has glyphs, and
 * widens the view rectangle as lines are added. Display tests the text rectangle against the
 * visible area, refreshes highlight backgrounds when they are stale, then hands the lines over
 * with glyph parameters derived from the filter. The definition is shared between instances and
 * remembers that its imported fonts have been checked, so a later instance does not repeat the
 * warnings.
 */
#include "text/QvxStaticTextInstance.h"

#include <cmath>
#include <new>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphKey.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/states/QvxLogState.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxFilterDesc.h"
#include "render/QvxRendererState.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeBase.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/edit/QvxHighlightList.h"

namespace
{
// Layout values are whole twips, rounded half away from zero.
int32_t RoundTwips(float v)
{
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The work is done
    // in double, which holds both 32-bit limits exactly.
    const double r = std::round(double(v));
    // The negated test also catches NaN, which fails every comparison and so becomes INT32_MIN.
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (!(r < 2147483647.0))
        return INT32_MAX;
    return int32_t(r);
}

// Advances are truncated toward zero; values past the 32-bit range are held at its ends.
int32_t TruncateTwips(float v)
{
    // NaN lands here too, but unlike in RoundTwips it becomes 0, so it adds nothing to a line's
    // width.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    // As a float this limit is 2147483648, so the largest value that passes is 2147483520 and the
    // cast stays in range.
    if (!(v < 2147483647.0f))
        return INT32_MAX;
    return int32_t(v);
}

// The type code is checked before the downcast. Layout treats a null result, whether from a
// missing resource, another kind of resource or a font without a typeface, as an undefined font.
QvxTypeface* TypefaceOf(QvxResource* resource)
{
    if (!resource || resource->TypeCode() != kQvxResourceFont)
        return nullptr;
    return static_cast<QvxFontResource*>(resource)->Typeface();
}

// A shape whose records are all markers has nothing to draw, so the record count must exceed the
// marker count.
bool HoldsPaths(QvxDrawingCanvas* canvas)
{
    if (!canvas || !canvas->Shape())
        return false;
    uint32_t records = 0, markers = 0;
    canvas->Shape()->GetPathSizes(&records, &markers);
    return records > markers;
}

// Edges are inclusive: a rectangle that ends at 100 overlaps one that starts at 100, so text just
// touching the view is still drawn.
bool Overlaps(const VRectF& a, const VRectF& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
}  // namespace

QvxStaticTextInstance::QvxStaticTextInstance(QvxStaticTextCharacterDef* definition, QvxMovieDefinition* movie,
                                             QvxCharacter* parent, uint32_t id)
    : QvxPlainCharacter(definition, parent, id), m_text(definition)
{
    // Layout allocates from the heap that owns this object, so the instance must already sit in
    // its final memory. A null definition leaves it without lines, and Display then returns at
    // once.
    if (m_text)
    {
        m_text->AddRef();
        Layout(movie);
    }
}

QvxStaticTextInstance* QvxStaticTextInstance::Make(QvxStaticTextCharacterDef* definition, QvxMovieDefinition* movie,
                                                   QvxCharacter* parent, uint32_t id)
{
    void* memory = parent ? VMemory::GlobalHeap->AllocInOwnerHeap(parent, sizeof(QvxStaticTextInstance),
                                                                  &VAllocInfo::MovieClip)
                          : VMemory::GlobalHeap->Alloc(sizeof(QvxStaticTextInstance), &VAllocInfo::MovieClip);
    if (!memory)
        return nullptr;
    return new (memory) QvxStaticTextInstance(definition, movie, parent, id);
}

QvxStaticTextInstance::~QvxStaticTextInstance()
{
    // The highlighter was built by placement new in heap memory, so it takes an explicit
    // destructor call and then a separate free.
    if (m_highlighter)
    {
        m_highlighter->~QvxHighlightList();
        VMemory::Free(m_highlighter);
        m_highlighter = nullptr;
    }
    m_lines.DeleteLines(0, m_lines.LineCount());
    if (m_text)
        m_text->Release();
}

void QvxStaticTextInstance::Layout(QvxMovieDefinition* movie)
{
    const QvxResourceBinding* binding = movie ? movie->Binding() : nullptr;
    // The log is released once, after the loop. Failures inside the loop therefore leave it by
    // break, not by return.
    QvxLogState* log = movie ? movie->Fetch<QvxLogState>(kQvxStateLog) : nullptr;
    QvxMovieLoadData* loadData = movie && movie->MovieData() ? movie->MovieData()->LoadData() : nullptr;
    const bool checkImports = (m_text->Flags() & QvxStaticTextCharacterDef::kImportedFontsChecked) == 0;

    // The text's bounds always hold the origin: lines are placed relative to its corner.
    VRectF bounds;
    // With a left edge of 40 the corner becomes 0 and a run at 0 stays at 0; with a left edge of
    // -40 the corner stays and the same run is placed at 40.
    m_text->TextMatrix().TransformRectBounds(bounds, m_text->TextRect());
    bounds.left = std::fmin(bounds.left, 0.0f);
    bounds.top = std::fmin(bounds.top, 0.0f);
    bounds.right = std::fmax(bounds.right, 0.0f);
    bounds.bottom = std::fmax(bounds.bottom, 0.0f);

    bool complete = true;
    // Kept in 64 bits so that the sum of glyph counts cannot wrap before it is clamped for the
    // line.
    int64_t textPos = 0;
    for (uint32_t i = 0; i < m_text->RunCount(); ++i)
    {
        const QvxStaticTextRun& run = m_text->RunAt(i);
        QvxResource* resource = run.font.Resolve(binding);
        QvxTypeface* typeface = TypefaceOf(resource);
        if (!typeface)
        {
            QvxLogState::LogError(log, "Error: text style with undefined font; FontId = %d\n", int(run.fontId));
            complete = false;
            break;
        }
        if (checkImports && loadData)
        {
            // The acquire load makes what was written before a link's release store visible here,
            // so a record is read only after it was published.
            for (QvxLoadRecord* r = loadData->FirstImportRecord(); r; r = r->next.load(std::memory_order_acquire))
            {
                auto record = static_cast<QvxImportRecord*>(r);
                for (const QvxImportRecord::Symbol& symbol : record->symbols)
                {
                    QvxResourceHandle handle;
                    // Resolved resources are compared, not ids, so a font imported under two
                    // symbols is reported for both, and again for each run that uses it.
                    if (loadData->HandleById(&handle, symbol.id) && handle.Resolve(binding) == resource)
                        QvxLogState::LogWarning(log,
                                                "Warning: static text uses imported font! FontId = %d, import "
                                                "name = %s\n",
                                                int(run.fontId), symbol.name.ToCStr());
                }
            }
        }

        void* fontMemory = VAllocFromOwnerHeapMV(sizeof(QvxResolvedFont), this);
        // This function owns the first reference. The line takes its own further down, and each
        // path that leaves the iteration from here on drops this one, except a failed allocation.
        QvxResolvedFont* font =
            fontMemory ? new (fontMemory) QvxResolvedFont(nullptr, static_cast<QvxFontResource*>(resource), nullptr, 0,
                                                          nullptr)
                       : nullptr;
        if (!font)
        {
            complete = false;
            break;
        }
        const uint32_t n = run.glyphs.Size();
        const bool hasLayout = (typeface->Flags() & kQvxFontHasLayout) != 0;
        // The packed header holds a 24-bit text position; texts that long take the long one.
        const bool longForm = n >= 256 || hasLayout || textPos + n >= int64_t(QvxLayoutLine::kNoPackedPosition);
        // The 2 reserves the reference slots for the run's font and colour.
        QvxLayoutLine* line = n ? m_lines.CreateLine(m_lines.LineCount(), n, 2, longForm) : nullptr;
        if (!line)
        {
            // A run without glyphs has nothing to draw; a line that could not be stored
            // ends the layout like a missing font (memory is gone).
            font->Release();
            if (n == 0)
                continue;
            complete = false;
            break;
        }
        line->SetTextPos(int32_t(textPos > INT32_MAX ? INT32_MAX : textPos));
        line->SetLength(int32_t(n));
        textPos += n;

        const float height = run.textHeight;
        float y = run.yOffset - bounds.top;
        // With layout data the line starts one text height above the baseline: for a baseline at
        // 400 and a height of 240, the top is 160 and the stored baseline 240. Without it the line
        // sits at the baseline itself and keeps a zero size.
        if (hasLayout)
        {
            y -= height;
            line->SetBaseline(TruncateTwips(height));
        }
        const int32_t x = RoundTwips(run.xOffset - bounds.left);
        const int32_t top = RoundTwips(y);
        line->SetX(x);
        line->SetY(top);
        line->SetWidth(0);
        line->SetHeight(0);

        QvxLayoutGlyph* entries = line->GetGlyphs();
        int64_t width = 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            QvxLayoutGlyph& entry = entries[j];
            entry = QvxLayoutGlyph{};
            entry.SetIndex(uint16_t(run.glyphs[j].glyphIndex));
            entry.SetCharCount(1);
            const int32_t advance = TruncateTwips(run.glyphs[j].advance);
            entry.SetAdvance(advance);
            // Twips to points: a height of 240 gives size 12.
            entry.SetSize(height / 20.0f);
            width += advance;
        }
        // A run has one style, so only its first glyph carries the reference flags. The slots
        // below must be filled in the same order, font before colour. Entry 0 exists because a run
        // without glyphs never gets this far.
        entries[0].flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
        QvxLayoutRef* refs = line->GetFormatRefs();
        font->AddRef();
        refs[0].font = font;
        refs[1].color = run.color;

        if (hasLayout)
        {
            // Negative advances can pull the sum below zero, which counts as no width.
            const int32_t w = width < 0 ? 0 : width > INT32_MAX ? INT32_MAX : int32_t(width);
            // The descent is scaled from font units: a descent of a quarter em adds 60 to a height
            // of 240.
            const int32_t h = RoundTwips(height + height * typeface->Descent() / kQvxFontUnitsPerEm);
            line->SetWidth(w);
            line->SetHeight(h);
            bounds.right = std::fmax(bounds.right, float(x) + float(w));
            bounds.bottom = std::fmax(bounds.bottom, float(top) + float(h));
        }
        font->Release();
    }
    if (log)
        log->Release();
    // After a failure the lines made so far stay, but the view rectangle and the flags are not
    // set, and the next instance checks the imports again.
    if (!complete)
        return;
    m_lines.SetViewRect(bounds);
    m_lines.AddFlags(QvxFormattedLines::kShowEveryLine);
    m_filter = QvxTextFilterParams();
    m_text->AddFlags(QvxStaticTextCharacterDef::kImportedFontsChecked);
}

void QvxStaticTextInstance::SetFilters(const QvxFilterDesc* filters, uint32_t count)
{
    QvxTextFilterParams params;
    // A null list counts as an empty one and gives the defaults.
    for (uint32_t i = 0; filters && i < count; ++i)
        params.Assign(filters[i]);
    SetFilterParams(params);
}

void QvxStaticTextInstance::MakeGlyphParams(QvxGlyphParams* out) const
{
    uint8_t layer = 0;
    if (m_text && (m_text->Flags() & QvxStaticTextCharacterDef::kCsmSettings))
        layer = uint8_t(kQvxGlyphExactSize | kQvxGlyphGridFit);
    m_filter.CopyToGlyphParams(out, layer);
}

QvxHighlightList* QvxStaticTextInstance::GetHighlighter()
{
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (!m_highlighter)
    {
        void* memory = VAllocFromOwnerHeapMV(sizeof(QvxHighlightList), this);
        if (memory)
            m_highlighter = new (memory) QvxHighlightList();
    }
    return m_highlighter;
}

void QvxStaticTextInstance::Display(QvxDisplayPass* pass)
{
    if (!pass || !m_text)
        return;
    VMatrix2D m = pass->GetMatrix();
    m.MultiplyRight(GetMatrix());
    VColorTransform c = pass->GetColorTransform();
    c.Combine(GetColorTransform());

    // In 3D the viewport test of the flat matrix says nothing; a renderer that asks for
    // every character (no culling) gets the text wherever it lies.
    const QvxRendererState* state = pass->GetRendererState();
    const bool culling = !pass->GetMatrix3D() && (!state || (state->GetCapabilities() & kQvxCapNoCulling) == 0);
    VRectF visible;
    // The text rectangle is tested under the character's matrix alone; the text matrix is
    // multiplied in only after this test. When no visible rectangle is available the text is
    // drawn.
    if (culling && GetVisibleRect(&visible))
    {
        VRectF mapped;
        m.TransformRectBounds(mapped, m_text->TextRect());
        if (!Overlaps(mapped, visible))
            return;
    }

    QvxGlyphParams params;
    MakeGlyphParams(&params);
    m.MultiplyRight(m_text->TextMatrix());

    QvxHighlightList* highlights = nullptr;
    if (m_highlighter && m_highlighter->Count() != 0)
    {
        highlights = m_highlighter;
        // Backgrounds are rebuilt on the first display with highlights and whenever the list has
        // changed; otherwise the canvas from an earlier display is reused.
        if (!m_highlighterPrepared || !m_highlighter->IsClean())
        {
            m_highlighterPrepared = true;
            m_highlighter->AdjustForComposition(nullptr);
            m_highlighter->SetDrawnState(0.0f, 0.0f, 0);
            m_highlighter->DrawBackgrounds(&m_lines, m_lines.GetViewRect(), 0, 0.0f, 0.0f);
            m_highlighter->SetClean(true);
        }
        // Backgrounds are drawn before the lines so that the glyphs lie on top of them.
        if (HoldsPaths(m_highlighter->BackgroundCanvas()))
            m_highlighter->BackgroundCanvas()->Display(pass, m, c, 0, false);
    }
    m_lines.Display(pass, m, c, HasStaticHint(), params, highlights);
    // The hint serves one drawn display only. A display that was culled returns earlier and leaves
    // it set.
    SetStaticHint(false);
}
