// The line buffer's drawing: raster glyphs through the font cache's batch package, the
// rest as vector shapes, images, boxes for missing glyphs and underlines.

#include <cmath>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphBatchPackage.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VMatrix4x4.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxRenderer.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxVertexFormat.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeBase.h"
#include "text/QvxTextImage.h"
#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxFormattedLines.h"
#include "text/layout/QvxLayoutGlyphIterator.h"
#include "text/layout/QvxLineGlyphSource.h"

namespace
{
// Text drawn with no font cache state may be this much larger than a font's texture glyph
// limit and still be raster.
constexpr float kDefaultRasterFactor = 1.25f;
// The smallest text scale: a collapsed matrix still draws (nothing visible) without
// dividing by zero anywhere below.
constexpr float kMinTextScale = 0.001f;
// In static mode the text may move this far (the sum of the absolute changes of the six
// terms of its device matrix) before its batch is built again.
constexpr float kStaticMoveLimit = 0.3f;

// The comparison is exact, with no tolerance, and a NaN term makes the matrices differ, so such
// text counts as moved.
bool SameMatrix(const VMatrix2D& a, const VMatrix2D& b)
{
    return a.sx == b.sx && a.shx == b.shx && a.tx == b.tx && a.shy == b.shy && a.sy == b.sy && a.ty == b.ty;
}

// Scale, shear and translation terms are summed as they stand, so the result only means something
// for matrices in the same units. A NaN term gives NaN, which the caller must treat as too far.
float MatrixDistance(const VMatrix2D& a, const VMatrix2D& b)
{
    return std::fabs(a.sx - b.sx) + std::fabs(a.shx - b.shx) + std::fabs(a.tx - b.tx) + std::fabs(a.shy - b.shy) +
           std::fabs(a.sy - b.sy) + std::fabs(a.ty - b.ty);
}

// The matrix moved to (x, y) of its own space.
VMatrix2D TranslatedBy(const VMatrix2D& m, float x, float y)
{
    VMatrix2D out = m;
    // The offset goes through the linear part first: with sx 2 and no shear, moving by x = 10 adds
    // 20 to tx.
    out.tx += m.sx * x + m.shx * y;
    out.ty += m.shy * x + m.sy * y;
    return out;
}

// The translation is left alone, so the content is scaled about its own origin and that origin
// stays where it was.
VMatrix2D ScaledBy(const VMatrix2D& m, float s)
{
    VMatrix2D out = m;
    out.sx *= s;
    out.shx *= s;
    out.shy *= s;
    out.sy *= s;
    return out;
}

// Whole twips, never less than one.
float WholeTwips(float v)
{
    // 20.3 gives 20 and 0.4 gives 1. NaN and infinity also end as 1, so a degenerate matrix still
    // leaves a usable thickness.
    const float r = std::floor(v + 0.5f);
    return r >= 1.0f && std::isfinite(r) ? r : 1.0f;
}

float Snap(float difference, float deviceScale)
{
    // A zero or non-finite scale has no pixel grid, and the division below would spread infinity
    // or NaN into the matrix.
    if (deviceScale == 0.0f || !std::isfinite(deviceScale))
        return 0.0f;
    return std::floor(difference * deviceScale + 0.5f) / deviceScale;
}

// The shoelace sum over the corners in order. A 4 by 3 rectangle sums to 24 and gives 12. The
// absolute value makes the winding irrelevant, so a mirrored quad has the same area.
float QuadArea(const VPointF (&p)[4])
{
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const VPointF& a = p[i];
        const VPointF& b = p[(i + 1) % 4];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) * 0.5f;
}

// The outline of a glyph the font lacks, in font units: a box over the baseline.
const int16_t kMissingGlyphBox[10] = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};
}

// What one Display call works with.
struct QvxFormattedLines::DisplayState
{
    QvxDisplayPass* pass = nullptr;
    QvxRenderer* renderer = nullptr;
    QvxFontCacheState* fontCacheState = nullptr;
    uint32_t staticThreshold = 0; // frames kept still before the static mode; 0 never
    QvxGlyphDisplayContext context;
    bool allowRaster = false;
    // Stays at the default when the pass has no font cache state; otherwise TakeFontCacheSettings
    // replaces it.
    float rasterFactor = kDefaultRasterFactor;
    // The negated offset of the first visible line, added to line positions to scroll them
    // vertically.
    float scrollOffset = 0.0f;
    VMatrix2D stage;
    // The matrix everything is drawn with. In static mode it may be the cached matrix, moved by
    // whole pixels, rather than the one given to Display.
    VMatrix2D drawMatrix;
    VColorTransform colorTransform;
    QvxGlyphParams params;
    QvxHighlightList* highlights = nullptr;
    float textScale = 1.0f;
    // Tells the vector pass that entries marked kRaster are already on screen. While it is false,
    // that mark is ignored and such entries are drawn as vectors too.
    bool batchDrawn = false;
    // Set by underlined highlights and by the vector pass; kDecorations carries the same need over
    // from the last batch build.
    bool decorationsNeeded = false;
    // Keeps the clip to one push per Display call, matched by one pop at its end.
    bool clipPushed = false;
    // Read before any clip of this call is pushed; it decides whether the clip is a first or a
    // nested mask, and how it is undone.
    bool maskActiveBefore = false;
};

