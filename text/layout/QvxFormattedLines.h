#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/QvxGlyphParams.h"
#include "text/layout/QvxLayoutLine.h"

class QvxDisplayPass;
class QvxDrawingCanvas;
class QvxFontCacheManagerImpl;
class QvxFontCacheState;
class QvxFormattedLines;
class QvxHighlightList;
class QvxLayoutGlyphIterator;
class QvxShapeBase;
class QvxTextImage;
struct QvxGlyphBatchHandle;
struct VMatrix4x4;

// A line found by a search: the buffer (null for none), the line index and the buffer's
// show-every-line flag.
struct QvxLineCursor
{
    QvxFormattedLines* buffer = nullptr;
    uint32_t reserved0 = 0;
    uint32_t index = 0;
    uint32_t reserved1 = 0;
    bool showEveryLine = false;

    bool IsEmpty() const { return buffer == nullptr; }
};

// The result of laying out a text: its lines in text order (sorted by text position and
// by y), owned by the buffer and allocated in the heap that owns it, with the scrolling
// and drawing state of the view that shows them. The formatter fills the lines; the view,
// the editor, the highlight drawing and static text read them. One thread; no locks.
class QvxFormattedLines
{
public:
    enum : uint8_t
    {
        kRebuild = 0x01,         // the glyph batch and decorations are stale
        kDecorations = 0x02,     // decorations must be drawn
        kShowEveryLine = 0x04,   // no visibility test
        kStatic = 0x08,
        kSizesTested = 0x10,     // glyph sizes were tested against the raster cache
        kTextFits = 0x20,        // no clip mask for glyphs
    };
    // How far a line may overhang the bottom of the view and still count as visible.
    static constexpr float kVisibleSlack = 20.0f;

    QvxFormattedLines();
    ~QvxFormattedLines();
    QvxFormattedLines(const QvxFormattedLines&) = delete;
    QvxFormattedLines& operator=(const QvxFormattedLines&) = delete;

    uint32_t LineCount() const { return m_lines.Size(); }
    // The line without marking the buffer for a rebuild (readers that draw nothing).
    QvxLayoutLine* PeekLine(uint32_t index) const { return index < m_lines.Size() ? m_lines[index] : nullptr; }

    // A line of `entries` glyph entries and room for `refs` references, inserted at
    // `index` (at most the line count); null when the index is past the end, the size
    // does not fit or the heap fails.
    QvxLayoutLine* CreateLine(uint32_t index, uint32_t entries, uint32_t refs, bool longForm);
    // Releases the references of the lines in [first, first + count) that hold them and
    // frees them; a range reaching past the end is cut at it.
    void DeleteLines(uint32_t first, uint32_t count);
    // The line, or null past the end; marks the buffer for a rebuild.
    QvxLayoutLine* GetLine(uint32_t index);

    uint32_t GetFirstVisibleLine() const { return m_firstVisibleLine; }
    void SetFirstVisibleLine(uint32_t index);
    uint32_t GetHScroll() const { return m_hScroll; }
    void SetHScroll(uint32_t twips) { m_hScroll = twips; }
    const VRectF& GetViewRect() const { return m_viewRect; }
    // A new rectangle shows other lines and clips them elsewhere: the glyph batch is stale.
    void SetViewRect(const VRectF& rect)
    {
        if (rect.left != m_viewRect.left || rect.top != m_viewRect.top || rect.right != m_viewRect.right ||
            rect.bottom != m_viewRect.bottom)
            m_flags |= kRebuild;
        m_viewRect = rect;
    }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    void AddFlags(uint8_t flags) { m_flags = uint8_t(m_flags | flags); }
    void ClearFlags(uint8_t flags) { m_flags = uint8_t(m_flags & ~flags); }
    const QvxGlyphParams& GetGlyphParams() const { return m_glyphParams; }
    float GetCachedTextScale() const { return m_cachedTextScale; }
    int64_t GetCachedHScroll() const { return m_cachedHScroll; }
    QvxDrawingCanvas* GetDecorationCanvas() const { return m_decorationCanvas; }
    QvxGlyphBatchHandle* GetGlyphBatch() const { return m_batch; }
    uint32_t GetStaticFrameCount() const { return m_staticFrames; }
    // How often Display built its glyph batch and asked the font cache to confirm it.
    uint32_t GetBatchBuildCount() const { return m_buildCount; }
    uint32_t GetBatchVerifyCount() const { return m_verifyCount; }

    // Draws the visible lines in one frame: raster glyphs through one glyph batch of the
    // font cache, kept from frame to frame while the text, the stage scale, the scroll,
    // the highlights and the glyph parameters stay; other glyphs as vector shapes, inline
    // images, a hairline box for glyphs the font lacks, and underlines. Text that keeps
    // still for the font cache's threshold of frames (with `staticHint`) switches to a
    // static mode in which small moves only shift the batch by whole device pixels.
    void Display(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                 bool staticHint, const QvxGlyphParams& params, QvxHighlightList* highlights);
    // Gives the glyph batch back to the font cache (the next display builds one again).
    void ReleaseGlyphBatch();
    // The power of the square root of 2 (from 1 to its 31st) nearest to a ratio of areas;
    // halfway between two takes the higher.
    static float PerspectiveScaleStep(float ratio);

