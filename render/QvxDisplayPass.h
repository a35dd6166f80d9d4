#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VRectF.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxMeshSet.h"

class QvxDisplayCharacter;
class VCallStats;
class QvxLogState;
class QvxRenderer;
class QvxRendererState;
class QvxRenderTarget;
class QvxFillTextureSource;
class QvxGradientDef;
class QvxResource;
class QvxResourceBinding;
class QvxResourceCache;
class QvxState;
class QvxStateSet;
class QvxTessellationCacheState;
class VRefCounted;
struct QvxFilterDesc;

// The render-target bookkeeping of bitmap filters. The display code keeps a copy of it
// around each filtered character (BeginFilters fills the copy, RenderFilterChain puts
// it back), so filtered characters inside filtered characters each have their own.
struct QvxFilterRecord
{
    bool keepTarget = false;
    uint32_t depth = 0;                                   // filter targets open
    const VColorTransform* savedColorTransform = nullptr; // the transform to draw the result with
    VRectF bounds;                                        // twips
    uint32_t width = 0;                                   // pixels
    uint32_t height = 0;
    float scaleX = 1.0f;                                  // of the stage matrix
    float scaleY = 1.0f;
    QvxRenderTarget* target = nullptr;                    // reference held
    const VMatrix4x4* savedMatrix3D = nullptr;            // 3D world matrix put aside, or null
};

// What ApplyCharacterState puts aside and RestoreCharacterState brings back.
struct QvxCharacterState
{
    const VColorTransform* colorTransform = nullptr;
    const VMatrix2D* matrix = nullptr;
    const VMatrix4x4* matrix3D = nullptr;
    const VMatrix4x4* perspective = nullptr;
    const VMatrix4x4* view = nullptr;
    bool in3D = false;
};

// The state of one drawing of a movie: the movie root makes one per displayed frame and
// hands it to every character's display operation. It carries the renderer, the 2D or
// 3D transformation and the colour transform in force while the display list is walked,
// the stack of masks and the render targets of bitmap filters. Masks, character states
// and filter records are pushed and popped in strictly nested order.
class QvxDisplayPass : public VHeapObject
{
public:
    static constexpr uint32_t kMaxStoredMasks = 64;
    // Filter targets larger than this many pixels a side are not asked for: the
    // character is drawn without its filters.
    static constexpr uint32_t kMaxTargetSize = 16384;

    // Fetches the renderer state (1) and the states 22, 12, 18, 4 and 16 from `states`
    // (may be null), holding each with a reference, and a reference on `movieObject`.
    QvxDisplayPass(QvxStateSet* states, VRefCounted* movieObject, void* movieValue, float scale,
                   const VMatrix2D& stageMatrix, VCallStats* statistics, bool keepTarget);
    ~QvxDisplayPass() override;
    QvxDisplayPass(const QvxDisplayPass&) = delete;
    QvxDisplayPass& operator=(const QvxDisplayPass&) = delete;

    // The renderer drawn through, or null when there is none.
    QvxRenderer* GetRenderer() const { return m_renderer; }
    QvxRendererState* GetRendererState() const { return m_rendererState; }
    QvxState* GetGradientParams() const { return m_states[1]; }
    QvxState* GetImageMaker() const { return m_states[2]; }
    QvxState* GetFontCache() const { return m_states[3]; }
    QvxLogState* GetLog() const;
    QvxState* GetMeshCacheState() const { return m_states[5]; }
    QvxTessellationCacheState* GetMeshCache() const;
    // What mesh generation and mesh drawing read of the pass.
    const QvxMeshPassInfo* MeshPassInfo() const { return &m_meshInfo; }
    // Where gradient and bitmap fills get their textures: the fills' own resources through
    // this pass unless the host sets another source (null: they get none).
    void SetFillTextures(QvxFillTextureSource* textures) { m_meshInfo.textures = textures; }
    // The binding through which fills held as binding indices find their resources: that
    // of the movie whose characters are being drawn (plain pointer; the movie root keeps
    // the definition alive). Characters defined by another movie (imports, loaded movies)
    // are drawn with that movie's binding set; the previous one is returned for putting
    // back. Null: such fills get no texture.
    const QvxResourceBinding* SetResourceBinding(const QvxResourceBinding* binding);
    const QvxResourceBinding* GetResourceBinding() const { return m_binding; }
    // The loader's resource cache, in which gradient images made while drawing are shared
    // (a reference is held). Null: each fill makes an image of its own.
    void SetResourceCache(QvxResourceCache* cache);
    QvxResourceCache* GetResourceCache() const { return m_resourceCache; }
    // The image resource of a gradient without one (drawing-API and morph gradients), made
    // with this pass's states and shared through its cache; one reference for the caller,
    // null when it cannot be made.
    QvxResource* CreateGradientImage(QvxGradientDef* gradient);
    VRefCounted* GetMovieObject() const { return m_movieObject; }
    void* GetMovieValue() const { return m_movieValue; }
    float GetScale() const { return m_scale; }
    const VMatrix2D& GetStageMatrix() const { return m_stageMatrix; }
    VCallStats* GetStatistics() const { return m_statistics; }