// Rounds to the nearest step: 1.2 gives 1, 1.25 gives about 1.414 and 3 gives about 2.828. The
// result is never below 1, so text is never rastered smaller because of perspective.
float QvxFormattedLines::PerspectiveScaleStep(float ratio)
{
    // Powers of the square root of 2 from 1: a text scaled by one of them is rastered at
    // one of a few sizes however the camera moves.
    static const struct Steps
    {
        float value[32];
        Steps()
        {
            value[0] = 1.0f;
            for (int i = 1; i < 32; ++i)
                value[i] = value[i - 1] * 1.41421356f;
        }
    } steps;
    // Written as a negated test so that NaN also gives 1.
    if (!(ratio > steps.value[0]))
        return steps.value[0];
    if (ratio >= steps.value[31])
        return steps.value[31];
    // Binary search that keeps value[low] <= ratio < value[high]. The two early returns above
    // establish this, and the loop ends with neighbouring steps.
    uint32_t low = 0, high = 31;
    while (high - low > 1)
    {
        const uint32_t middle = (low + high) / 2;
        if (steps.value[middle] <= ratio)
            low = middle;
        else
            high = middle;
    }
    // Halfway between two steps takes the higher.
    return ratio - steps.value[low] < steps.value[high] - ratio ? steps.value[low] : steps.value[high];
}

float QvxFormattedLines::PerspectiveScale(QvxDisplayPass* pass, const VMatrix2D& matrix) const
{
    // How much larger the perspective shows the text than the same transformation without
    // the division by depth.
    VMatrix4x4 combined;
    // The order is text matrix, 3D world matrix, optional view, then perspective. The caller has
    // already checked that the world and perspective matrices exist.
    combined.SetFromMatrix2D(matrix);
    combined.SetProduct(combined, *pass->GetMatrix3D());
    if (const VMatrix4x4* view = pass->GetView())
        combined.SetProduct(combined, *view);
    combined.SetProduct(combined, *pass->GetPerspective());
    VPointF projected[4], flat[4];
    // The same view rectangle is projected with and without the division by depth, so the two
    // areas differ only by the effect of perspective.
    combined.TransformRectCorners(projected, m_viewRect, true);
    combined.TransformRectCorners(flat, m_viewRect, false);
    const float flatArea = QuadArea(flat);
    const float ratio = QuadArea(projected) / flatArea;
    // An empty view rectangle or a collapsed matrix gives a zero flat area and a ratio of infinity
    // or NaN; the text then keeps its normal scale.
    if (!(flatArea > 0.0f) || !std::isfinite(ratio))
        return 1.0f;
    return PerspectiveScaleStep(ratio);
}

// The batch is given back through the manager that made it, so this must run before m_fontCache is
// changed. Calling it with no batch is harmless.
void QvxFormattedLines::ReleaseGlyphBatch()
{
    if (m_batch && m_fontCache)
        m_fontCache->ReleaseBatchPackage(m_batch);
    m_batch = nullptr;
}

void QvxFormattedLines::AdoptFontCache(QvxFontCacheState* state)
{
    if (state == m_fontCacheState)
        return;
    // The batch belongs to the manager of the old state.
    ReleaseGlyphBatch();
    // The new state is referenced before the old one is released, and the members change only
    // after both.
    if (state)
        state->AddRef();
    if (m_fontCacheState)
        m_fontCacheState->Release();
    m_fontCacheState = state;
    // A null state leaves no manager, which turns off batches and sends every glyph through the
    // vector pass.
    m_fontCache = state ? state->ExistingManager() : nullptr;
}

