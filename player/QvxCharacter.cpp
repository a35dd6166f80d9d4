/*
 * Implements the shared behaviour of a character on a display list: walking its parent chain to
 * compose placements, holding optional 3D matrices, reporting unload and finding the movie root's
 * services. World and level values are rebuilt from the parent pointers at each call, so a changed
 * matrix needs no invalidation here. The 3D setters all go through one lazily allocated block,
 * which the screen mapping, the field of view code and the transform parts read back. Lookups for
 * perspective, view and field of view climb the parents first and fall back to the movie root. The
 * one state shared between characters is an atomic count of scale-9 grid holders, which
 * SetScale9Grid and the destructor must keep balanced.
 */
#include "player/QvxCharacter.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <new>

#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxTransformParts.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/QvxScale9Mapping.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

namespace
{
// Characters that have a scale-9 grid of their own, in every movie of the process: while
// there is none, no placement needs to look up a chain of parents for one.
std::atomic<uint32_t> s_scale9GridHolders{0};
} // namespace

QvxCharacter::~QvxCharacter()
{
    // Gives back the count SetScale9Grid took. Without this, AnyScale9Grid would stay true after
    // the last holder is gone.
    if (m_hasScale9Grid)
        s_scale9GridHolders.fetch_sub(1, std::memory_order_relaxed);
    delete m_3d;
}

bool QvxCharacter::AnyScale9Grid()
{
    // Relaxed order is enough because the number alone is shared; no other data is published
    // through it.
    return s_scale9GridHolders.load(std::memory_order_relaxed) != 0;
}

// The base has no content, so the result is empty whatever the matrix. GetCorners3D, GetBounds3D
// and CreateScale9GridInfo call this virtually, so an override here also changes their results.
void QvxCharacter::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    (void)matrix;
    *out = VRectF();
}

void QvxCharacter::GetRectBounds(VRectF* out, const VMatrix2D& matrix) const
{
    (void)matrix;
    *out = VRectF();
}

bool QvxCharacter::PointTest(const VPointF& point, uint32_t flags)
{
    (void)point;
    (void)flags;
    return false;
}

bool QvxCharacter::GetVisibleRect(VRectF* out) const
{
    (void)out;
    return false;
}

uint8_t QvxCharacter::GetMovieVersion()
{
    QvxMovieDefinition* definition = GetMovieDefinition();
    return definition ? uint8_t(definition->SwfVersion()) : 0;
}

VASRunContext* QvxCharacter::FindEnvironment()
{
    // Starts at this character, so a sprite finds its own context before any parent's.
    for (QvxCharacter* c = this; c; c = c->m_parent)
        if (VASRunContext* context = c->GetOwnRunContext())
            return context;
    return nullptr;
}

VASRuntime* QvxCharacter::GetGlobalContext()
{
    QvxMovieRoot* root = GetMovieRoot();
    return root ? root->GetRuntime() : nullptr;
}

bool QvxCharacter::Set3D(int which, const VMatrix4x4* matrix)
{
    if (!matrix)
    {
        // Clearing drops the flag and keeps the block, so the other two slots are untouched, a
        // later set needs no allocation, and clearing cannot fail.
        if (m_3d)
            m_3d->has[which] = false;
        return true;
    }
    if (!m_3d)
    {
        // Allocated on the first set, since a character without 3D matrices needs just the null
        // pointer. All three flags start false, so filling one slot leaves the others absent.
        m_3d = new (VInOwnerHeap{this}) Matrices3D;
        if (!m_3d)
            return false;
    }
    m_3d->matrix[which] = *matrix;
    m_3d->has[which] = true;
    return true;
}

VMatrix4x4* QvxCharacter::EnsureMatrix3D(Matrix3DSlot slot)
{
    if (!m_3d || !m_3d->has[slot])
    {
        // The slot has to be marked as present before its address is handed out, otherwise the
        // getters would still return null after the caller writes to it. The address stays good
        // until the destructor, as the block is not reallocated.
        const VMatrix4x4 identity;
        if (!Set3D(slot, &identity))
            return nullptr;
    }
    return &m_3d->matrix[slot];
}

bool QvxCharacter::Has3DTransform(bool withAncestors) const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        if (c->GetMatrix3D())
            return true;
        if (!withAncestors)
            break;
    }
    return false;
}

