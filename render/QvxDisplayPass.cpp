/*
 * Carries the drawing state of one walk through a display list: matrices, colour transform, mask
 * levels and filter targets. A caller saves and sets a character's state with ApplyCharacterState,
 * draws, then hands the saved copy to RestoreCharacterState. The current transforms are plain
 * pointers into storage the caller owns, so that storage must live until the state is restored.
 * BeginFilters redirects drawing into an off-screen target, and RenderFilterChain runs the filters
 * from target to target and puts the outer filter record back. Calls must nest strictly, because
 * each saved copy describes the level just outside it.
 */
#include "render/QvxDisplayPass.h"

#include <cmath>

#include "kernel/VRefCounted.h"
#include "loader/states/QvxLogState.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/states/QvxStateSet.h"
#include "render/QvxDisplayCharacter.h"
#include "render/fill/QvxFillStyle.h"
#include "render/QvxFilterDesc.h"
#include "render/fill/QvxGradientMaker.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/mesh/QvxTessellationCache.h"

namespace
{
// The pass points at these constants when no transform applies, so GetColorTransform and GetMatrix
// can dereference without a null check. They have static lifetime and therefore outlast any pass.
const VColorTransform kIdentityColor;
const VMatrix2D kIdentity2D;
const VMatrix4x4 kIdentity4x4;

// The order here fixes the indices into m_states: the getters read slots 1 to 5 by number and the
// constructor reads slot 0. Reordering the table means changing them too.
const uint32_t kPassStates[6] = {kQvxStateRenderer, kQvxStateGradientParams, kQvxStateImageMaker,
                                 kQvxStateFontCache,  kQvxStateLog,           kQvxStateTessellationCache};

// A target size in pixels from a length in twips; 0 for lengths that are not positive
// or not numbers, and beyond the limit.
uint32_t TargetSize(float twips, float scale)
{
    // Rounds up so a partly covered pixel still gets room: 101 twips at 0.05 pixels per twip give
    // 5.05, hence 6.
    float pixels = std::ceil(twips * scale);
    // Written as a negated comparison because a NaN fails every comparison and so ends up here as
    // well.
    if (!(pixels > 0.0f))
        return 0;
    // Must come before the cast, since converting a float too large for uint32_t is undefined. The
    // result, 16385 for a limit of 16384, is what BeginFilters recognises as too large.
    if (pixels > float(QvxDisplayPass::kMaxTargetSize))
        return QvxDisplayPass::kMaxTargetSize + 1;
    return uint32_t(pixels);
}
}

QvxDisplayPass::QvxDisplayPass(QvxStateSet* states, VRefCounted* movieObject, void* movieValue, float scale,
                               const VMatrix2D& stageMatrix, VCallStats* statistics, bool keepTarget)
    : m_colorTransform(&kIdentityColor),
      m_matrix(&kIdentity2D),
      m_movieObject(movieObject),
      m_movieValue(movieValue),
      m_scale(scale),
      m_stageMatrix(stageMatrix),
      m_statistics(statistics)
{
    m_filter.keepTarget = keepTarget;
    // Without a state set all six slots keep their null initial value, and the pass works with no
    // renderer, caches or log.
    if (states)
        states->FetchStates(m_states, kPassStates, 6);
    // The renderer pointer is borrowed from the renderer state. It takes no reference of its own
    // here; the one held on the state in slot 0 is what the pass releases at the end.
    m_rendererState = static_cast<QvxRendererState*>(m_states[0]);
    m_renderer = m_rendererState ? m_rendererState->GetRenderer() : nullptr;
    if (m_movieObject)
        m_movieObject->AddRef();
    m_meshInfo.rendererState = m_rendererState;
    // GetMeshCache reads slot 5, so this has to follow FetchStates.
    m_meshInfo.meshCache = GetMeshCache();
    m_meshInfo.pixelScale = scale;
    m_meshInfo.textures = &m_fillTextures;
    m_meshInfo.statistics = statistics;
}

bool QvxDisplayPass::FillTextures::GetFillTexture(QvxFillStyle& fill, float coordinateScale, const VMatrix2D* extra,
                                                  QvxFillTexture* out)
{
    return fill.GetFillTexture(out, m_pass, coordinateScale, extra);
}

