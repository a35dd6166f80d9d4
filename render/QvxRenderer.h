#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VColor.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VRectF.h"
#include "loader/image/QvxTexture.h"

class QvxRenderer;
struct QvxFilterDesc;
class VCachedDataHandle;

// The host renderer and its textures. The host supplies them through the renderer state;
// everything this system draws goes through the operations below, and what a renderer
// does inside them is the host's business.

// A surface that filters draw into, made by PushRenderTarget.
class QvxRenderTarget : public VRefCounted
{
protected:
    ~QvxRenderTarget() override = default;
};

// A texture as a fill: the texture, the matrix from shape coordinates to texture
// coordinates 0 to 1, whether coordinates are clamped (else repeated) and whether the
// texture is sampled smoothly.
struct QvxFillTexture
{
    QvxTexture* texture = nullptr;
    VMatrix2D matrix;
    bool clamp = false;
    bool smooth = false;
};

// One textured rectangle: its corners in the matrix's space and its texture coordinates.
struct QvxTexturedCell
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float s0 = 0.0f;
    float t0 = 0.0f;
    float s1 = 0.0f;
    float t1 = 0.0f;
};

// What DrawFilter needs of one bitmap filter, in the target's pixels: the filter's render
// flags (blur, coloured, highlight, knockout, inner, hide object), blur radii (at least
// 1), passes, shadow offset, colours, strength and the colour transform to apply.
struct QvxFilterParams
{
    uint32_t renderFlags = 0;
    float blurX = 1.0f;
    float blurY = 1.0f;
    uint32_t passes = 1;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    uint32_t color = 0;
    uint32_t highlightColor = 0;
    float strength = 1.0f;
    VColorTransform colorTransform;
};

// How vertex or index data refers to the cache handle of the mesh that owns it, so that a
// renderer can keep converted copies. An empty reference means "no caching".
struct QvxCachedDataRef
{
    VCachedDataHandle* handle = nullptr;
    uintptr_t data = 0;
};

// Which data of a mesh ReleaseCachedData is about.
enum QvxCachedDataKind : uint32_t
{
    kQvxCachedVertexData = 1,
    kQvxCachedIndexData = 2,
};

// Index formats of SetIndexData.
enum QvxIndexFormat : uint32_t
{
    kQvxIndexNone = 0,
    kQvxIndex16 = 1,
};

// BeginMask: the first mask level, or a mask nested inside the one in force.
enum QvxMaskMode : uint32_t
{
    kQvxMaskFirst = 0,
    kQvxMaskNested = 1,
};

// One textured rectangle of a glyph batch: where it lies (twips, in the space of the
// matrix set before the draw), the part of the texture it shows (0 to 1) and its colour
// (0xAARRGGBB, which tints the texture's coverage).
struct QvxGlyphQuad
{
    VRectF screen;
    VRectF uv;
    uint32_t color = 0;
};

// What a renderer keeps of a glyph batch between frames (converted vertices, say). The
// batch's owner holds it and lets it go when the quads change; a renderer that keeps
// nothing leaves it null.
class QvxGlyphBatchCache : public VRefCounted
{
protected:
    ~QvxGlyphBatchCache() override = default;
};

// The host's description of where a movie is drawn (pixels): the buffer, the part of it
// the movie fills, the scissor rectangle, the scale and the aspect ratio of a pixel (its
// width over its height). The host hands it to the movie; each frame hands it back to the
// renderer as it stands.
struct QvxViewport
{
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t scissorLeft = 0;
    int32_t scissorTop = 0;
    int32_t scissorWidth = 0;
    int32_t scissorHeight = 0;
    float scale = 1.0f;
    float aspectRatio = 1.0f;
    uint32_t flags = 0;
};
static_assert(sizeof(QvxViewport) == 52, "QvxViewport is the host's 52-byte record");

// What a movie's script set on a clip for the renderer: a text, a number and up to 16
// numbers (a matrix). `flags` bit 1 the text, 2 the number; `matrixCount` numbers count.
// Valid only during the call that hands it over.
struct QvxRendererUserData
{
    const char* string = nullptr;
    float number = 0.0f;
    const float* matrix = nullptr;
    uint32_t matrixCount = 0;
    uint32_t flags = 0;
};