    const VColorTransform& GetColorTransform() const { return *m_colorTransform; }
    const VMatrix2D& GetMatrix() const { return *m_matrix; }
    const VMatrix4x4* GetMatrix3D() const { return m_matrix3D; }
    const VMatrix4x4* GetPerspective() const { return m_perspective; }
    const VMatrix4x4* GetView() const { return m_view; }
    bool In3D() const { return m_in3D; }
    QvxDisplayCharacter* GetCharacter() const { return m_character; }
    // Depth of mask drawing in progress: shapes drawn into a mask skip anti-aliasing.
    uint32_t DrawingMask() const { return m_drawingMask; }
    uint32_t MaskCount() const { return m_maskCount; }
    bool MaskActive() const { return m_maskActive != 0; }
    // The mask characters stored, innermost last (at most kMaxStoredMasks).
    QvxDisplayCharacter* const* Masks() const { return m_masks; }
    const QvxFilterRecord& GetFilterRecord() const { return m_filter; }

    // Makes the parent's world transformation current: a 3D world matrix when the
    // character or an ancestor has a 3D transform (the 2D matrix is then the identity),
    // else the parent's 2D world matrix.
    void SelectMatrix(QvxDisplayCharacter* character, VMatrix2D* storage2D, VMatrix4x4* storage3D);
    // Puts the current state aside into `saved` and makes the character's current: its
    // matrix and colour transform combined into the storage given, its 3D matrices
    // handed to the renderer.
    void ApplyCharacterState(QvxCharacterState* saved, QvxDisplayCharacter* character, VMatrix2D* storage2D,
                             VMatrix4x4* storage3D, VColorTransform* colorStorage);
    void RestoreCharacterState(const QvxCharacterState& saved);
    // The state in force now, for RestoreCharacterState to bring back.
    QvxCharacterState CurrentCharacterState() const
    {
        QvxCharacterState state;
        state.colorTransform = m_colorTransform;
        state.matrix = m_matrix;
        state.matrix3D = m_matrix3D;
        state.perspective = m_perspective;
        state.view = m_view;
        state.in3D = m_in3D;
        return state;
    }
    // The stage's 3D view and perspective (not owned; they outlive the pass): what
    // characters without matrices of their own are projected with.
    void SetStageMatrices3D(const VMatrix4x4* view, const VMatrix4x4* perspective)
    {
        m_view = view;
        m_perspective = perspective;
    }

    // Begins a mask level and draws the mask character into it.
    void PushMask(QvxDisplayCharacter* mask);
    // Ends the innermost mask level; the renderer hears of every level that ends.
    void PopMask();

    // Opens a filter target for the character when one of its filters is active; true
    // when the character is now to be drawn into it. `saved` receives the filter record
    // that RenderFilterChain puts back.
    bool BeginFilters(QvxFilterRecord* saved, QvxDisplayCharacter* character, const QvxFilterDesc* filters, uint32_t count);
    // Applies the filters to what was drawn into the target; `external` when the caller
    // supplied the target (no target or blend mode of the pass to pop).
    void RenderFilterChain(QvxFilterRecord* saved, QvxDisplayCharacter* character, const QvxFilterDesc* filters,
                           uint32_t count, bool external);
    // In keep-target mode: the target the last filtered character was rendered into, its
    // reference handed to the caller (null when none); the pass forgets it.
    QvxRenderTarget* TakeKeptTarget()
    {
        QvxRenderTarget* target = m_filter.target;
        m_filter.target = nullptr;
        return target;
    }
    // Applies a character's filters to a target the caller supplies.
    void DisplayFiltered(QvxDisplayCharacter* character, const QvxFilterDesc* filters, uint32_t count,
                         QvxRenderTarget* target, float left, float top, float right, float bottom, uint32_t width,
                         uint32_t height);