// Checks the state's id before casting, so an empty slot or a state of another kind yields null
// instead of a wrongly typed pointer.
QvxTessellationCacheState* QvxDisplayPass::GetMeshCache() const
{
    QvxState* state = m_states[5];
    return state && state->GetStateId() == kQvxStateTessellationCache ? static_cast<QvxTessellationCacheState*>(state)
                                                                    : nullptr;
}

QvxDisplayPass::~QvxDisplayPass()
{
    for (QvxState*& state : m_states)
        if (state)
        {
            state->Release();
            state = nullptr;
        }
    if (m_movieObject)
        m_movieObject->Release();
    if (m_resourceCache)
        m_resourceCache->Release();
    // A target is still here if a kept one was never fetched. TakeKeptTarget clears the pointer,
    // so a target handed out is not released a second time.
    if (m_filter.target)
        m_filter.target->Release();
}

const QvxResourceBinding* QvxDisplayPass::SetResourceBinding(const QvxResourceBinding* binding)
{
    const QvxResourceBinding* previous = m_binding;
    m_binding = binding;
    return previous;
}

void QvxDisplayPass::SetResourceCache(QvxResourceCache* cache)
{
    // The new reference is taken before the old one is dropped: if the same cache is set again and
    // the pass holds its last reference, the other order would destroy it.
    if (cache)
        cache->AddRef();
    if (m_resourceCache)
        m_resourceCache->Release();
    m_resourceCache = cache;
}

QvxResource* QvxDisplayPass::CreateGradientImage(QvxGradientDef* gradient)
{
    // Both states are checked by id before the cast. A missing or mismatched one is passed on as
    // null, as is the table when no resource cache is set.
    QvxState* params = GetGradientParams();
    QvxState* maker = GetImageMaker();
    const QvxGradientParams* gradientParams =
        params && params->GetStateId() == kQvxStateGradientParams ? static_cast<const QvxGradientParams*>(params)
                                                                  : nullptr;
    QvxImageMaker* imageMaker =
        maker && maker->GetStateId() == kQvxStateImageMaker ? static_cast<QvxImageMaker*>(maker) : nullptr;
    // Made on the displaying thread, so the texture is uploaded at once.
    return QvxGradientMaker::MakeImageResource(gradient, m_resourceCache ? m_resourceCache->Table() : nullptr,
                                               gradientParams, imageMaker, m_rendererState, GetLog(), false);
}

QvxLogState* QvxDisplayPass::GetLog() const
{
    return static_cast<QvxLogState*>(m_states[4]);
}

// Uses the parent's world and not the character's, because ApplyCharacterState adds the
// character's own matrix afterwards; including it here would apply it twice. Only a pointer to the
// chosen storage is kept, so both storages must outlive its use. A character without a parent
// starts from the identity.
void QvxDisplayPass::SelectMatrix(QvxDisplayCharacter* character, VMatrix2D* storage2D, VMatrix4x4* storage3D)
{
    QvxDisplayCharacter* parent = character->GetDisplayParent();
    if (character->Has3DTransform(true))
    {
        if (parent)
            parent->ComputeWorldMatrix3D(storage3D);
        else
            storage3D->SetIdentity();
        m_matrix3D = storage3D;
        m_matrix = &kIdentity2D;
        return;
    }
    if (parent)
        parent->ComputeWorldMatrix(storage2D);
    else
        storage2D->SetIdentity();
    m_matrix = storage2D;
    m_matrix3D = nullptr;
}