// The steps depend on their order: settings, perspective and text scale first, then the static
// decision, then the choice to keep or rebuild the batch, and only then drawing. Each later step
// reads what the earlier ones left in DisplayState or in the cached members.
void QvxFormattedLines::Display(QvxDisplayPass* pass, const VMatrix2D& givenMatrix,
                                const VColorTransform& colorTransform, bool staticHint,
                                const QvxGlyphParams& givenParams, QvxHighlightList* highlights)
{
    if (!pass)
        return;
    DisplayState d;
    d.pass = pass;
    d.renderer = pass->GetRenderer();
    d.context.renderer = d.renderer;
    d.context.log = pass->GetLog();
    d.context.statistics = pass->GetStatistics();
    d.colorTransform = colorTransform;
    d.highlights = highlights;
    d.maskActiveBefore = pass->MaskActive();

    // Comes first because adopting another state drops the old batch, and the perspective step
    // reads the state stored here.
    TakeFontCacheSettings(d);
    VMatrix2D matrix = givenMatrix;
    VMatrix4x4 scaledWorld;
    const VMatrix4x4* savedWorld = ScaleForPerspective(d, &matrix, &scaledWorld);
    // Uses the matrix after the perspective step, so glyph sizes are tested at the enlarged scale.
    TakeTextScale(d, matrix);
    d.params = givenParams;
    DecideStaticMode(d, matrix, staticHint);
    // Must run before CacheStageAndHighlights, which overwrites the cached stage and text scale
    // compared here.
    const bool rebuild = PlaceDrawMatrix(d, matrix);
    const bool hScrollChanged = CacheStageAndHighlights(d);
    // Decorations drawn for another layout, matrix or scroll are stale.
    if ((m_flags & kRebuild) || rebuild || hScrollChanged)
    {
        // The canvas is released before KeepOrDropBatch runs, since that call may clear the
        // kRebuild flag tested here.
        if (m_decorationCanvas)
            m_decorationCanvas->Release();
        m_decorationCanvas = nullptr;
    }
    // Inside a mask only vector glyphs are drawn.
    const bool maskContent = pass->DrawingMask() != 0;
    KeepOrDropBatch(d, rebuild || hScrollChanged || maskContent);
    // A batch kept from an earlier frame is drawn again as it is; a new one is built only when
    // none is left.
    if (!m_batch && !maskContent && m_fontCache)
        BuildBatch(d);
    const bool incomplete = DrawBatch(d);
    // A complete batch needs no vector pass. An incomplete one still leaves entries not marked
    // kRaster, or there was no batch at all.
    if (!d.batchDrawn || incomplete)
        DrawVectorPass(d);
    // The canvas survives between frames, so underlines are laid out again only after it was
    // dropped above.
    if ((d.decorationsNeeded || (m_flags & kDecorations)) && !m_decorationCanvas)
        DrawDecorations(d);
    if (m_decorationCanvas)
        m_decorationCanvas->Display(pass, d.drawMatrix, d.colorTransform, 0, false);
    // The clip is removed after the decorations, so underlines are cut at the view edge together
    // with the glyphs.
    PopTextClip(d);
    // The world matrix was replaced only when a saved one came back, and later drawing in the pass
    // must see the original again.
    if (savedWorld && d.renderer)
        d.renderer->SetWorldMatrix3D(savedWorld);
}

void QvxFormattedLines::TakeFontCacheSettings(DisplayState& d)
{
    QvxFontCacheState* state = static_cast<QvxFontCacheState*>(d.pass->GetFontCache());
    QvxFontCacheManagerImpl* manager = state ? state->Manager() : nullptr;
    // A state without a manager is adopted as null, so text falls back to vector drawing, while
    // the state's other settings are still read below.
    AdoptFontCache(manager ? state : nullptr);
    d.fontCacheState = state;
    if (state)
    {
        d.allowRaster = state->AllowsRasterGlyphs();
        d.rasterFactor = state->RasterSizeFactor();
        d.staticThreshold = state->staticFrameThreshold;
    }
    d.scrollOffset = -float(FirstVisibleOffset());
}

const VMatrix4x4* QvxFormattedLines::ScaleForPerspective(DisplayState& d, VMatrix2D* matrix, VMatrix4x4* scaledWorld)
{
    // Text seen in perspective is rastered at the size it is shown: the text matrix is
    // scaled up and the 3D world matrix down by the same step.
    QvxDisplayPass* pass = d.pass;
    QvxFontCacheState* state = d.fontCacheState;
    // Returning null tells Display that neither matrix was changed and nothing has to be restored.
    if (!state || !state->ScalesPerspectiveText() || !pass->In3D() || !pass->GetPerspective() ||
        !pass->GetMatrix3D())
        return nullptr;
    const float f = PerspectiveScale(pass, *matrix);
    if (!(f > 1.0f))
        return nullptr;
    // The translation is scaled too, because the world matrix shrinks about the origin. With f =
    // 2, a point at 10 becomes 20 and the shrink brings it back to 10: the position is unchanged
    // but the text scale is doubled.
    matrix->sx *= f;
    matrix->shx *= f;
    matrix->tx *= f;
    matrix->shy *= f;
    matrix->sy *= f;
    matrix->ty *= f;
    VMatrix4x4 shrink;
    shrink.m[0] = shrink.m[5] = 1.0f / f;
    scaledWorld->SetProduct(shrink, *pass->GetMatrix3D());
    const VMatrix4x4* savedWorld = pass->GetMatrix3D();
    // scaledWorld lives in Display's frame, so the matrix handed over here stays alive until
    // Display puts the saved one back.
    if (d.renderer)
        d.renderer->SetWorldMatrix3D(scaledWorld);
    return savedWorld;
}