void QvxCharacter::ComputeWorldMatrix(VMatrix2D* out) const
{
    // Each parent's matrix is applied after what has been gathered so far. With a child at tx 100
    // under a parent of scale 2 and tx 50, the child's origin goes to 100 and then to 2 * 100 + 50
    // = 250.
    VMatrix2D world = m_matrix;
    for (const QvxCharacter* c = m_parent; c; c = c->m_parent)
        world.MultiplyLeft(c->m_matrix);
    *out = world;
}

void QvxCharacter::ComputeLevelMatrix(VMatrix2D* out) const
{
    // The top of the chain is the level's root: its own placement is the stage's, not
    // part of the way from the character to its level.
    VMatrix2D level;
    // Testing c->m_parent stops the walk before the top's matrix is used, so a character without a
    // parent gets the identity.
    for (const QvxCharacter* c = this; c && c->m_parent; c = c->m_parent)
        level.MultiplyLeft(c->m_matrix);
    *out = level;
}

void QvxCharacter::ComputeWorldColorTransform(VColorTransform* out) const
{
    VColorTransform world = m_colorTransform;
    for (const QvxCharacter* c = m_parent; c; c = c->m_parent)
    {
        // Works on a copy, because Combine changes the object it is called on and the parent's own
        // transform must stay as it is.
        VColorTransform outer = c->m_colorTransform;
        outer.Combine(world);
        world = outer;
    }
    *out = world;
}

uint32_t QvxCharacter::GetEffectiveBlendMode() const
{
    // Modes 0 to 2 do not end the search. For a chain of 0, 5, 1 the result is 5; for 0, 2, 1 no
    // mode exceeds 2 and the top's 1 is returned.
    uint32_t mode = 0;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        mode = c->GetBlendMode();
        if (mode > 2)
            return mode;
    }
    return mode;
}

void QvxCharacter::ComposeLocalMatrix3D(VMatrix4x4* out) const
{
    VMatrix4x4 local;
    // The 2D matrix is loaded first and the 3D one then multiplied in front of it; with row
    // vectors the left factor applies first.
    local.SetFromMatrix2D(m_matrix);
    if (const VMatrix4x4* own = GetMatrix3D())
        local.SetProduct(*own, local);
    *out = local;
}

void QvxCharacter::ComputeWorldMatrix3D(VMatrix4x4* out) const
{
    VMatrix4x4 world;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        // A level's own 3D matrix applies before its 2D placement, as the display pass
        // composes them.
        VMatrix4x4 level;
        c->ComposeLocalMatrix3D(&level);
        // Points are row vectors: the lower level applies first.
        world.SetProduct(world, level);
    }
    *out = world;
}

const VMatrix4x4* QvxCharacter::FindPerspectiveMatrix3D() const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
        if (const VMatrix4x4* m = c->GetPerspective())
            return m;
    return nullptr;
}

const VMatrix4x4* QvxCharacter::FindViewMatrix3D() const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
        if (const VMatrix4x4* m = c->GetView())
            return m;
    return nullptr;
}

const VMatrix4x4* QvxCharacter::FindPerspectiveMatrix3D(bool inherit)
{
    // The call without an argument picks the const overload that climbs the parents, so this is
    // not a recursion.
    if (const VMatrix4x4* own = inherit ? FindPerspectiveMatrix3D() : GetPerspective())
        return own;
    QvxMovieRoot* root = GetMovieRoot();
    return root ? root->GetPerspectiveMatrix3D() : nullptr;
}

const VMatrix4x4* QvxCharacter::FindViewMatrix3D(bool inherit)
{
    if (const VMatrix4x4* own = inherit ? FindViewMatrix3D() : GetView())
        return own;
    QvxMovieRoot* root = GetMovieRoot();
    return root ? root->GetViewMatrix3D() : nullptr;
}

void QvxCharacter::GetCorners3D(VPointF (&out)[4], const VMatrix4x4& matrix, bool perspective) const
{
    VRectF bounds;
    GetBounds(&bounds, VMatrix2D());
    matrix.TransformRectCorners(out, bounds, perspective);
}