// Each nesting level needs storage of its own. `saved` keeps pointers to the outer level's values,
// so writing into that same storage would change what RestoreCharacterState brings back.
void QvxDisplayPass::ApplyCharacterState(QvxCharacterState* saved, QvxDisplayCharacter* character, VMatrix2D* storage2D,
                                         VMatrix4x4* storage3D, VColorTransform* colorStorage)
{
    *saved = CurrentCharacterState();

    *storage2D = *saved->matrix;
    m_character = character;
    if (!m_in3D)
    {
        // Inside 3D this step is skipped: the character's 2D matrix goes into the 3D product
        // below, and m_matrix stays the identity.
        storage2D->MultiplyRight(character->GetMatrix());
        m_matrix = storage2D;
    }
    *colorStorage = *saved->colorTransform;
    colorStorage->Combine(character->GetColorTransform());
    m_colorTransform = colorStorage;

    const VMatrix4x4* own = character->GetMatrix3D();
    // Purely 2D characters end here, without the renderer being given a world matrix.
    if (!m_in3D && !own)
        return;

    // The character's part of the world: its own 3D matrix (identity without one) on
    // top of the 2D world so far when the pass enters 3D here, or on top of its own 2D
    // matrix when the pass is in 3D already. That part applies first, then the world
    // matrix of the levels above.
    VMatrix4x4 part;
    VMatrix4x4 flat;
    if (!m_in3D)
    {
        // storage2D already holds the character's own matrix at this point. With an outer shift of
        // 100 and an own shift of 20, the flat matrix shifts by 120, and the character's 3D matrix
        // is applied before it.
        flat.SetFromMatrix2D(*storage2D);
        m_in3D = true;
    }
    else
    {
        flat.SetFromMatrix2D(character->GetMatrix());
    }
    part.SetProduct(own ? *own : kIdentity4x4, flat);
    storage3D->SetProduct(part, saved->matrix3D ? *saved->matrix3D : kIdentity4x4);
    m_matrix3D = storage3D;
    if (m_renderer)
        m_renderer->SetWorldMatrix3D(storage3D);
    // The 2D placement is now part of the 3D world matrix; leaving it here as well would apply it
    // twice.
    m_matrix = &kIdentity2D;

    // A character without a perspective or view of its own inherits the one in force, since the
    // members are replaced only by non-null values.
    if (const VMatrix4x4* perspective = character->GetPerspective())
        m_perspective = perspective;
    if (const VMatrix4x4* view = character->GetView())
        m_view = view;
    // A non-null savedMatrix3D means a filter target was opened from within 3D. While it is open,
    // the renderer's view and perspective are left as they are.
    if (!m_filter.savedMatrix3D && m_renderer)
    {
        if (m_view)
            m_renderer->SetView(*m_view);
        if (m_perspective)
            m_renderer->SetPerspective(*m_perspective);
    }
}

void QvxDisplayPass::RestoreCharacterState(const QvxCharacterState& saved)
{
    // m_in3D still describes the level being left, so the renderer must be reset before the
    // members are overwritten. When that level was the one that entered 3D, the saved flag is
    // false and would skip this.
    if (m_in3D && m_renderer)
    {
        m_renderer->SetWorldMatrix3D(saved.matrix3D);
        if (!m_filter.savedMatrix3D)
        {
            if (saved.view)
                m_renderer->SetView(*saved.view);
            if (saved.perspective)
                m_renderer->SetPerspective(*saved.perspective);
        }
    }
    m_colorTransform = saved.colorTransform;
    m_matrix = saved.matrix;
    m_matrix3D = saved.matrix3D;
    m_perspective = saved.perspective;
    m_view = saved.view;
    m_in3D = saved.in3D;
}

// ---------------------------------------------------------------------------------------
// Masks

void QvxDisplayPass::PushMask(QvxDisplayCharacter* mask)
{
    // The kind of mask depends on the count before it is raised: 0 starts a first mask, anything
    // else nests inside an open one.
    if (m_renderer)
        m_renderer->BeginMask(m_maskCount != 0 ? kQvxMaskNested : kQvxMaskFirst);
    // Levels beyond kMaxStoredMasks are still counted and sent to the renderer, but their
    // characters are not stored. PopMask makes the same test, so deep nesting stays balanced.
    if (m_maskCount < kMaxStoredMasks)
        m_masks[m_maskCount] = mask;
    // The counters go up before the mask is displayed, so a mask opened during that drawing counts
    // as nested and shapes can see through DrawingMask that they belong to a mask.
    ++m_maskCount;
    ++m_maskActive;
    ++m_drawingMask;
    if (m_renderer)
        m_renderer->PushBlendMode(mask->GetBlendMode());
    mask->Display(this);
    if (m_renderer)
        m_renderer->PopBlendMode();
    --m_drawingMask;
    if (m_renderer)
        m_renderer->EndMaskDefinition();
}