void QvxFormattedLines::TakeTextScale(DisplayState& d, const VMatrix2D& matrix)
{
    // Device pixels per pixel of font size.
    d.stage = d.pass->GetStageMatrix();
    // The factor 20 turns twips into pixels: with a text scale of 1 and a stage scale of 0.05, one
    // pixel of font size is one device pixel.
    float s = TextScale(matrix) * d.stage.sy * 20.0f;
    // The negated test also catches NaN and negative scales.
    if (!(s >= kMinTextScale))
        s = kMinTextScale;
    d.textScale = s;
}

// Counts frames in which the matrix stayed exactly the same and the caller hinted that the text is
// static. A changed matrix restarts the count; an unchanged one without the hint leaves it as it
// is.
void QvxFormattedLines::DecideStaticMode(DisplayState& d, const VMatrix2D& matrix, bool staticHint)
{
    QvxGlyphParams& params = d.params;
    // Once reached, static mode lasts until PlaceDrawMatrix finds that the text has moved too far.
    if (m_flags & kStatic)
        params.isStatic = true;
    const uint32_t threshold = d.staticThreshold;
    if (threshold == 0 || params.isStatic)
        return;
    if (m_haveCachedMatrix && SameMatrix(matrix, m_cachedMatrix))
    {
        if (staticHint && m_staticFrames < threshold)
            ++m_staticFrames;
    }
    else
    {
        m_staticFrames = 0;
    }
    if (m_staticFrames >= threshold)
    {
        params.isStatic = true;
        // kRebuild forces a new batch, because the present one was built with parameters for
        // moving text.
        m_flags |= kStatic | kRebuild;
    }
}

// Chooses the matrix to draw with and returns true when the batch must be built again because of
// it.
bool QvxFormattedLines::PlaceDrawMatrix(DisplayState& d, const VMatrix2D& matrix)
{
    if (!d.params.isStatic)
    {
        // For moving text a new matrix alone is no reason to rebuild, since the batch is drawn
        // through it. A new stage is, and so is a new text scale once BuildBatch has chosen raster
        // or vector by size.
        const bool rebuild = !m_haveCachedStage || !SameMatrix(d.stage, m_cachedStage) ||
                             ((m_flags & kSizesTested) && d.textScale != m_cachedTextScale);
        m_cachedMatrix = matrix;
        m_haveCachedMatrix = true;
        d.drawMatrix = matrix;
        return rebuild;
    }
    if (!m_haveCachedMatrix || !m_haveCachedStage)
    {
        m_cachedMatrix = matrix;
        m_haveCachedMatrix = true;
        d.drawMatrix = matrix;
        return true;
    }
    d.drawMatrix = m_cachedMatrix;
    if (SameMatrix(matrix, m_cachedMatrix) && SameMatrix(d.stage, m_cachedStage))
        return false;
    // Both matrices are taken to device space, so the limit is measured where the movement is seen
    // and a stage change counts as well.
    VMatrix2D before = m_cachedStage;
    before.MultiplyRight(m_cachedMatrix);
    VMatrix2D now = d.stage;
    now.MultiplyRight(matrix);
    // Negated so that a NaN distance also leaves static mode.
    if (!(MatrixDistance(before, now) <= kStaticMoveLimit))
    {
        // Moved too far for pixel snapping: built again as moving text, until it has kept
        // still long enough once more.
        m_cachedMatrix = matrix;
        d.drawMatrix = matrix;
        m_flags &= uint8_t(~kStatic);
        m_staticFrames = 0;
        d.params.isStatic = false;
        return true;
    }
    // The offset is taken from the translation the batch was built at and rounded to whole device
    // pixels, so the glyphs keep their position within the pixel grid. Scale and shear stay those
    // of the cached matrix.
    d.drawMatrix.tx = m_cachedTranslationX + Snap(matrix.tx - m_cachedTranslationX, d.stage.sx);
    d.drawMatrix.ty = m_cachedTranslationY + Snap(matrix.ty - m_cachedTranslationY, d.stage.sy);
    return false;
}

bool QvxFormattedLines::CacheStageAndHighlights(DisplayState& d)
{
    m_cachedStage = d.stage;
    m_haveCachedStage = true;
    m_cachedTextScale = d.textScale;
    if (QvxHighlightList* highlights = d.highlights)
    {
        if (highlights->HasUnderlines())
            d.decorationsNeeded = true;
        // Changed highlights alter glyph colours or underlines that are already built in, so
        // everything is built again.
        if (!highlights->IsClean())
            m_flags |= kRebuild;
    }
    // BuildBatch records the scroll it built for, so a batch made at another horizontal scroll is
    // reported as stale.
    return int64_t(m_hScroll) != m_cachedHScroll;
}