void QvxCharacter::GetBounds3D(VRectF* out, const VMatrix4x4& matrix, bool perspective) const
{
    VRectF bounds;
    GetBounds(&bounds, VMatrix2D());
    matrix.TransformRectBounds(*out, bounds, perspective);
}

void QvxCharacter::GetScreenCorners3D(VPointF (&out)[4], const VMatrix4x4* world)
{
    VMatrix4x4 m;
    if (world)
        m = *world;
    else
        ComputeWorldMatrix3D(&m);
    // The view must come before the perspective: the product grows to the right, and the division
    // by w in GetCorners3D expects the perspective to be the last factor.
    if (const VMatrix4x4* view = FindViewMatrix3D(true))
        m.SetProduct(m, *view);
    if (const VMatrix4x4* perspective = FindPerspectiveMatrix3D(true))
        m.SetProduct(m, *perspective);
    QvxMovieRoot* root = GetMovieRoot();
    const VRectF frame = root ? root->GetVisibleFrameRect() : VRectF();
    // The frame in pixels; the corners come in normalised device coordinates.
    const float x1 = frame.left / 20.0f;
    const float y1 = frame.top / 20.0f;
    const float x2 = frame.right / 20.0f;
    const float y2 = frame.bottom / 20.0f;
    GetCorners3D(out, m, true);
    for (VPointF& p : out)
    {
        // Maps -1..1 onto the frame. For a frame 11000 twips wide from 0, x2 is 550, and p.x = 0
        // gives 1 * 550 * 0.5 = 275.
        p.x = x1 + (p.x + 1.0f) * (x2 - x1) * 0.5f;
        // Y is flipped, since device coordinates grow upwards and the frame grows downwards: p.y =
        // 1 lands on y1, p.y = -1 on y2.
        p.y = y1 + (1.0f - p.y) * (y2 - y1) * 0.5f;
    }
}

float QvxCharacter::GetFieldOfView(bool inherit)
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        // Zero stands for "not set", so it is skipped and cannot be used as an angle of its own.
        if (c->m_fieldOfView != 0.0f)
            return c->m_fieldOfView;
        if (!inherit)
            break;
    }
    QvxMovieRoot* root = GetMovieRoot();
    return root ? root->GetFieldOfView() : 0.0f;
}

void QvxCharacter::SetFieldOfView(float degrees)
{
    QvxMovieRoot* root = GetMovieRoot();
    // Without a root the angle is not stored either, so a call made before the character belongs
    // to a movie has no effect.
    if (degrees == m_fieldOfView || !root)
        return;
    // Must be stored before the next call, which reads the angle from the field.
    m_fieldOfView = degrees;
    MakeOwnViewAndPerspective(root);
}

void QvxCharacter::UpdateViewAndPerspective()
{
    // A character lacking either matrix is left alone, so it goes on inheriting instead of
    // suddenly getting matrices of its own.
    if (!GetView() || !GetPerspective())
        return;
    if (QvxMovieRoot* root = GetMovieRoot())
        MakeOwnViewAndPerspective(root);
}

void QvxCharacter::MakeOwnViewAndPerspective(QvxMovieRoot* root)
{
    QvxRendererState* state = root->GetRendererState();
    QvxRenderer* renderer = state ? state->GetRenderer() : nullptr;
    // Without a renderer the earlier matrices stay in place, although SetFieldOfView has already
    // stored the new angle.
    if (!renderer)
        return;
    VMatrix4x4 view;
    VMatrix4x4 perspective;
    renderer->MakeViewAndPerspective(&view, &perspective, root->GetVisibleFrameRect(), m_fieldOfView, false);
    SetViewMatrix3D(view);
    SetPerspectiveMatrix3D(perspective);
}

bool QvxCharacter::SetTransformParts(const QvxTransformParts& parts)
{
    (void)parts;
    return false;
}

