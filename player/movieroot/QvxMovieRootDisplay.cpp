// The movie root's view of the stage: how the host's viewport shows it, the stage's 3D
// projection, drawing the movie once per host call, the off-screen pass of filtered
// characters, 3D hit tests and movie-to-screen mapping.

#include <cfloat>
#include <cmath>

#include "kernel/VCallTimer.h"
#include "kernel/math/VVector4F.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxViewport.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "render/mesh/QvxTessellationCache.h"
#include "script/vm/VASRunContext.h"

namespace
{
// While this is null, GetStageResizeNative hands out NoStageResize, so a queued resize entry has a
// function to call either way.
VASNativeMethod g_stageResize = nullptr;

// Until the Stage class registers its broadcast, a queued resize does nothing.
void NoStageResize(const VASCallInfo& info)
{
    (void)info;
}

bool SameRect(const VRectF& a, const VRectF& b)
{
    // Compares exactly, without a tolerance: the smallest shift of an edge counts as a change for
    // SetViewport.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool AnyLevelShown(QvxMovieRoot* root)
{
    for (uint32_t i = 0; i < root->GetLevelCount(); ++i)
        if (QvxSprite* sprite = root->GetLevelSpriteAt(i))
            if (sprite->IsShown())
                return true;
    return false;
}
}  // namespace

void QvxMovieStage::SetStageResizeNative(VASNativeMethod method)
{
    g_stageResize = method;
}

VASNativeMethod QvxMovieStage::GetStageResizeNative()
{
    return g_stageResize ? g_stageResize : &NoStageResize;
}

// --- The view --------------------------------------------------------------------------------

void QvxMovieRoot::SetViewport(const QvxViewport& viewport)
{
    // Both old values are copied before UpdateView runs, because it overwrites m_visibleFrame and
    // the comparisons below need the state from before.
    const QvxViewport before = m_viewport;
    const VRectF visibleBefore = m_visibleFrame;
    m_flags |= kFlagViewportSet;
    m_viewport = viewport;
    UpdateView();

    const bool sizeChanged = viewport.width != before.width || viewport.height != before.height ||
                             viewport.aspectRatio != before.aspectRatio;
    const bool placeChanged = viewport.left != before.left || viewport.top != before.top ||
                              viewport.scale != before.scale;
    // A resize is told when the visible frame changed, whatever the mode. Otherwise it depends on
    // the mode: kScaleNone also reacts to a new place or scale, kScaleExactFit to nothing more,
    // and the other modes to a new size. Going from 800x600 to 1024x768 in exact fit with the same
    // visible frame therefore queues nothing.
    bool tell = !SameRect(visibleBefore, m_visibleFrame);
    if (m_scaleMode == kScaleNone && (sizeChanged || placeChanged))
        tell = true;
    if (m_scaleMode != kScaleExactFit && sizeChanged)
        tell = true;
    if (tell)
        QueueStageResize();
}

void QvxMovieRoot::QueueStageResize()
{
    if (!m_level0)
        return;
    // The native is not called here but when the action queue runs, so scripts do not run inside
    // the host's SetViewport call. If no entry can be had, this resize is dropped.
    QvxDeferredAction* entry = m_actionQueue.InsertEntry(4);
    if (!entry)
        return;
    entry->kind = QvxDeferredAction::kNative;
    entry->SetCharacter(m_level0);
    entry->native = GetStageResizeNative();
}

void QvxMovieRoot::SetViewScaleMode(uint32_t mode)
{
    m_scaleMode = mode;
    // Setting the same viewport again recomputes the view under the new mode. Size and place
    // compare equal in SetViewport, so only a visible frame that really moved queues a resize.
    const QvxViewport current = m_viewport;
    SetViewport(current);
}

void QvxMovieRoot::SetViewAlignment(uint32_t alignment)
{
    m_alignment = alignment;
    const QvxViewport current = m_viewport;
    SetViewport(current);
}

void QvxMovieRoot::GetVisibleFrameRectPixels(float (&out)[4]) const
{
    // The visible frame is kept in twips, 20 to the pixel: a right edge of 11000 comes out as 550.
    out[0] = m_visibleFrame.left / 20.0f;
    out[1] = m_visibleFrame.top / 20.0f;
    out[2] = m_visibleFrame.right / 20.0f;
    out[3] = m_visibleFrame.bottom / 20.0f;
}

void QvxMovieRoot::UpdateView()
{
    // The state goes in holding the present values, and a copy of it is kept to tell afterwards
    // whether the computation changed anything.
    QvxViewState state;
    state.x0 = m_visibleFrame.left;
    state.y0 = m_visibleFrame.top;
    state.x1 = m_visibleFrame.right;
    state.y1 = m_visibleFrame.bottom;
    state.scaleX = m_viewScaleX;
    state.scaleY = m_viewScaleY;
    state.offsetX = m_viewOffsetX;
    state.offsetY = m_viewOffsetY;
    state.pixelScale = m_pixelScale;
    const QvxViewState before = state;

    VRectF frame;
    if (m_level0Definition)
    {
        const VRectF pixels = m_level0Definition->PixelFrameRect();
        // The definition gives its frame in pixels while the view works in twips, so a 550 pixel
        // width becomes 11000. Without a level-0 definition a null frame is passed on instead.
        frame = VRectF{pixels.left * 20.0f, pixels.top * 20.0f, pixels.right * 20.0f, pixels.bottom * 20.0f};
    }
    Qvx_ComputeView(m_viewport, m_scaleMode, m_alignment, m_level0Definition ? &frame : nullptr, &state);

    m_visibleFrame = VRectF{state.x0, state.y0, state.x1, state.y1};
    m_viewScaleX = state.scaleX;
    m_viewScaleY = state.scaleY;
    m_viewOffsetX = state.offsetX;
    m_viewOffsetY = state.offsetY;
    m_pixelScale = state.pixelScale;
    m_viewMatrix = state.viewMatrix;

    // Only a real difference marks the display as changed and rebuilds the 3D matrices, so a host
    // may set the same viewport repeatedly at little cost. The view matrix is stored above in
    // either case and is not compared.
    if (state.x0 != before.x0 || state.y0 != before.y0 || state.x1 != before.x1 || state.y1 != before.y1 ||
        state.offsetX != before.offsetX || state.offsetY != before.offsetY || state.scaleX != before.scaleX ||
        state.scaleY != before.scaleY || state.pixelScale != before.pixelScale)
    {
        m_flags |= kFlagDisplayChanged;
        UpdateProjection();
    }
}

void QvxMovieRoot::UpdateProjection()
{
    // Identity comes first so that both matrices hold defined values even when there is no
    // renderer to compute them.
    if (!m_hasView)
    {
        m_view.SetIdentity();
        m_hasView = true;
    }
    if (!m_hasPerspective)
    {
        m_perspective.SetIdentity();
        m_hasPerspective = true;
    }
    QvxRendererState* state = GetRendererState();
    // The renderer writes both matrices from the visible frame and the field of view. This
    // replaces matrices given through SetView3D or SetPerspective3D, so a host that wants its own
    // must set them again after the view changes.
    if (QvxRenderer* renderer = state ? state->GetRenderer() : nullptr)
        renderer->MakeViewAndPerspective(&m_view, &m_perspective, m_visibleFrame, m_fieldOfView, false);
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        if (QvxSprite* sprite = m_levels[i].sprite)
            sprite->UpdateViewAndPerspective();
}

void QvxMovieRoot::SetFieldOfView(float degrees)
{
    m_fieldOfView = degrees;
    // With no perspective yet, storing the angle is enough: UpdateProjection and PushStageMatrices
    // read m_fieldOfView when they make the first one.
    if (!m_hasPerspective)
        return;
    QvxRendererState* state = GetRendererState();
    QvxRenderer* renderer = state ? state->GetRenderer() : nullptr;
    if (!renderer)
        return;
    // The renderer makes both matrices in one call. The view goes into a throwaway so that m_view,
    // which the host may have set, stays as it is.
    VMatrix4x4 discardedView;
    renderer->MakeViewAndPerspective(&discardedView, &m_perspective, m_visibleFrame, m_fieldOfView, false);
}

void QvxMovieRoot::SetPerspective3D(const VMatrix4x4& matrix)
{
    m_perspective = matrix;
    // The flag makes PushStageMatrices keep this matrix instead of computing one.
    m_hasPerspective = true;
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        if (QvxSprite* sprite = m_levels[i].sprite)
            sprite->EnsureMatrix3D(QvxCharacter::kOwn3D);
}

void QvxMovieRoot::SetView3D(const VMatrix4x4& matrix)
{
    m_view = matrix;
    m_hasView = true;
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        if (QvxSprite* sprite = m_levels[i].sprite)
            sprite->EnsureMatrix3D(QvxCharacter::kOwn3D);
}

// --- Display ---------------------------------------------------------------------------------

void QvxMovieRoot::Display()
{
    // Draws one frame in a fixed order: stage matrices, levels, top-most characters, then focus
    // rectangles, so that the later ones lie over the earlier. With no level shown it returns
    // before a pass is made or the renderer begins a frame.
    if (!m_level0 || !AnyLevelShown(this))
        return;
    VCallTimer timer(m_displayStats, VCallStats::kNativeKind, kCallMovieDisplay);
    QvxDisplayPass pass(this, nullptr, nullptr, m_pixelScale, m_viewMatrix, m_displayStats, false);
    QvxRenderer* renderer = pass.GetRenderer();
    if (!renderer)
        return;
    // GetCachedLog is called with the in-advance flag down and the drawing is done with it up. The
    // bit's former value is put back at the end, so a Display made during an Advance leaves the
    // flag set and one made outside leaves it clear.
    const uint32_t inAdvanceBefore = m_flags & kFlagInAdvance;
    m_flags &= ~kFlagInAdvance;
    GetCachedLog();
    m_flags |= kFlagInAdvance;

    renderer->BeginFrame(m_backgroundColor, m_viewport, m_visibleFrame.left, m_visibleFrame.right,
                         m_visibleFrame.top, m_visibleFrame.bottom);
    PushStageMatrices(&pass);
    // Held while they draw: a host callback may unload a level.
    VArray<QvxSprite*> levels;
    // A reference is taken only for a sprite that got into the local list, so the releases below
    // match exactly. A level that could not be added is not drawn this time.
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        if (m_levels[i].sprite && levels.PushBack(m_levels[i].sprite))
            m_levels[i].sprite->QvxCharacter::AddRef();
    for (QvxSprite* sprite : levels)
        sprite->Display(&pass);
    for (QvxSprite* sprite : levels)
        sprite->QvxCharacter::Release();
    DisplayTopMost(&pass);
    DrawFocusRects(&pass);
    renderer->EndFrame();
    if (QvxTessellationCacheState* cache = pass.GetMeshCache())
        cache->EndDisplay();
    m_flags = (m_flags & ~kFlagInAdvance) | inAdvanceBefore;
}

void QvxMovieRoot::PushStageMatrices(QvxDisplayPass* pass)
{
    QvxRenderer* renderer = pass->GetRenderer();
    // Normally UpdateProjection has made both matrices already; this covers a display that comes
    // first, or one where the host has set just one of the two.
    if (!m_hasPerspective || !m_hasView)
    {
        VMatrix4x4 view;
        VMatrix4x4 perspective;
        renderer->MakeViewAndPerspective(&view, &perspective, m_visibleFrame, m_fieldOfView, false);
        // A matrix the host set stays.
        if (!m_hasView)
        {
            m_view = view;
            m_hasView = true;
        }
        if (!m_hasPerspective)
        {
            m_perspective = perspective;
            m_hasPerspective = true;
        }
    }
    pass->SetStageMatrices3D(&m_view, &m_perspective);
    renderer->SetView(m_view);
    renderer->SetPerspective(m_perspective);
    // These point at the members rather than at copies, so later changes to the matrices reach the
    // 3D hit test too. HitTest3D itself fills in only the screen position and the result fields.
    m_screenToWorld.view = &m_view;
    m_screenToWorld.projection = &m_perspective;
}

namespace
{
// Makes the parent's world transformation and colour current on the pass; `saved`
// receives what was current.
void SelectParentState(QvxDisplayPass* pass, QvxCharacter* character, QvxCharacterState* saved, VMatrix2D* matrix,
                       VMatrix4x4* matrix3D, VColorTransform* color)
{
    // The saved state consists largely of pointers to what the pass had current. The new state
    // points at the caller's matrix and colour objects, so the callers keep those alive until they
    // have restored the saved one.
    saved->colorTransform = &pass->GetColorTransform();
    saved->matrix = &pass->GetMatrix();
    saved->matrix3D = pass->GetMatrix3D();
    saved->perspective = pass->GetPerspective();
    saved->view = pass->GetView();
    saved->in3D = pass->In3D();

    QvxCharacter* parent = character->GetParent();
    // Starting from the saved state keeps the pass's perspective and view; matrices, colour and
    // the 3D mark are replaced below. Without a parent the result is an identity matrix, a default
    // colour transform and no 3D.
    QvxCharacterState next = *saved;
    matrix->SetIdentity();
    *color = VColorTransform();
    next.matrix3D = nullptr;
    next.in3D = false;
    if (parent)
    {
        parent->ComputeWorldColorTransform(color);
        // The parent's transformation goes into one matrix only. For a 3D parent the 2D matrix
        // stays identity, as otherwise its placement would be applied twice; for a 2D parent the
        // 3D matrix stays null.
        if (parent->Has3DTransform(true))
        {
            parent->ComputeWorldMatrix3D(matrix3D);
            next.matrix3D = matrix3D;
            next.in3D = true;
        }
        else
        {
            parent->ComputeWorldMatrix(matrix);
        }
    }
    next.matrix = matrix;
    next.colorTransform = color;
    pass->RestoreCharacterState(next);
}
}  // namespace

void QvxMovieRoot::DisplayTopMost(QvxDisplayPass* pass)
{
    // The size is read each round because a draw may change the list, and the hold covers the
    // character until the pass is restored. These characters are drawn apart from their parents,
    // so the parent's state must be selected for each one first.
    for (uint32_t i = 0; i < m_topMost.Size(); ++i)
    {
        QvxCharacter* character = m_topMost[i];
        QvxCharacterHold hold(character);
        QvxCharacterState saved;
        VMatrix2D matrix;
        VMatrix4x4 matrix3D;
        VColorTransform color;
        SelectParentState(pass, character, &saved, &matrix, &matrix3D, &color);
        character->Display(pass);
        pass->RestoreCharacterState(saved);
    }
}

void QvxMovieRoot::DisplayPrePass()
{
    // Leaving here spares a movie without filtered characters a whole renderer frame.
    if (m_prePass.IsEmpty())
        return;
    QvxDisplayPass pass(this, nullptr, nullptr, m_pixelScale, m_viewMatrix, nullptr, true);
    QvxRenderer* renderer = pass.GetRenderer();
    if (!renderer)
        return;
    renderer->BeginFrame(0, m_viewport, m_visibleFrame.left, m_visibleFrame.right, m_visibleFrame.top,
                         m_visibleFrame.bottom);
    VMatrix4x4 view;
    VMatrix4x4 perspective;
    // This pass uses a fixed angle of 55 and local matrices, so neither m_fieldOfView nor the
    // stage's own view and perspective affect it or are changed by it.
    renderer->MakeViewAndPerspective(&view, &perspective, m_visibleFrame, 55.0f, true);
    renderer->SetView(view);
    renderer->SetPerspective(perspective);
    // The list may change while characters draw (a host callback): walk a held copy.
    VArray<QvxScriptCharacter*> list;
    for (QvxScriptCharacter* character : m_prePass)
        if (list.PushBack(character))
            character->QvxCharacter::AddRef();
    for (QvxScriptCharacter* character : list)
    {
        // Checked at the character's turn rather than when the list was copied, since drawing an
        // earlier one may have removed its filters or hidden it. Nothing has been selected on the
        // pass yet, so skipping needs no restore.
        QvxCharacterFilters* filters = character->GetFilterRecord();
        if (!filters || !filters->hasFilters || !character->IsShown())
            continue;
        // The character is rendered anew, not from what the last pass kept.
        filters->DropCache();
        QvxCharacterState saved;
        VMatrix2D matrix;
        VMatrix4x4 matrix3D;
        VColorTransform color;
        SelectParentState(&pass, character, &saved, &matrix, &matrix3D, &color);
        // Filters render in the character's own colours: the parents' do not apply.
        const VColorTransform identityColor;
        QvxCharacterState own;
        // Placement still comes from the parent, as SelectParentState left it on the pass; only
        // the colour is replaced by identity. Perspective and view are looked up from the
        // character, which may have others than the stage.
        own.colorTransform = &identityColor;
        own.matrix = &pass.GetMatrix();
        own.matrix3D = pass.GetMatrix3D();
        own.in3D = pass.In3D();
        own.perspective = character->FindPerspectiveMatrix3D(true);
        own.view = character->FindViewMatrix3D(true);
        pass.RestoreCharacterState(own);
        character->Display(&pass);
        // The filter record keeps the image and where the pass placed it; the display
        // draws it until the next pre-pass.
        if (QvxRenderTarget* target = pass.TakeKeptTarget())
        {
            // The record is fetched again because the draw may have replaced it or taken the
            // filters away, which would leave the earlier pointer stale.
            QvxCharacterFilters* record = character->GetFilterRecord();
            if (record && record->hasFilters)
            {
                const QvxFilterRecord& made = pass.GetFilterRecord();
                // The draw itself may have filled the cache, so it is emptied once more before the
                // new image goes in.
                record->DropCache();
                // The reference to the taken target passes to the cache here; the other branch has
                // nowhere to keep it and must release it.
                record->cache.image = target;
                record->cache.bounds = made.bounds;
                record->cache.width = made.width;
                record->cache.height = made.height;
            }
            else
            {
                target->Release();
            }
        }
        // The pass has to stop pointing at this round's locals before they go out of scope.
        pass.RestoreCharacterState(saved);
    }
    for (QvxScriptCharacter* character : list)
        character->QvxCharacter::Release();
    renderer->EndFrame();
}

// --- Hit tests and screen mapping ------------------------------------------------------------

QvxCharacter* QvxMovieRoot::FindMouseTarget(const VPointF& point, uint32_t controller, bool findDeepest,
                                             QvxCharacter* skip)
{
    // A dragged clip stays a target like any other: it hears its own release. Only the
    // search for what it is dropped on leaves it out (the skipped character).
    QvxMouseSearch search;
    search.controller = controller;
    search.findDeepest = findDeepest;
    search.excluded = skip;
    // Searches against the drawing order: top-most characters before levels, and the last of each
    // list first, so the one seen in front gets the mouse.
    for (uint32_t i = m_topMost.Size(); i-- > 0;)
    {
        QvxCharacter* character = m_topMost[i];
        QvxCharacter* parent = character->GetParent();
        // A character is tested in its parent's coordinates. If the parent lies at 100,0 in the
        // world, the point 150,40 becomes 50,40; without a parent the point is used unchanged, as
        // it is for the levels below.
        VPointF inParent = point;
        if (parent)
        {
            VMatrix2D world;
            parent->ComputeWorldMatrix(&world);
            world.InverseTransformPoint(inParent, point);
        }
        if (QvxCharacter* target = character->FindTopMostMouseTarget(inParent, search))
            return target;
    }
    for (uint32_t i = m_levels.Size(); i-- > 0;)
        if (QvxSprite* sprite = m_levels[i].sprite)
            if (QvxCharacter* target = sprite->FindTopMostMouseTarget(point, search))
                return target;
    return nullptr;
}

bool QvxMovieRoot::HitTest3D(float (&out)[3], float x, float y, uint32_t controller)
{
    // Turns host pixels into stage twips: with a scale of 1 and an offset of 0, x = 275 gives
    // 5500.
    float X = m_viewScaleX * x;
    X = X + m_viewOffsetX;
    X = X * 20.0f;
    float Y = m_viewScaleY * y;
    Y = Y + m_viewOffsetY;
    Y = Y * 20.0f;
    const float spanX = m_visibleFrame.right - m_visibleFrame.left;
    const float spanY = m_visibleFrame.bottom - m_visibleFrame.top;
    // Maps the point to -1..1 across the visible frame, with y pointing up. In a frame 11000 twips
    // wide starting at 0, X = 5500 gives 0 and X = 11000 gives 1, while Y = 0 gives 1. An empty
    // frame would divide by zero, so the former screen position stays.
    if (spanX != 0.0f && spanY != 0.0f)
    {
        const float nx = X / spanX - 0.5f;
        const float ny = Y / spanY - 0.5f;
        m_screenToWorld.screenX = nx * 2.0f;
        m_screenToWorld.screenY = -(ny * 2.0f);
    }
    // FLT_MAX marks that no 3D point test has left a result; it is checked after the search.
    m_screenToWorld.resultX = FLT_MAX;
    m_screenToWorld.resultY = FLT_MAX;
    const VPointF point{X, Y};
    for (uint32_t i = m_levels.Size(); i-- > 0;)
    {
        QvxSprite* sprite = m_levels[i].sprite;
        if (!sprite)
            continue;
        // A flat level is first tested by its bounds, edges included, which saves the walk through
        // its children on a miss. A level with its own 3D transform skips this, as its 2D box does
        // not say where it appears.
        if (!sprite->HasOwn3DTransform())
        {
            VMatrix2D world;
            sprite->ComputeWorldMatrix(&world);
            VPointF local;
            world.InverseTransformPoint(local, point);
            VRectF bounds;
            sprite->GetBounds(&bounds, VMatrix2D());
            // Written as a negated inside test so that a NaN coordinate also counts as a miss.
            if (!(local.x >= bounds.left && local.x <= bounds.right && local.y >= bounds.top &&
                  local.y <= bounds.bottom))
                continue;
        }
        QvxMouseSearch search;
        search.controller = controller;
        QvxCharacter* hit = sprite->FindTopMostMouseTarget(point, search);
        if (!hit)
        {
            // If the ordinary search finds no target, a second one asks for the deepest character,
            // so content that is not a mouse target can still count as hit.
            search.findDeepest = true;
            hit = sprite->FindTopMostMouseTarget(point, search);
        }
        if (!hit)
            continue;
        // Both conditions matter: a 3D character can be hit without a point test having written a
        // result, and then there is no local point to transform.
        if (hit->Has3DTransform(true) && m_screenToWorld.resultX != FLT_MAX)
        {
            VMatrix4x4 world;
            hit->ComputeWorldMatrix3D(&world);
            // The point the character's 3D point test left, in its local twips.
            VVector4F v;
            VScreenToWorld::MultiplyVector(v, world, m_screenToWorld.resultX, m_screenToWorld.resultY, 0.0f, 1.0f);
            out[0] = v.x / 20.0f;
            out[1] = v.y / 20.0f;
            out[2] = v.z;
        }
        else
        {
            // A flat hit answers with the host's own coordinates, unconverted, and a depth of 0.
            out[0] = x;
            out[1] = y;
            out[2] = 0.0f;
        }
        return true;
    }
    // On a miss the output array is left untouched.
    return false;
}

void QvxMovieRoot::TranslateLocalRectToScreen(VRectF* out, const VRectF& rect, const VMatrix2D& extra)
{
    // Without level 0 the output keeps what the caller put in it, and no error is reported.
    if (!m_level0)
        return;
    VMatrix2D world;
    m_level0->ComputeWorldMatrix(&world);
    // Built from the screen inwards: a local point passes through level 0's world matrix, then the
    // extra matrix, then the view matrix. Changing the order of the multiplications would change
    // where it lands.
    VMatrix2D m = m_viewMatrix;
    m.MultiplyRight(extra);
    m.MultiplyRight(world);
    // Input is in pixels while the matrices expect twips: an edge at 10 goes in as 200.
    const VRectF twips{rect.left * 20.0f, rect.top * 20.0f, rect.right * 20.0f, rect.bottom * 20.0f};
    m.TransformRectBounds(*out, twips);
}

void QvxMovieRoot::TranslateLocalPointToScreen(VPointF* out, const VPointF& point, const VMatrix2D& extra)
{
    if (!m_level0)
        return;
    VMatrix2D world;
    m_level0->ComputeWorldMatrix(&world);
    VMatrix2D m = m_viewMatrix;
    m.MultiplyRight(extra);
    m.MultiplyRight(world);
    // The point 10,5 enters the combined matrix as 200,100 twips.
    m.TransformPoint(*out, VPointF{point.x * 20.0f, point.y * 20.0f});
}

bool QvxMovieRoot::TranslateToScreen(const char* path, const VPointF& point, VPointF* out, const VMatrix2D& extra)
{
    // The path is evaluated as a script variable in level 0's context and must yield a character.
    // Each failure on the way returns false before the output is written.
    if (!m_level0 || !path)
        return false;
    VASRunContext* ctx = m_level0->GetOwnRunContext();
    if (!ctx)
        return false;
    VASVariant value;
    VASVariableRequest request;
    request.name = ctx->GetLookup().Intern(path);
    request.result = &value;
    request.flags = VASVariableRequest::kQuiet;
    if (request.name.IsNull() || !ctx->ReadVariable(request))
        return false;
    VASScriptTarget* target = value.ToCharacter(*ctx);
    VASScriptable* face = target;
    const int type = face ? face->GetObjectType() : 0;
    // This range check guards the cast below. It relies on each object type from
    // kVASObjectScriptCharacter to kVASObjectTextField belonging to a QvxScriptCharacter, so a new
    // type placed between them has to be one as well.
    if (type < kVASObjectScriptCharacter || type > kVASObjectTextField)
        return false;
    QvxScriptCharacter* character = static_cast<QvxScriptCharacter*>(target);
    VMatrix2D world;
    character->ComputeWorldMatrix(&world);
    VMatrix2D m = m_viewMatrix;
    m.MultiplyRight(extra);
    m.MultiplyRight(world);
    m.TransformPoint(*out, VPointF{point.x * 20.0f, point.y * 20.0f});
    return true;
}

// --- Drag and hit areas ----------------------------------------------------------------------

void QvxMovieRoot::StoreDragInfo(const QvxDragInfo& drag)
{
    // Stored before the type check, so when the dragged object is not a sprite the offsets passed
    // in stay as given.
    m_drag = drag;
    VASScriptable* face = drag.character;
    if (!face || face->GetObjectType() != kVASObjectSprite)
        return;
    QvxSprite* sprite = static_cast<QvxSprite*>(drag.character);
    // The offset keeps the grabbed point under the mouse, in the parent's coordinates.
    VPointF mouse = m_mousePosition[0];
    QvxCharacter* parent = sprite->QvxCharacter::GetParent();
    if (parent)
    {
        VMatrix2D world;
        parent->ComputeWorldMatrix(&world);
        world.InverseTransformPoint(mouse, m_mousePosition[0]);
    }
    if (drag.lockCenter)
    {
        // A zero offset puts the sprite's origin right at the mouse.
        m_drag.offsetX = 0.0f;
        m_drag.offsetY = 0.0f;
    }
    else
    {
        // Adding the offset to the mouse gives the sprite's position back: with tx at 2000 and the
        // mouse at 1900 it is 100, so for a mouse at 2400 the sprite belongs at 2500. Both values
        // must be in the parent's coordinates, hence the inverse transformation above.
        m_drag.offsetX = sprite->GetMatrix().tx - mouse.x;
        m_drag.offsetY = sprite->GetMatrix().ty - mouse.y;
    }
}

bool QvxMovieRoot::AddHitAreaHolder(QvxSprite* sprite)
{
    // A sprite is listed once at most, and adding it again counts as success; false means that the
    // list could not grow. No reference is taken here, so a sprite has to be removed from the list
    // before it is destroyed.
    for (QvxSprite* listed : m_hitAreaHolders)
        if (listed == sprite)
            return true;
    return m_hitAreaHolders.PushBack(sprite);
}

void QvxMovieRoot::RemoveHitAreaHolder(QvxSprite* sprite)
{
    for (uint32_t i = 0; i < m_hitAreaHolders.Size(); ++i)
        if (m_hitAreaHolders[i] == sprite)
        {
            // Stopping at the first match is enough, as AddHitAreaHolder lets in no duplicates. A
            // sprite that is not listed is ignored.
            m_hitAreaHolders.RemoveAt(i);
            return;
        }
}