void QvxFormattedLines::KeepOrDropBatch(DisplayState& d, bool changed)
{
    if (!m_batch)
        return;
    // The cheap checks come first; the manager is asked to verify the batch only when flags,
    // matrix, scroll and parameters all still match.
    bool keep = !(m_flags & kRebuild) && !changed && d.params == m_glyphParams && m_fontCache;
    if (keep)
    {
        ++m_verifyCount;
        keep = m_fontCache->VerifyBatchPackage(m_batch, d.context, d.textScale);
    }
    if (!keep)
    {
        ReleaseGlyphBatch();
        // The request is met by dropping the batch: with m_batch null, the next chance to build
        // one is taken.
        m_flags &= uint8_t(~kRebuild);
    }
}

bool QvxFormattedLines::DrawBatch(DisplayState& d)
{
    // True means that something is left for the vector pass, here all of the text.
    if (!m_batch || !m_fontCache)
        return true;
    m_fontCache->DisplayBatchPackage(m_batch, d.context, d.colorTransform, d.drawMatrix);
    d.batchDrawn = true;
    return !m_batch->package || m_batch->package->incomplete;
}

void QvxFormattedLines::PushTextClip(DisplayState& d)
{
    // The whole pass or any entry crossing an edge may ask for the clip, and only the first
    // request pushes it.
    if (d.clipPushed)
        return;
    PushClipMask(d.pass, d.drawMatrix, m_viewRect, d.maskActiveBefore ? kClipMaskNested : kClipMaskFirst);
    d.clipPushed = true;
}

void QvxFormattedLines::PopTextClip(DisplayState& d)
{
    if (!d.clipPushed || !d.renderer)
        return;
    // If no mask was active before, masking is simply switched off. Otherwise the same rectangle
    // is drawn again with the same matrix to undo only this level, so drawMatrix must not change
    // between push and pop.
    if (!d.maskActiveBefore)
        d.renderer->DisableMask();
    else
        PushClipMask(d.pass, d.drawMatrix, m_viewRect, kClipMaskPop);
}

// Works in two stages: it marks each visible entry that can be drawn as raster, then has the
// manager build a package from the lines. The vector pass later relies on the same marks to draw
// the rest.
void QvxFormattedLines::BuildBatch(DisplayState& d)
{
    const bool every = (m_flags & kShowEveryLine) != 0;
    const bool exact = (d.params.text.flags & kQvxGlyphExactSize) != 0;
    const bool blurred = d.params.text.blurX != 0 || d.params.text.blurY != 0;
    uint32_t rasterCount = 0;
    bool underlines = false;
    for (uint32_t i = 0; i < m_lines.Size(); ++i)
    {
        if (!every && !IsLineVisible(i, d.scrollOffset))
            continue;
        QvxLayoutGlyphIterator it;
        m_lines[i]->MakeGlyphIterator(&it, d.highlights);
        for (; !it.IsAtEnd(); it.Advance())
        {
            QvxLayoutGlyph* entry = it.Entry();
            // Marks from an earlier build are cleared first, as size, scale or font may have
            // changed since.
            entry->flags = uint16_t(entry->flags & ~QvxLayoutGlyph::kRaster);
            if (it.GetUnderlineStyle() != 0 && !(entry->flags & QvxLayoutGlyph::kParagraphEnd))
                underlines = true;
            if (!entry->HasGlyph() || (entry->flags & QvxLayoutGlyph::kNotDrawn) || it.GetImage())
                continue;
            // The size is cut to whole pixels, and an entry below one pixel is left out of the
            // batch.
            const uint32_t pixels = uint32_t(entry->GetSize());
            const QvxResolvedFont* resolved = it.GetFont();
            QvxFontResource* font = resolved ? resolved->FontResource() : nullptr;
            QvxTypeface* face = font ? font->Typeface() : nullptr;
            if (pixels == 0 || !face)
                continue;
            bool raster = false;
            // For a font with texture glyphs, a limit of 40 and a factor of 1.25 allow 50 device
            // pixels: size 24 at scale 2 is 48 and stays raster, at scale 2.5 it is 60 and becomes
            // vector. A face without outlines stays raster at any size, having no shape to draw.
            if (font->TexGlyphSet())
                raster = float(pixels) * d.textScale <= font->TextureGlyphSizeLimit() * d.rasterFactor ||
                         (face->Flags() & kQvxFontNoOutlines) != 0;
            else if (d.allowRaster)
            {
                VRectF bounds;
                face->GlyphBoundsOf(int32_t(entry->GetIndex()), &bounds);
                raster = m_fontCache->GlyphFitsRasterCache(bounds, float(pixels), d.textScale, exact, blurred, 1.0f);
            }
            if (raster)
            {
                entry->flags |= QvxLayoutGlyph::kRaster;
                ++rasterCount;
            }
        }
    }
    // From here on PlaceDrawMatrix treats a new text scale as a reason to rebuild, since the marks
    // hold only for this one.
    m_flags |= kSizesTested;
    if (underlines)
        m_flags |= kDecorations;
    else
        m_flags &= uint8_t(~kDecorations);

    // KeepOrDropBatch compares the next call's parameters with these.
    m_glyphParams = d.params;
    QvxLineGlyphSource source(this, d.highlights, d.scrollOffset);
    QvxGlyphViewState view;
    view.viewRect = m_viewRect;
    view.scrollX = float(m_hScroll);
    view.matrix = d.stage;
    view.matrix.MultiplyRight(d.drawMatrix);
    view.displayScale = d.textScale;
    view.flags = (m_flags & kTextFits) ? kQvxGlyphViewNoClip : 0u;
    m_batch = m_fontCache->CreateBatchPackage(VMemory::GlobalHeap->FindOwnerHeap(this), nullptr, &source, d.context,
                                              m_viewRect.left, m_viewRect.top, &view, d.params, rasterCount);
    ++m_buildCount;
    // The translation static text is snapped against in later frames.
    m_cachedTranslationX = d.drawMatrix.tx;
    m_cachedTranslationY = d.drawMatrix.ty;
    m_cachedHScroll = int64_t(m_hScroll);
    m_flags &= uint8_t(~kRebuild);
}