void QvxCharacter::GetTransformParts(QvxTransformParts* out) const
{
    // Kept parts win over the matrices, so values a matrix cannot give back exactly are returned
    // as they were stored.
    if (const QvxTransformParts* kept = GetKeptTransformParts())
    {
        *out = *kept;
        return;
    }
    QvxTransformParts parts;
    // The position loses its fraction here, but the full matrix is copied into the parts below.
    parts.x = VAS_TruncateToInt32(double(m_matrix.tx));
    parts.y = VAS_TruncateToInt32(double(m_matrix.ty));
    // Scales are percentages and angles are degrees: a factor of 1.5 reads as 150, a quarter turn
    // of pi / 2 as 90.
    parts.xScale = double(m_matrix.ScaleX()) * 100.0;
    parts.yScale = double(m_matrix.ScaleY()) * 100.0;
    parts.rotation = double(m_matrix.RotationAngle()) * 180.0 / kPi;
    parts.matrix = m_matrix;
    if (const VMatrix4x4* own = GetMatrix3D())
    {
        const float* m = own->m;
        parts.z = double(m[14]);
        // The z-scale is the length of the third row, which a rotation does not change. A row of
        // (0, 0, 2) gives 200. The products are formed in double, so large floats do not overflow.
        parts.zScale = std::sqrt(double(m[8]) * m[8] + double(m[9]) * m[9] + double(m[10]) * m[10]) * 100.0;
        float rx = 0.0f;
        float ry = 0.0f;
        own->GetRotationAngles(&rx, &ry, nullptr);
        parts.xRotation = double(rx) * 180.0 / kPi;
        parts.yRotation = double(ry) * 180.0 / kPi;
    }
    *out = parts;
}

QvxTransformParts* QvxCharacter::EnsureTransformParts()
{
    if (QvxTransformParts* kept = GetKeptTransformParts())
        return kept;
    QvxTransformParts parts;
    GetTransformParts(&parts);
    // The pointer is fetched again after storing because SetTransformParts keeps a copy; the local
    // parts end with this call.
    return SetTransformParts(parts) ? GetKeptTransformParts() : nullptr;
}

void QvxCharacter::SetMatrix3DFromParts()
{
    const QvxTransformParts* parts = GetKeptTransformParts();
    if (!parts)
        return;
    // Values beyond the float range become infinities (and the matrix is then refused)
    // instead of being converted, which would be undefined.
    auto toFloat = [](double value) -> float {
        // The comparison is negated so that NaN, for which it is false, also takes this branch.
        if (!(std::fabs(value) <= double(FLT_MAX)))
            return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN()
                                     : std::copysign(std::numeric_limits<float>::infinity(), value);
        return float(value);
    };
    VMatrix4x4 t;
    t.m[14] = toFloat(parts->z);
    // The identity's third row, (0, 0, 1), takes the z-scale as its length.
    VMatrix4x4 s;
    s.m[10] = toFloat(parts->zScale / 100.0);
    VMatrix4x4 rx;
    rx.SetRotationX(toFloat(parts->xRotation * kPi / 180.0));
    VMatrix4x4 ry;
    ry.SetRotationY(toFloat(parts->yRotation * kPi / 180.0));
    // Built as scale, rotation about X, rotation about Y, then translation. With the translation
    // last, z is neither scaled nor rotated.
    VMatrix4x4 m = s;
    m.SetProduct(m, rx);
    m.SetProduct(m, ry);
    m.SetProduct(m, t);
    // A matrix with an infinity or NaN is dropped before EnsureMatrix3D runs, so the previous 3D
    // matrix survives and none is created.
    if (!m.IsFinite())
        return;
    if (VMatrix4x4* own = EnsureMatrix3D(kOwn3D))
        *own = m;
}

void QvxCharacter::SetScale9Grid(const VRectF* grid)
{
    // The count moves only when the character starts or stops having a grid. Replacing one grid by
    // another leaves it alone, so each holder counts once.
    if (m_hasScale9Grid != (grid != nullptr))
    {
        if (grid)
            s_scale9GridHolders.fetch_add(1, std::memory_order_relaxed);
        else
            s_scale9GridHolders.fetch_sub(1, std::memory_order_relaxed);
    }
    m_hasScale9Grid = grid != nullptr;
    m_scale9Grid = grid ? *grid : VRectF();
    if (grid)
        m_flags |= kQvxCharacterScale9;
}