// Layers a renderer is told of: characters drawn out of their place in the display list
// (3D characters deferred by the display list).
enum : uint32_t
{
    kQvxLayerDeferred3D = 2,
};

// Bits of the renderer's own capability word.
enum : uint32_t
{
    // The renderer tells its event listeners when a frame ends; caches age by them.
    kQvxRendererFrameEvents = 0x20000,
    // The renderer tells its event listeners when its device changes or goes away.
    kQvxRendererDeviceEvents = 0x40000,
    kQvxRendererEventMask = kQvxRendererFrameEvents | kQvxRendererDeviceEvents,
};

// Events a renderer sends; any other code is the renderer's own (a frame end, say), which
// listeners treat as a tick of time.
enum : uint32_t
{
    // The renderer is going away: listeners forget it (they may unregister from inside
    // the call).
    kQvxRendererEventGone = 1,
};

// Told of a renderer's events, on the thread that drives the renderer. A listener
// unregisters before it goes away.
class QvxRendererEventListener
{
public:
    virtual ~QvxRendererEventListener() = default;
    virtual void OnRendererEvent(QvxRenderer* renderer, uint32_t event) = 0;
};

// The host renderer. Counted with interlocked references: the renderer state and every
// display pass that draws with it hold one.
class QvxRenderer : public QvxTextureFactory
{
public:
    // The capability word (the bits above); a renderer without events keeps the default.
    virtual uint32_t GetCapabilities() const { return 0; }
    // Whether the renderer draws filters from cached render targets; a renderer without
    // filter support keeps the default.
    virtual bool SupportsFilters() const { return false; }
    // Whether a character whose last filter is this blurring one needs one more pass that
    // copies the result, so the blurred image can be cached.
    virtual bool NeedsExtraFilterPass(const QvxFilterDesc& filter) const
    {
        (void)filter;
        return false;
    }
    // Event listeners; a renderer without events keeps these defaults, which register
    // nothing.
    virtual void AddEventListener(QvxRendererEventListener* listener) { (void)listener; }
    virtual void RemoveEventListener(QvxRendererEventListener* listener) { (void)listener; }

    // Draws quads[first] to quads[first + count - 1] of an array of `quadCount` glyph
    // quads with one A8 texture, under the matrix set before and the colour transform.
    // `cache` is the slot in which the renderer may keep what it made of the array (the
    // caller releases it when the quads change).
    virtual void DrawGlyphBatch(const QvxGlyphQuad* quads, uint32_t quadCount, uint32_t first, uint32_t count,
                                QvxTexture* texture, const VColorTransform& transform,
                                QvxGlyphBatchCache** cache) = 0;

    // State for the draws that follow.
    virtual void SetMatrix(const VMatrix2D& matrix) = 0;
    // Null clears the 3D world matrix.
    virtual void SetWorldMatrix3D(const VMatrix4x4* matrix) = 0;
    virtual void SetView(const VMatrix4x4& view) = 0;
    virtual void SetPerspective(const VMatrix4x4& projection) = 0;
    virtual void SetColorTransform(const VColorTransform& transform) = 0;

    // Vertices in one of the vertex formats (kinds 0 to 4), and 16-bit indices. A call
    // with all arguments zero clears the data.
    virtual void SetVertexData(const void* vertices, uint32_t count, uint32_t formatKind, QvxCachedDataRef cache) = 0;
    virtual void SetIndexData(const void* indices, uint32_t count, uint32_t indexFormat, QvxCachedDataRef cache) = 0;
    // The mesh that owned the handle is gone or rebuilt: whatever the renderer keeps for
    // that data (QvxCachedDataKind) is stale.
    virtual void ReleaseCachedData(VCachedDataHandle* handle, uint32_t kind) = 0;
    // A handle this renderer owns is detached by its mesh: the renderer forgets it and
    // clears its links and owner. A renderer that never owns handles keeps the default.
    virtual void DetachCachedData(VCachedDataHandle* handle);

    virtual void DrawIndexedTriangleList(uint32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                         uint32_t startIndex, uint32_t triangleCount) = 0;
    virtual void DrawLineStrip(uint32_t firstVertex, uint32_t segmentCount) = 0;