void QvxDisplayPass::PopMask()
{
    // An unmatched pop is ignored; decrementing the unsigned count at 0 would wrap it to a huge
    // value.
    if (m_maskCount == 0)
        return;
    --m_maskCount;
    if (m_maskCount < kMaxStoredMasks)
        m_masks[m_maskCount] = nullptr;
    if (m_maskCount == 0)
    {
        if (m_renderer)
            m_renderer->DisableMask();
        m_maskActive = 0;
        return;
    }
    // An inner mask ends while outer ones stay: what is drawn next must be clipped by
    // the outer masks only.
    if (m_renderer)
        m_renderer->EndNestedMask();
}

// ---------------------------------------------------------------------------------------
// Filters

bool QvxDisplayPass::IsFilterActive(const QvxFilterDesc& filter)
{
    switch (filter.Kind())
    {
    case kQvxFilterBlur:
        return filter.blurX > 1.0f || filter.blurY > 1.0f;
    case kQvxFilterDropShadow:
    case kQvxFilterGlow:
    case kQvxFilterBevel:
        // The top byte of the colour is its alpha: 0x00FF0000 is inactive, 0x01000000 is active.
        return (filter.color >> 24) != 0;
    case kQvxFilterColorMatrix:
        return true;
    default:
        return false;
    }
}

// Margins of successive filters are added up, because each one spreads the already widened result
// of the one before. Inactive filters and colour matrices add nothing.
void QvxDisplayPass::FilterMargins(const QvxFilterDesc* filters, uint32_t count, float* horizontal, float* vertical)
{
    float h = 0.0f;
    float v = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const QvxFilterDesc& f = filters[i];
        if (!IsFilterActive(f) || f.Kind() == kQvxFilterColorMatrix)
            continue;
        // Converts pixels to twips at 20 per pixel, doubled for a bevel. Three passes of a 2.5
        // pixel blur give 7.5, rounded up to 8, so 160 twips, or 320 for a bevel.
        const float factor = f.Kind() == kQvxFilterBevel ? 40.0f : 20.0f;
        h += std::ceil(float(f.passes) * f.blurX) * factor;
        v += std::ceil(float(f.passes) * f.blurY) * factor;
        if (f.Kind() == kQvxFilterDropShadow)
        {
            // The offset is worked out on a copy because the filters passed in are const.
            QvxFilterDesc shadow(f);
            shadow.ShadowOffset();
            h += std::ceil(20.0f * std::fabs(shadow.offsetX));
            v += std::ceil(20.0f * std::fabs(shadow.offsetY));
        }
    }
    *horizontal = h;
    *vertical = v;
}

// On false the character is to be drawn normally and RenderFilterChain must not follow: `saved`
// may not have been written, and no target or blend mode was pushed.
bool QvxDisplayPass::BeginFilters(QvxFilterRecord* saved, QvxDisplayCharacter* character, const QvxFilterDesc* filters,
                                  uint32_t count)
{
    bool any = false;
    for (uint32_t i = 0; i < count && !any; ++i)
        any = IsFilterActive(filters[i]);
    if (!any || !m_renderer)
        return false;
    float marginX, marginY;
    FilterMargins(filters, count, &marginX, &marginY);

    *saved = m_filter;
    m_filter.scaleX = m_stageMatrix.ScaleX();
    m_filter.scaleY = m_stageMatrix.ScaleY();
    VRectF bounds;
    character->GetBounds(&bounds, *m_matrix);
    bounds.left -= marginX;
    bounds.top -= marginY;
    bounds.right += marginX;
    bounds.bottom += marginY;
    m_filter.bounds = bounds;
    // A character 2000 twips wide with margins of 160 on both sides spans 2320 twips, which at a
    // scale of 0.05 makes a target 116 pixels wide.
    m_filter.width = TargetSize(bounds.right - bounds.left, m_filter.scaleX);
    m_filter.height = TargetSize(bounds.bottom - bounds.top, m_filter.scaleY);
    // Nothing to draw into, or a target no renderer should be asked for: the character
    // is drawn without its filters.
    if (m_filter.width == 0 || m_filter.height == 0 || m_filter.width > kMaxTargetSize ||
        m_filter.height > kMaxTargetSize)
    {
        // The record was already partly overwritten, so the outer level's values have to come back
        // before leaving.
        m_filter = *saved;
        return false;
    }

    m_renderer->PrepareFilterTarget();
    QvxRenderTarget* target = m_renderer->PushRenderTarget(bounds, m_filter.width, m_filter.height, true);
    if (!target)
    {
        m_filter = *saved;
        return false;
    }
    // The saved record keeps its own reference to an outer target; this level holds the
    // new one.
    m_filter.target = target;
    m_filter.savedColorTransform = m_colorTransform;
    // The character is drawn into the target with its colours untouched. The transform put aside
    // is applied when the last filter draws the result; keeping it in force here would apply it
    // twice.
    m_colorTransform = &kIdentityColor;
    // Cleared first because the record still carries the outer level's value, which must not be
    // mistaken for a matrix put aside at this level.
    m_filter.savedMatrix3D = nullptr;
    // In 3D the character is drawn flat into the target. RenderFilterChain gives the world matrix
    // back to the renderer, so the filtered image as a whole is placed in 3D.
    if (m_in3D)
    {
        m_filter.savedMatrix3D = m_matrix3D;
        m_matrix3D = &kIdentity4x4;
        m_renderer->SetWorldMatrix3D(nullptr);
        m_in3D = false;
    }
    m_renderer->PushBlendMode(kQvxBlendFilterTarget);
    ++m_filter.depth;
    return true;
}