QvxScale9Mapping* QvxCharacter::CreateScale9GridInfo(float scale) const
{
    VMatrix2D inner;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        if (const VRectF* grid = c->GetScale9Grid())
        {
            // The bounds are taken in the grid character's own coordinates, the same space as the
            // grid. A grid of left 20, top 40, right 120, bottom 100 becomes 20, 40 with width 100
            // and height 60.
            VRectF bounds;
            VMatrix2D identity;
            c->GetBounds(&bounds, identity);
            // The mapping takes the grid as left, top, width and height.
            const VRectF cell{grid->left, grid->top, grid->right - grid->left, grid->bottom - grid->top};
            // At this point inner holds the matrices strictly below c; c's own matrix goes in
            // separately as the outer one. If this character has the grid itself, inner is still
            // the identity.
            return new (VInOwnerHeap{this}) QvxScale9Mapping(cell, c->m_matrix, inner, scale, bounds);
        }
        // Matrices between the drawn character and the grid character; the lower one
        // applies first.
        inner.MultiplyLeft(c->m_matrix);
    }
    return nullptr;
}

void QvxCharacter::OnAdded()
{
    VASEventId event(VASEventId::kLoad);
    event.controllerIndex = VASEventId::kNoController;
    OnEvent(event);
}

void QvxCharacter::OnRemoved()
{
    FireUnloadEvent();
}

void QvxCharacter::FireUnloadEvent()
{
    // Set before the event is sent, so a handler already sees the character as unloading.
    m_flags |= kQvxCharacterUnloading;
    // Comes before the early return below, so a top-most character leaves the root's list even
    // when its unload event was delivered earlier.
    if (m_flags & kQvxCharacterTopmost)
        if (QvxMovieRoot* root = GetMovieRoot())
            root->RemoveTopMost(this);
    if (m_flags & kQvxCharacterUnloaded)
        return;
    VASEventId event(VASEventId::kUnload);
    event.controllerIndex = VASEventId::kNoController;
    OnEvent(event);
    // Written after the handlers have run, so the caller must make sure the character outlives
    // OnEvent, for instance with a QvxCharacterHold.
    m_flags |= kQvxCharacterUnloaded;
}

bool QvxCharacter::RemoveFromParent()
{
    // Only sprites keep a child list to remove from. The depth and the id are passed together so
    // that the parent can tell this character from another one at the same depth.
    if (!m_parent || m_parent->GetCharacterType() != kQvxCharacterSprite)
        return false;
    return m_parent->RemoveDisplayObject(m_depth, m_id);
}

QvxLogState* QvxCharacter::FindLog()
{
    QvxMovieRoot* root = GetMovieRoot();
    return root ? root->GetScriptLog() : nullptr;
}

bool QvxCharacter::IsVerboseActionOn()
{
    QvxMovieRoot* root = GetMovieRoot();
    return root && (root->GetFlags() & VASScriptRoot::kFlagActionLog);
}

bool QvxCharacter::IsScriptLogEnabled()
{
    QvxMovieRoot* root = GetMovieRoot();
    // Without a root this answers true, unlike IsVerboseActionOn. The base FindLog then returns
    // null, so the log functions still write nothing.
    return !root || !(root->GetFlags() & VASScriptRoot::kFlagScriptErrorsOff);
}

void QvxCharacter::LogScriptError(const char* format, ...)
{
    // The switch is checked first, so a suppressed message costs neither a log lookup nor any
    // formatting.
    QvxLogState* log = IsScriptLogEnabled() ? FindLog() : nullptr;
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(kQvxLogScriptError, format, args);
    va_end(args);
}

void QvxCharacter::LogScriptWarning(const char* format, ...)
{
    QvxLogState* log = IsScriptLogEnabled() ? FindLog() : nullptr;
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(kQvxLogScriptWarning, format, args);
    va_end(args);
}

void QvxCharacter::InvalidateRoot()
{
    if (QvxMovieRoot* root = GetMovieRoot())
        root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

void QvxCharacter::SetCachedHitTest(float x, float y, bool hit)
{
    m_hitX = x;
    m_hitY = y;
    // Both bits are cleared before one is set, so hit and miss exclude each other and neither bit
    // set means nothing is cached. The other flags in the word are preserved.
    m_flags = (m_flags & ~(kQvxCharacterHitCached | kQvxCharacterHitMiss)) |
              (hit ? kQvxCharacterHitCached : kQvxCharacterHitMiss);
}