    virtual void SetLineColor(VColor color) = 0;
    virtual void SetSolidFill(VColor color) = 0;
    virtual void SetTexturedFill(const QvxFillTexture& fill) = 0;
    // The fill mode of an anti-aliased mesh and up to three textures (null where absent).
    virtual void SetFillTextures(uint32_t fillMode, const QvxFillTexture* fill0, const QvxFillTexture* fill1,
                                 const QvxFillTexture* fill2) = 0;

    virtual void DrawTexturedCells(const QvxTexturedCell* cells, uint32_t count, uint32_t textureId,
                                   const VMatrix2D& matrix) = 0;

    // Masks: what is drawn between BeginMask and EndMaskDefinition defines the mask; what
    // follows is clipped by it until DisableMask.
    virtual void BeginMask(uint32_t mode) = 0;
    virtual void EndMaskDefinition() = 0;
    virtual void DisableMask() = 0;
    // The innermost of several nested masks ends: what follows is clipped by the masks
    // outside it again. (DisableMask ends the outermost.)
    virtual void EndNestedMask() = 0;
    virtual void PushBlendMode(uint32_t mode) = 0;
    virtual void PopBlendMode() = 0;

    // Filters draw a character into render targets and combine them.
    virtual void PrepareFilterTarget() = 0;
    // A target for the bounds (twips) at that size in pixels, with one reference for the
    // caller, or null when the renderer cannot give one.
    virtual QvxRenderTarget* PushRenderTarget(const VRectF& boundsTwips, uint32_t width, uint32_t height,
                                              bool first) = 0;
    virtual void PopRenderTarget() = 0;
    virtual void DrawFilter(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                            const QvxFilterParams& params, bool last) = 0;
    virtual void DrawColorMatrix(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                                 const float (&matrix)[20], bool last) = 0;

    // Draws an image a filtered character was rendered into earlier and kept (its content
    // through its filters), from `sourceRect` of the image (pixels) onto `destBounds`
    // (twips, under the matrix set before), with the colour transform in force. A renderer
    // without a path of its own keeps this default, which draws it as a colour matrix
    // that only applies the transform.
    virtual void DrawCachedImage(QvxRenderTarget* image, const VRectF& sourceRect, const VRectF& destBounds,
                                 const VColorTransform& transform)
    {
        const float multiply[4] = {transform.redMultiply, transform.greenMultiply, transform.blueMultiply, 1.0f};
        const float add[4] = {transform.redAdd, transform.greenAdd, transform.blueAdd, transform.alphaAdd};
        float matrix[20] = {};
        for (int channel = 0; channel < 4; ++channel)
        {
            matrix[channel * 4 + channel] = multiply[channel] * transform.alphaMultiply;
            matrix[16 + channel] = add[channel] / 255.0f * transform.alphaMultiply;
        }
        DrawColorMatrix(image, sourceRect, destBounds, matrix, true);
    }

    // --- Frames, stage matrices and script data -------------------------------------
    // A renderer that needs none of these keeps the defaults.
    // A movie's frame begins: the background colour (0xAARRGGBB), the viewport and the
    // part of the stage it shows (twips).
    virtual void BeginFrame(uint32_t backgroundColor, const QvxViewport& viewport, float x0, float x1, float y0,
                            float y1)
    {
        (void)backgroundColor;
        (void)viewport;
        (void)x0;
        (void)x1;
        (void)y0;
        (void)y1;
    }
    virtual void EndFrame() {}
    // Builds the stage's 3D view and perspective for the visible rectangle (twips) and a
    // field of view (degrees); `final` for matrices used once (an off-screen pass). The
    // default looks at the rectangle's centre from the distance at which the angle
    // spans its height, with a right-handed projection onto normalized coordinates.
    virtual void MakeViewAndPerspective(VMatrix4x4* view, VMatrix4x4* perspective, const VRectF& visibleRect,
                                        float fieldOfViewDegrees, bool final);
    // Characters drawn out of display-list order are bracketed by these.
    virtual void BeginLayer(uint32_t kind) { (void)kind; }
    virtual void EndLayer(uint32_t kind) { (void)kind; }
    // A clip's renderer data, handed over before its children are drawn; the pop follows
    // its last child.
    virtual void PushUserData(const QvxRendererUserData& data) { (void)data; }
    virtual void PopUserData() {}

protected:
    ~QvxRenderer() override = default;
};