void QvxDisplayPass::RenderFilterChain(QvxFilterRecord* saved, QvxDisplayCharacter* character, const QvxFilterDesc* filters,
                                       uint32_t count, bool external)
{
    (void)character;
    // With no renderer nothing can be drawn, but this level's target reference is still dropped
    // and the outer record restored.
    if (!m_renderer)
    {
        if (m_filter.target)
            m_filter.target->Release();
        m_filter = *saved;
        return;
    }
    if (m_filter.savedMatrix3D)
        m_renderer->SetWorldMatrix3D(m_filter.savedMatrix3D);
    if (!external)
        m_renderer->PopRenderTarget();

    // In keep-target mode the last filter is left to the caller, and every filter here
    // draws into a target of its own. Otherwise the last active filter draws onto what
    // lies below: an inactive filter at the end must not leave the result in a target.
    const uint32_t processed = m_filter.keepTarget && count > 0 ? count - 1 : count;
    // The value `count` means that no filter is the last one. For an active blur followed by a
    // glow of alpha 0, the search from the end finds index 0, so the blur draws onto what lies
    // below. With three filters in keep-target mode, indices 0 and 1 are processed and `last`
    // stays 3.
    uint32_t last = count;
    if (!m_filter.keepTarget)
        for (uint32_t i = processed; i-- > 0;)
            if (IsFilterActive(filters[i]))
            {
                last = i;
                break;
            }

    const VColorTransform& finalTransform = m_filter.savedColorTransform ? *m_filter.savedColorTransform : kIdentityColor;
    const VRectF source{0.0f, 0.0f, float(m_filter.width), float(m_filter.height)};
    for (uint32_t i = 0; i < processed; ++i)
    {
        const QvxFilterDesc& filter = filters[i];
        if (!IsFilterActive(filter))
            continue;
        // The record's bounds already include the character's placement, so the filters draw with
        // an identity matrix.
        m_renderer->SetMatrix(kIdentity2D);
        QvxRenderTarget* next = nullptr;
        if (i != last)
        {
            next = m_renderer->PushRenderTarget(m_filter.bounds, m_filter.width, m_filter.height, false);
            // Without a target for its output this filter is drawn as the last one.
            if (!next)
                last = i;
        }
        const bool isLast = i == last;
        // The blend mode pushed for drawing into the target must be gone before the result is
        // drawn onto what lies below. A target supplied by the caller had none pushed.
        if (isLast && !external)
            m_renderer->PopBlendMode();

        if (filter.Kind() == kQvxFilterColorMatrix)
        {
            float matrix[20];
            for (int k = 0; k < 20; ++k)
                matrix[k] = filter.colorMatrix[k];
            if (isLast)
            {
                // Folds the character's colour transform into the matrix, so a single draw does
                // both. Elements 16 to 19 are the added offsets. Added colour is divided by 255 to
                // match their scale: an add of 51 with an offset of 0.1 and an alpha multiplier of
                // 0.5 gives (0.2 + 0.1) * 0.5 = 0.15.
                const VColorTransform& t = finalTransform;
                const float multiply[3] = {t.redMultiply, t.greenMultiply, t.blueMultiply};
                const float add[4] = {t.redAdd, t.greenAdd, t.blueAdd, t.alphaAdd};
                for (int row = 0; row < 4; ++row)
                {
                    for (int column = 0; column < 3; ++column)
                        matrix[row * 4 + column] *= multiply[column];
                    for (int column = 0; column < 4; ++column)
                        matrix[row * 4 + column] *= t.alphaMultiply;
                    matrix[16 + row] = (add[row] / 255.0f + matrix[16 + row]) * t.alphaMultiply;
                }
            }
            m_renderer->DrawColorMatrix(m_filter.target, source, m_filter.bounds, matrix, isLast);
        }
        else
        {
            QvxFilterParams params;
            params.renderFlags = filter.renderFlags;
            // Filter lengths are in pixels of 20 twips, while the scale is target pixels per twip:
            // a blur of 4 at 0.05 gives 4 * 0.05 * 20 = 4 target pixels. Blurs are kept at 1 or
            // more.
            params.blurX = std::fmax(filter.blurX * m_filter.scaleX * 20.0f, 1.0f);
            params.blurY = std::fmax(filter.blurY * m_filter.scaleY * 20.0f, 1.0f);
            params.passes = filter.passes;
            params.offsetX = filter.offsetX * m_filter.scaleX * 20.0f;
            params.offsetY = filter.offsetY * m_filter.scaleY * 20.0f;
            params.color = filter.color;
            params.highlightColor = filter.highlightColor;
            params.strength = filter.strength;
            params.colorTransform = isLast ? finalTransform : filter.colorTransform;
            m_renderer->DrawFilter(m_filter.target, source, m_filter.bounds, params, isLast);
        }

        if (isLast)
            break;
        // What was just drawn is the source of the next filter.
        m_renderer->PopRenderTarget();
        if (m_filter.target)
            m_filter.target->Release();
        // Takes over the reference that came with the new target; the previous source was released
        // just before.
        m_filter.target = next;
    }

    m_colorTransform = m_filter.savedColorTransform ? m_filter.savedColorTransform : &kIdentityColor;
    // The 3D world put aside comes back in force, so that restoring the character's
    // state afterwards clears it on the renderer again.
    if (m_filter.savedMatrix3D)
    {
        m_matrix3D = m_filter.savedMatrix3D;
        m_in3D = true;
    }
    if (m_filter.depth > 0)
        --m_filter.depth;

    if (m_filter.keepTarget)
    {
        m_renderer->PopBlendMode();
        // At the outermost level the record is deliberately not put back, so its target stays for
        // TakeKeptTarget. Nested levels go on to release theirs and restore the outer record.
        if (m_filter.depth < 1)
            return;
    }
    if (m_filter.target)
        m_filter.target->Release();
    // Brings back the outer level's target pointer together with the reference it stands for, so
    // this level's target has to be released first.
    m_filter = *saved;
}

void QvxDisplayPass::DisplayFiltered(QvxDisplayCharacter* character, const QvxFilterDesc* filters, uint32_t count,
                                     QvxRenderTarget* target, float left, float top, float right, float bottom,
                                     uint32_t width, uint32_t height)
{
    QvxFilterRecord saved = m_filter;
    // Switched off for this call so that the last active filter draws onto what lies below instead
    // of into a kept target.
    m_filter.keepTarget = false;
    m_filter.savedColorTransform = m_colorTransform;
    // With no matrix put aside, RenderFilterChain leaves the renderer's world matrix and the 3D
    // state alone.
    m_filter.savedMatrix3D = nullptr;
    if (target)
        target->AddRef();
    m_filter.target = target;
    m_filter.bounds = VRectF{left, top, right, bottom};
    m_filter.width = width;
    m_filter.height = height;
    m_filter.scaleX = m_stageMatrix.ScaleX();
    m_filter.scaleY = m_stageMatrix.ScaleY();
    RenderFilterChain(&saved, character, filters, count, true);
    m_filter = saved;
}