// What the vector pass reads for every entry.
struct QvxFormattedLines::VectorPass
{
    explicit VectorPass(DisplayState& state) : d(state) {}
    DisplayState& d;
    bool every = false;     // every line and entry, visible or not
    bool fits = false;      // the text lies inside the view: no clip mask
    float hScroll = 0.0f;
    bool fauxBold = false;
    bool fauxItalic = false;
    // Glyph outlines carry fill 1; the entry's colour comes in through the colour transform.
    QvxFillStyle white;
};

void QvxFormattedLines::DrawVectorPass(DisplayState& d)
{
    // When the lines themselves need clipping, the mask goes up before any shape is drawn;
    // otherwise single entries may still ask for it.
    if (NeedsClipMask(d.scrollOffset))
        PushTextClip(d);
    VectorPass v(d);
    v.every = (m_flags & kShowEveryLine) != 0;
    v.fits = (m_flags & kTextFits) != 0;
    v.hScroll = float(m_hScroll);
    v.fauxBold = (d.params.text.flags & kQvxGlyphFauxBold) != 0;
    v.fauxItalic = (d.params.text.flags & kQvxGlyphFauxItalic) != 0;
    v.white.SetColor(0xFFFFFFFFu);
    for (uint32_t i = 0; i < m_lines.Size(); ++i)
    {
        if (!v.every && !IsLineVisible(i, d.scrollOffset))
            continue;
        DrawVectorLine(v, m_lines[i]);
    }
}

void QvxFormattedLines::DrawVectorLine(VectorPass& v, QvxLayoutLine* line)
{
    DisplayState& d = v.d;
    float x = float(line->GetX()) + m_viewRect.left;
    // Glyph outlines are placed from the baseline, so the line's top, its baseline and the
    // vertical scroll are added up once for the line.
    const float y = float(line->GetY()) + m_viewRect.top + line->GetBaseline() + d.scrollOffset;
    QvxLayoutGlyphIterator it;
    line->MakeGlyphIterator(&it, d.highlights);
    for (; !it.IsAtEnd(); it.Advance())
    {
        const QvxLayoutGlyph* entry = it.Entry();
        const float advance = float(entry->GetAdvance());
        const uint32_t underline = it.GetUnderlineStyle();
        const bool notDrawn = (entry->flags & QvxLayoutGlyph::kNotDrawn) != 0;
        // Skips what the batch has drawn and what shows nothing. An undrawn entry with an
        // underline goes on, so that the underline is noticed below.
        if ((d.batchDrawn && (entry->flags & QvxLayoutGlyph::kRaster)) ||
            (notDrawn && underline == 0 && !it.GetImage()))
        {
            x += advance;
            continue;
        }
        float width = 0.0f;
        // The returned shape carries a reference, and each way out of this iteration has to
        // release it.
        QvxShapeBase* shape = VectorShapeOf(v, it, &width);
        const float left = x - v.hScroll;
        if (!v.every)
        {
            // Entries left of the view are passed, the first right of it ends the line,
            // and one across an edge needs the clip.
            if (left + width <= m_viewRect.left)
            {
                if (shape)
                    shape->Release();
                x += advance;
                continue;
            }
            if (left >= m_viewRect.right)
            {
                if (shape)
                    shape->Release();
                break;
            }
            if ((left < m_viewRect.left || left + width > m_viewRect.right) && !v.fits)
                PushTextClip(d);
        }
        if (underline != 0 && !(entry->flags & QvxLayoutGlyph::kParagraphEnd))
            d.decorationsNeeded = true;
        DrawVectorEntry(v, it, shape, TranslatedBy(d.drawMatrix, left, y));
        if (shape)
            shape->Release();
        x += advance;
    }
}