    // y of the first visible line less y of line 0; 0 when the first visible line is 0
    // or out of range.
    int32_t FirstVisibleOffset() const;
    bool IsLineVisible(uint32_t index, float offset) const;
    bool IsLineVisibleScrolled(uint32_t index) const { return IsLineVisible(index, -float(FirstVisibleOffset())); }
    // True when the first visible line has a size, starts inside the view and ends
    // below it.
    bool NeedsClipMask(float offset) const;
    int32_t MinLineHeight() const;
    // Scales every line and entry by `factor` (fitting text to its view); marks the
    // buffer for a rebuild and returns the number of lines.
    uint32_t ScaleLines(float factor);

    // The line that holds the position (its end included).
    QvxLineCursor FindLineByPosition(int32_t pos);
    // The line whose band [top, top + height + leading) holds y.
    QvxLineCursor FindLineByY(float y);
    // Among the lines that share the top of the line found by y, the first whose
    // [x, x + width) holds x.
    QvxLineCursor FindLineAtPoint(float x, float y);

    // The matrix's scale across its x axis: with u and v the images of the unit vectors,
    // |det| / |u| (the height of their parallelogram over u), or |v| when u is zero.
    static float TextScale(const VMatrix2D& matrix);

    // Adds one underline of `style` (1 single, 2 thick, 3 dotted, 4 dithered single, 5
    // dithered thick; others draw nothing) from (x, y), `length` twips long, to the
    // decoration canvas, clipped to `clip`. `thickness` and `unit` are the height and
    // width of one device pixel in twips; dashes are snapped to device pixels through
    // `matrix` and back through `inverse`.
    void DrawDecoration(float x, float y, float thickness, float unit, const VRectF& clip, float length,
                        uint32_t style, uint32_t color, const VMatrix2D& matrix, const VMatrix2D& inverse);

    // Modes of PushClipMask: the first mask, a mask inside one already in force, or the end
    // of a nested clip mask (the masks outside it clip again).
    enum ClipMaskMode : uint32_t
    {
        kClipMaskFirst = 0,
        kClipMaskNested = 1,
        kClipMaskPop = 2,
    };
    // Draws the view rectangle into the renderer's mask as two triangles of 16-bit
    // coordinates from the view's corner; a side longer than 32767 twips is drawn as
    // 32767 under a matrix scaled by side / 32767.
    static void PushClipMask(QvxDisplayPass* pass, const VMatrix2D& matrix, const VRectF& view, uint32_t mode);

private:
    // The steps of Display.
    struct DisplayState;
    void TakeFontCacheSettings(DisplayState& d);
    // Answers the 3D world matrix to put back afterwards, or null.
    const VMatrix4x4* ScaleForPerspective(DisplayState& d, VMatrix2D* matrix, VMatrix4x4* scaledWorld);
    void TakeTextScale(DisplayState& d, const VMatrix2D& matrix);
    void DecideStaticMode(DisplayState& d, const VMatrix2D& matrix, bool staticHint);
    // Answers whether the matrix change asks for a new batch.
    bool PlaceDrawMatrix(DisplayState& d, const VMatrix2D& matrix);
    // Answers whether the horizontal scroll changed since the batch was built.
    bool CacheStageAndHighlights(DisplayState& d);
    void KeepOrDropBatch(DisplayState& d, bool changed);
    void BuildBatch(DisplayState& d);
    // Answers whether glyphs are still missing from the batch (or there is none).
    bool DrawBatch(DisplayState& d);
    void PushTextClip(DisplayState& d);
    void PopTextClip(DisplayState& d);
    // The vector pass: the glyphs the batch does not draw, inline images, missing-glyph
    // boxes.
    struct VectorPass;
    void DrawVectorPass(DisplayState& d);
    void DrawVectorLine(VectorPass& v, QvxLayoutLine* line);
    // The outline of an entry (null for none; the caller releases it) and the width it
    // covers.
    QvxShapeBase* VectorShapeOf(const VectorPass& v, const QvxLayoutGlyphIterator& it, float* width);
    void DrawVectorEntry(VectorPass& v, const QvxLayoutGlyphIterator& it, QvxShapeBase* shape, const VMatrix2D& at);
    static void DrawInlineImage(DisplayState& d, const QvxTextImage& image, const VMatrix2D& at);
    void DrawDecorations(DisplayState& d);
    void AdoptFontCache(QvxFontCacheState* state);
    // The step by which the pass's perspective enlarges the view rectangle drawn with
    // `matrix`: its projected area over its area without the division by depth.
    float PerspectiveScale(QvxDisplayPass* pass, const VMatrix2D& matrix) const;

    template <class Before>
    uint32_t LowerBound(Before before) const;
    QvxLineCursor CursorAt(uint32_t index);

    VArray<QvxLayoutLine*> m_lines;
    uint32_t m_firstVisibleLine = 0;
    VRectF m_viewRect;
    uint32_t m_hScroll = 0;
    float m_cachedTextScale = -1.0f;
    uint8_t m_flags = 0;
    QvxGlyphParams m_glyphParams;
    QvxDrawingCanvas* m_decorationCanvas = nullptr;
    int64_t m_cachedHScroll = -1;

    QvxGlyphBatchHandle* m_batch = nullptr;
    QvxFontCacheManagerImpl* m_fontCache = nullptr;
    // Held so that the manager, which owns the batch handle, outlives the buffer's use of it.
    QvxFontCacheState* m_fontCacheState = nullptr;
    VMatrix2D m_cachedMatrix;
    VMatrix2D m_cachedStage;
    float m_cachedTranslationX = 0.0f;
    float m_cachedTranslationY = 0.0f;
    bool m_haveCachedMatrix = false;
    bool m_haveCachedStage = false;
    uint32_t m_staticFrames = 0;
    uint32_t m_buildCount = 0;
    uint32_t m_verifyCount = 0;
};