    // --- Characters the display list draws out of their place -------------------------
    // 3D characters met among 2D ones wait here (newest last, at most kMaxDeferred) until
    // the display list draws them, each in a layer of its own. The pass holds no
    // reference: whoever puts one here takes it off and draws it before the frame ends.
    static constexpr uint32_t kMaxDeferred = 64;
    bool PushDeferred(QvxDisplayCharacter* character)
    {
        if (m_deferredCount >= kMaxDeferred)
            return false;
        m_deferred[m_deferredCount++] = character;
        return true;
    }
    // The newest waiting character, taken off (its slot cleared), or null.
    QvxDisplayCharacter* PopDeferred()
    {
        if (m_deferredCount == 0)
            return nullptr;
        QvxDisplayCharacter* character = m_deferred[--m_deferredCount];
        m_deferred[m_deferredCount] = nullptr;
        return character;
    }
    uint32_t DeferredCount() const { return m_deferredCount; }
    // While deferred characters are drawn nothing more is deferred and no clip-depth
    // mask opens.
    bool DrawingDeferred() const { return m_drawingDeferred; }
    void SetDrawingDeferred(bool drawing) { m_drawingDeferred = drawing; }
    // Display lists being walked, one inside the other; Enter answers how many were open.
    uint32_t EnterDisplayList() { return m_listNesting++; }
    void LeaveDisplayList()
    {
        if (m_listNesting > 0)
            --m_listNesting;
    }

    // Whether a filter does anything: a blur above one pixel, a shadow, glow or bevel
    // whose colour is not fully transparent, or a colour matrix.
    static bool IsFilterActive(const QvxFilterDesc& filter);
    // The margins (twips) by which the active filters widen a character's bounds.
    static void FilterMargins(const QvxFilterDesc* filters, uint32_t count, float* horizontal, float* vertical);

private:
    const VColorTransform* m_colorTransform;
    const VMatrix2D* m_matrix;
    const VMatrix4x4* m_matrix3D = nullptr;
    const VMatrix4x4* m_perspective = nullptr;
    const VMatrix4x4* m_view = nullptr;
    bool m_in3D = false;
    QvxFilterRecord m_filter;
    QvxRendererState* m_rendererState = nullptr;
    QvxRenderer* m_renderer = nullptr;
    QvxDisplayCharacter* m_character = nullptr;
    // States 1, 22, 12, 18, 4 and 16, one reference each.
    QvxState* m_states[6] = {};
    const QvxResourceBinding* m_binding = nullptr;
    QvxResourceCache* m_resourceCache = nullptr;
    VRefCounted* m_movieObject;
    void* m_movieValue;
    float m_scale;
    VMatrix2D m_stageMatrix;
    VCallStats* m_statistics;
    uint32_t m_drawingMask = 0;
    uint32_t m_maskActive = 0;
    uint32_t m_maskCount = 0;
    QvxDisplayCharacter* m_masks[kMaxStoredMasks] = {};
    QvxMeshPassInfo m_meshInfo;
    QvxDisplayCharacter* m_deferred[kMaxDeferred] = {};
    uint32_t m_deferredCount = 0;
    uint32_t m_listNesting = 0;
    bool m_drawingDeferred = false;

    class FillTextures : public QvxFillTextureSource
    {
    public:
        explicit FillTextures(QvxDisplayPass* pass) : m_pass(pass) {}
        bool GetFillTexture(QvxFillStyle& fill, float coordinateScale, const VMatrix2D* extra,
                            QvxFillTexture* out) override;

    private:
        QvxDisplayPass* m_pass;
    };
    FillTextures m_fillTextures{this};
};