// Returns the shape to draw, or null for an image, an undrawn entry or a missing glyph or face.
// width receives the right edge in twips for the caller's view test and keeps its old value when
// nothing could be measured.
QvxShapeBase* QvxFormattedLines::VectorShapeOf(const VectorPass& v, const QvxLayoutGlyphIterator& it, float* width)
{
    const QvxLayoutGlyph* entry = it.Entry();
    if (QvxTextImage* image = it.GetImage())
    {
        *width = float(image->width);
        return nullptr;
    }
    const QvxResolvedFont* resolved = it.GetFont();
    QvxFontResource* font = resolved ? resolved->FontResource() : nullptr;
    QvxTypeface* face = font ? font->Typeface() : nullptr;
    if ((entry->flags & QvxLayoutGlyph::kNotDrawn) || !entry->HasGlyph() || !face)
        return nullptr;
    // Twips per font unit: size 12 makes the em 240 twips.
    const float g = entry->GetSize() * 20.0f / kQvxFontUnitsPerEm;
    if (!m_fontCache)
    {
        // The width is only used for the view test, which is skipped when every line is shown.
        if (!v.every)
        {
            VRectF bounds;
            face->GlyphBoundsOf(int32_t(entry->GetIndex()), &bounds);
            *width = bounds.right * g;
        }
        return face->GlyphShapeAt(int32_t(entry->GetIndex()));
    }
    const float em = face->Ascent() + face->Descent();
    const uint32_t style = resolved->Style();
    // Bold and italic are synthesised when either the text parameters or the resolved font's style
    // asks for them.
    QvxPathShape* glyph = m_fontCache->FindVectorGlyphLocked(
        font, entry->GetIndex(), 0, v.fauxBold || (style & kQvxStyleBold), v.fauxItalic || (style & kQvxStyleItalic),
        em * resolved->Adjustment1(), em * resolved->Adjustment2(), v.d.params.OutlineWidth(), v.d.context.log);
    if (glyph)
    {
        VRectF bounds;
        // The shape's own bounds are preferred when valid; otherwise the face's bounds for the
        // plain glyph stand in.
        if (glyph->Flags() & kQvxShapeBoundsValid)
            bounds = glyph->BoundsField();
        else
            face->GlyphBoundsOf(int32_t(entry->GetIndex()), &bounds);
        *width = bounds.right * g;
    }
    return glyph;
}

void QvxFormattedLines::DrawVectorEntry(VectorPass& v, const QvxLayoutGlyphIterator& it, QvxShapeBase* shape,
                                        const VMatrix2D& at)
{
    DisplayState& d = v.d;
    const QvxLayoutGlyph* entry = it.Entry();
    const float g = entry->GetSize() * 20.0f / kQvxFontUnitsPerEm;
    const uint32_t color = it.GetColor();
    if (QvxTextImage* image = it.GetImage())
    {
        if (image->drawing)
            DrawInlineImage(d, *image, at);
    }
    else if (shape)
    {
        VColorTransform transform = d.colorTransform;
        // A colour of 0 leaves the transform as it is. 0x80FF0000 multiplies red by 1, green and
        // blue by 0, and alpha by 128/255, about 0.5, which tints the white outline.
        if (color != 0)
        {
            VColorTransform own;
            own.redMultiply = float((color >> 16) & 0xFF) / 255.0f;
            own.greenMultiply = float((color >> 8) & 0xFF) / 255.0f;
            own.blueMultiply = float(color & 0xFF) / 255.0f;
            own.alphaMultiply = float(color >> 24) / 255.0f;
            transform.Combine(own);
        }
        QvxShapeDisplayContext context;
        context.pass = d.pass;
        // Outlines are in font units, so they are scaled to twips inside the position that at
        // already holds.
        context.matrix = ScaledBy(at, g);
        context.colorTransform = transform;
        context.fills = &v.white;
        context.fillCount = 1;
        shape->Display(context, false, nullptr);
    }
    else if (!(entry->flags & QvxLayoutGlyph::kNotDrawn) && !entry->HasGlyph() && d.renderer)
    {
        // A glyph the font lacks shows as a hairline box.
        VColor boxColor;
        d.colorTransform.ApplyToColor(boxColor, VColor{color});
        d.renderer->SetMatrix(ScaledBy(at, g));
        d.renderer->SetLineColor(boxColor);
        // Five points make four segments: the last point repeats the first to close the box.
        d.renderer->SetVertexData(kMissingGlyphBox, 5, kQvxVertexXY16, QvxCachedDataRef());
        d.renderer->DrawLineStrip(0, 4);
        // Unsets the vertex data, so that later drawing does not run on with the box.
        d.renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef());
    }
}

void QvxFormattedLines::DrawInlineImage(DisplayState& d, const QvxTextImage& image, const VMatrix2D& at)
{
    QvxShapeBase* drawing = image.drawing;
    QvxShapeDisplayContext context;
    context.pass = d.pass;
    context.matrix = at;
    context.matrix.MultiplyRight(image.placement);
    context.colorTransform = d.colorTransform;
    const QvxFillStyle* fills;
    const QvxStrokeStyle* strokes;
    // The image is drawn with its own fills and strokes, and the entry's text colour is not
    // applied.
    drawing->GetStyles(&fills, &context.fillCount, &strokes, &context.lineCount);
    context.fills = const_cast<QvxFillStyle*>(fills);
    context.lines = const_cast<QvxStrokeStyle*>(strokes);
    drawing->Display(context, false, nullptr);
}

// Joins neighbouring entries with the same underline style and colour into runs, so that a word
// gets one continuous line instead of a piece per glyph.
void QvxFormattedLines::DrawDecorations(DisplayState& d)
{
    VMatrix2D device = d.stage;
    device.MultiplyRight(d.drawMatrix);
    VMatrix2D inverse;
    inverse.SetInverseOf(device);
    const bool every = (m_flags & kShowEveryLine) != 0;
    const float hScroll = float(m_hScroll);

    for (uint32_t i = 0; i < m_lines.Size(); ++i)
    {
        if (!every && !IsLineVisible(i, d.scrollOffset))
            continue;
        QvxLayoutLine* line = m_lines[i];
        bool haveY = false;
        float underlineY = 0.0f, thickness = 1.0f, unit = 1.0f;
        bool inRun = false;
        float runStart = 0.0f, runLength = 0.0f;
        uint32_t runStyle = 0, runColor = 0;
        // Ends the current run, if there is one. It is called wherever a run can stop: at a gap,
        // at a change of style or colour, and at the end of the line.
        auto flush = [&] {
            if (inRun)
                DrawDecoration(runStart, underlineY, thickness, unit, m_viewRect, runLength, runStyle, runColor,
                               device, inverse);
            inRun = false;
        };

        float x = float(line->GetX()) + m_viewRect.left - hScroll;
        QvxLayoutGlyphIterator it;
        line->MakeGlyphIterator(&it, d.highlights);
        for (; !it.IsAtEnd(); it.Advance())
        {
            const QvxLayoutGlyph* entry = it.Entry();
            const float advance = float(entry->GetAdvance());
            if (!every && x >= m_viewRect.right)
                break;
            const uint32_t style = it.GetUnderlineStyle();
            const uint32_t color = it.GetUnderlineColor();
            const bool underlined =
                style != 0 && !(entry->flags & QvxLayoutGlyph::kParagraphEnd) && it.GetImage() == nullptr;
            if (!underlined || (!every && x + advance <= m_viewRect.left))
            {
                flush();
                x += advance;
                continue;
            }
            if (inRun && (style != runStyle || color != runColor))
                flush();
            // Worked out once per line, at its first visible underlined entry, so that all runs of
            // the line share one height and thickness.
            if (!haveY)
            {
                // On the device pixel grid below the baseline, one device pixel thick.
                const float height = float(line->GetHeight());
                const float baseline = line->GetBaseline();
                // Halfway between the baseline and the bottom of the line: with height 300 and
                // baseline 220 it lies 260 below the line's top.
                const float yy = baseline + d.scrollOffset + (height - baseline) / 2.0f + float(line->GetY()) +
                                 m_viewRect.top;
                VPointF onDevice;
                device.TransformPoint(onDevice, VPointF{x, yy});
                onDevice.y = std::floor(onDevice.y + 0.5f);
                VPointF back, below, beside;
                inverse.TransformPoint(back, onDevice);
                // Points one device pixel below and beside are mapped back to find the size of a
                // pixel in text units. At 0.05 pixels per twip that is 20 twips.
                inverse.TransformPoint(below, VPointF{onDevice.x, onDevice.y + 1.0f});
                inverse.TransformPoint(beside, VPointF{onDevice.x + 1.0f, onDevice.y});
                // Whole twips: the way back lands a hair off the grid, and the canvas cuts
                // toward zero.
                underlineY = std::floor(back.y + 0.5f);
                thickness = WholeTwips(std::fabs(below.y - back.y));
                unit = WholeTwips(std::fabs(beside.x - back.x));
                haveY = true;
            }
            if (!inRun)
            {
                inRun = true;
                runStart = x;
                runLength = 0.0f;
                runStyle = style;
                runColor = color;
            }
            runLength += advance;
            x += advance;
        }
        // Draws a run that reaches the end of the line or the right edge of the view, where the
        // loop stops without flushing.
        flush();
    }
}
