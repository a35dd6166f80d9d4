// How a sprite is drawn, measured and hit, acts as a button, takes a mask or a hit area
// set by script, and takes part in keyboard focus and tab order.

#include <cmath>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "loader/QvxFontFace.h"
#include "kernel/math/VRectF.h"
#include "kernel/math/VVector4F.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxRenderer.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// All four edges count as inside: a point with x equal to r.right passes.
bool Contains(const VRectF& r, const VPointF& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The point given in `from`'s coordinates, in `to`'s coordinates (through the world).
void MapBetween(VPointF* out, const QvxCharacter* from, const QvxCharacter* to, const VPointF& point)
{
    VMatrix2D fromWorld;
    from->ComputeWorldMatrix(&fromWorld);
    VMatrix2D toWorld;
    to->ComputeWorldMatrix(&toWorld);
    VPointF world;
    fromWorld.TransformPoint(world, point);
    toWorld.InverseTransformPoint(*out, world);
}

// The walk starts at the parent, so a character is not its own ancestor, and a null character
// gives false.
bool IsAncestorOf(const QvxCharacter* ancestor, const QvxCharacter* character)
{
    for (const QvxCharacter* c = character ? character->GetParent() : nullptr; c; c = c->GetParent())
        if (c == ancestor)
            return true;
    return false;
}

// The mouse target of a hit on drawing that `holder` shows (a shape child's, or the
// canvas of a clip that is no button): with the deepest search, `holder` itself when it
// is a clip; else the nearest clip from `holder` up that acts as a button, or whose
// hit-area owner does. The walk stops at the first holder that is no clip; the excluded
// character (the clip whose drop target is sought) is never the answer.
QvxCharacter* DrawingTarget(QvxCharacter* holder, const QvxMouseSearch& search)
{
    for (QvxCharacter* up = holder; up && up->GetCharacterType() == kQvxCharacterSprite; up = up->GetParent())
    {
        QvxScriptCharacter* script = up->AsScriptCharacter();
        // The object type is checked as well as the character type before the cast to QvxSprite
        // below.
        if (!script || script->GetObjectType() != kVASObjectSprite)
            break;
        QvxSprite* sprite = static_cast<QvxSprite*>(script);
        // The first clip that qualifies settles the search: if it is the excluded one the answer
        // is null, and the walk does not go on to its parents.
        if (search.findDeepest || sprite->ActsAsButton() ||
            (sprite->GetHitAreaOwner() && sprite->GetHitAreaOwner()->ActsAsButton()))
            return up != search.excluded ? up : nullptr;
    }
    return nullptr;
}

// A member of the prototype (as a class prototype defines it) when it is defined.
bool ReadPrototypeMember(QvxSprite* sprite, const char* name, VASVariant* out)
{
    // False covers a missing prototype or environment, an absent member and one that is present
    // but undefined, so callers fall through to their own default in each case.
    VASScriptObject* prototype = sprite->GetPrototype();
    VASRunContext* ctx = sprite->GetEnvironment();
    if (!prototype || !ctx)
        return false;
    const VASAtom atom = ctx->GetLookup().Intern(name);
    if (atom.IsNull())
        return false;
    if (!prototype->GetMemberRaw(ctx->GetLookup(), atom, out))
        return false;
    return !out->IsUndefined();
}
}  // namespace

// --- The tab record --------------------------------------------------------------------------

bool QvxTabRecord::Append(QvxScriptCharacter* character)
{
    // The reference is taken only after the list accepted the entry, so a failed append leaves no
    // count that Clear would miss.
    if (!list.PushBack(character))
        return false;
    character->QvxCharacter::AddRef();
    return true;
}

void QvxTabRecord::Clear()
{
    for (QvxScriptCharacter* character : list)
        character->QvxCharacter::Release();
    list.Clear();
}

// --- Mouse targets of characters that only draw ----------------------------------------------

QvxCharacter* QvxCharacter::FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search)
{
    // Masks and clip layers shape other content and are no targets themselves. A hit is answered
    // by a clip found from the parent up, since a character that only draws takes no mouse events.
    if (!IsShown() || IsUsedAsMask() || GetClipDepth() != 0 || this == search.excluded)
        return nullptr;
    VPointF local;
    MapPointFromParent(&local, point);
    return PointTest(local, kQvxPointTestShape) ? DrawingTarget(GetParent(), search) : nullptr;
}

void QvxCharacter::MapPointFromParent(VPointF* out, const VPointF& point)
{
    // With a 3D matrix the answer comes from the root's screen ray, cast onto this character's
    // plane; `point` is then used only if that fails.
    if (GetMatrix3D())
        if (QvxMovieRoot* root = GetMovieRoot())
        {
            VScreenToWorld& ray = root->GetScreenToWorld();
            VMatrix4x4 world;
            ComputeWorldMatrix3D(&world);
            // The ray is shared by the whole root and is about to point at the local `world`. The
            // three pointers must be put back before returning, or it would keep the address of a
            // dead local.
            const VMatrix4x4* savedWorld = ray.world;
            const VMatrix4x4* savedView = ray.view;
            const VMatrix4x4* savedProjection = ray.projection;
            ray.world = &world;
            // A view or projection found for this character replaces the root's own for this one
            // cast; otherwise the ray keeps what it had.
            if (const VMatrix4x4* view = FindViewMatrix3D(true))
                ray.view = view;
            if (const VMatrix4x4* projection = FindPerspectiveMatrix3D(true))
                ray.projection = projection;
            VVector4F local;
            // A plane seen edge-on can give no usable crossing, so infinite and NaN results are
            // refused and the 2D mapping below is used instead.
            const bool mapped = ray.Unproject(local) && std::isfinite(local.x) && std::isfinite(local.y);
            ray.world = savedWorld;
            ray.view = savedView;
            ray.projection = savedProjection;
            if (mapped)
            {
                *out = VPointF{local.x, local.y};
                return;
            }
        }
    GetMatrix().InverseTransformPoint(*out, point);
}

// --- Bounds ----------------------------------------------------------------------------------

namespace
{
// The union of the children's bounds of one kind (GetBounds or GetRectBounds), each under
// matrix x child matrix.
template <typename Measure>
void UnionChildBounds(const QvxDepthList& children, const VMatrix2D& matrix, VRectF* acc, bool* have,
                      Measure measure)
{
    for (uint32_t i = 0; i < children.Size(); ++i)
    {
        const QvxCharacter* child = children.At(i);
        // Works on a copy, so each child starts from the same matrix. The child's own matrix
        // applies first: a child moved by 100 under a matrix that scales by 2 has its origin at
        // 200.
        VMatrix2D m = matrix;
        m.MultiplyRight(child->GetMatrix());
        VRectF r;
        measure(child, &r, m);
        VRectF_UnionInto(acc, have, r);
    }
}
} // namespace

void QvxSprite::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    VRectF acc;
    bool have = false;
    // When EndsWalks answers true the children are left out, but the sprite's own drawing still
    // counts.
    if (!EndsWalks())
        UnionChildBounds(m_children, matrix, &acc, &have,
                         [](const QvxCharacter* c, VRectF* r, const VMatrix2D& m) { c->GetBounds(r, m); });
    if (m_canvas)
    {
        VRectF local;
        m_canvas->ComputeBound(&local);
        // An empty drawing is skipped, since transforming and joining it could stretch the union
        // towards a place where nothing is drawn.
        if (!VRectF_IsEmpty(local))
        {
            VRectF r;
            matrix.TransformRectBounds(r, local);
            VRectF_UnionInto(&acc, &have, r);
        }
    }
    *out = have ? acc : VRectF();
}

// Gathers children only: unlike GetBounds, the script drawing in m_canvas adds nothing to this
// rectangle.
void QvxSprite::GetRectBounds(VRectF* out, const VMatrix2D& matrix) const
{
    VRectF acc;
    bool have = false;
    if (!EndsWalks())
        UnionChildBounds(m_children, matrix, &acc, &have,
                         [](const QvxCharacter* c, VRectF* r, const VMatrix2D& m) { c->GetRectBounds(r, m); });
    *out = have ? acc : VRectF();
}

void QvxSprite::GetBounds3D(VRectF* out, const VMatrix4x4& matrix, bool perspective) const
{
    VRectF acc;
    bool have = false;
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
    {
        const QvxCharacter* child = m_children.At(i);
        VMatrix4x4 local;
        child->ComposeLocalMatrix3D(&local);
        VMatrix4x4 m;
        // Joins the child's own matrix with the one handed down, so each level of the recursion
        // carries the full path to the target space.
        m.SetProduct(local, matrix);
        VRectF r;
        child->GetBounds3D(&r, m, perspective);
        VRectF_UnionInto(&acc, &have, r);
    }
    if (m_canvas)
    {
        VRectF local;
        m_canvas->ComputeBound(&local);
        if (!VRectF_IsEmpty(local))
        {
            VRectF r;
            matrix.TransformRectBounds(r, local, perspective);
            VRectF_UnionInto(&acc, &have, r);
        }
    }
    *out = have ? acc : VRectF();
}

// The corners are those of the upright rectangle around the projected content, in the order top
// left, top right, bottom right, bottom left. A tilted sprite gets its bounding box, not its
// slanted outline.
void QvxSprite::GetCorners3D(VPointF (&out)[4], const VMatrix4x4& matrix, bool perspective) const
{
    VRectF r;
    GetBounds3D(&r, matrix, perspective);
    out[0] = VPointF{r.left, r.top};
    out[1] = VPointF{r.right, r.top};
    out[2] = VPointF{r.right, r.bottom};
    out[3] = VPointF{r.left, r.bottom};
}

// --- Point tests -----------------------------------------------------------------------------

QvxSprite* QvxSprite::GetMaskInForce() const
{
    // A mask counts only while it still carries the mask flag and has not been unloaded; callers
    // treat null as being unmasked.
    QvxSprite* mask = GetMask();
    if (!mask || !mask->IsUsedAsMask() || (mask->GetFlags() & kQvxCharacterUnloaded))
        return nullptr;
    return mask;
}

// Fills one byte per child, 1 where the point is let through by every mask layer over that child.
// False means there are no mask layers or no memory for the array, and callers then ignore
// `covered`.
bool QvxSprite::ComputeChildMaskCoverage(const VPointF& point, VArray<uint8_t>* covered) const
{
    const uint32_t count = m_children.Size();
    bool anyMask = false;
    for (uint32_t i = 0; i < count && !anyMask; ++i)
        anyMask = m_children.At(i)->GetClipDepth() != 0;
    if (!anyMask)
        return false;
    if (!covered->Resize(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        (*covered)[i] = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxCharacter* mask = m_children.At(i);
        const int32_t clipDepth = mask->GetClipDepth();
        if (clipDepth == 0)
            continue;
        VPointF local;
        mask->MapPointFromParent(&local, point);
        // The mask is tested by its shape and without the visible-only flag, so a hidden mask
        // layer still clips.
        const uint8_t hit = mask->PointTest(local, kQvxPointTestShape) ? 1 : 0;
        // Nested masks: a child is covered only where every mask above it covers.
        (*covered)[i] = uint8_t((*covered)[i] & hit);
        // Children at depths 2 (clip depth 5), 4 and 7 with a missed mask give 0, 0, 1: the loop
        // stops at 7 because it is above 5. Stopping there relies on the list being ordered by
        // depth.
        for (uint32_t j = i + 1; j < count && m_children.At(j)->GetDepth() <= clipDepth; ++j)
            (*covered)[j] = uint8_t((*covered)[j] & hit);
    }
    return true;
}

bool QvxSprite::PointTest(const VPointF& point, uint32_t flags)
{
    if (GetScriptFlags() & kQvxScriptHitTestDisabled)
        return false;
    // A cheap rejection by bounding box, taken with the identity matrix because the point is
    // already in this sprite's space. It is skipped for scale-9 and 3D content, whose drawn area
    // the plain 2D bounds need not match.
    if (!(GetFlags() & kQvxCharacterScale9) && !Has3DTransform(false))
    {
        VRectF bounds;
        GetBounds(&bounds, VMatrix2D());
        if (VRectF_IsEmpty(bounds) || !Contains(bounds, point))
            return false;
    }
    if ((flags & kQvxPointTestVisibleOnly) && !IsShown())
        return false;
    // A sprite serving as a mask is tested by its own content alone. Its m_maskPartner is the
    // sprite it masks, not a mask over it.
    if (!IsUsedAsMask())
        if (QvxSprite* mask = GetMaskInForce())
        {
            VPointF inMask;
            MapBetween(&inMask, this, mask, point);
            if (!mask->PointTest(inMask, flags))
                return false;
        }
    VArray<uint8_t> covered;
    const bool keep = !EndsWalks() && ComputeChildMaskCoverage(point, &covered);
    // Runs from the topmost child down; the decrement inside the condition lets the unsigned index
    // end at 0 without wrapping.
    for (uint32_t i = EndsWalks() ? 0 : m_children.Size(); i-- > 0;)
    {
        QvxCharacter* child = m_children.At(i);
        if ((flags & kQvxPointTestVisibleOnly) && !child->IsShown())
            continue;
        // With mask layers present, the layers themselves are no content to hit, and children they
        // hide at this point are passed over.
        if (keep && (!covered[i] || child->GetClipDepth() != 0))
            continue;
        VPointF local;
        child->MapPointFromParent(&local, point);
        if (child->PointTest(local, flags))
            return true;
    }
    // The sprite's own drawing is asked only when no child was hit.
    return m_canvas && m_canvas->HitTest(point, true, this);
}

QvxCharacter* QvxSprite::FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search)
{
    // A hidden sprite is still searched when it is another sprite's hit area, because an invisible
    // hit area has to go on catching the mouse for its owner.
    if ((GetScriptFlags() & kQvxScriptHitTestDisabled) || (!IsShown() && !m_hitAreaOwner) || IsUsedAsMask() ||
        this == search.excluded || !AllowsFocusGroup(search.controller))
        return nullptr;
    VPointF local;
    MapPointFromParent(&local, point);
    // Where the mask does not cover the point, the sprite and everything below it are out of
    // reach.
    if (QvxSprite* mask = GetMaskInForce())
    {
        VPointF inMask;
        MapBetween(&inMask, this, mask, local);
        if (!mask->PointTest(inMask, kQvxPointTestShape))
            return nullptr;
    }
    VArray<uint8_t> covered;
    const bool keep = !EndsWalks() && ComputeChildMaskCoverage(local, &covered);
    // Worked out once before the loop, so all children are judged by the same answer even if
    // script members change during the search.
    const bool button = ActsAsButton() || (m_hitAreaOwner && m_hitAreaOwner->ActsAsButton());
    // Holds the sprite: asking whether a child acts as a button reads script members.
    QvxCharacterHold hold(this);
    for (uint32_t i = EndsWalks() ? 0 : m_children.Size(); i-- > 0;)
    {
        // The list may have shrunk since the loop began; indexes past its present end are skipped.
        if (i >= m_children.Size())
            continue;
        QvxCharacter* child = m_children.At(i);
        // `covered` was sized for the children present at the start, so with masks in force an
        // index beyond it has no coverage value and is skipped.
        if ((keep && (i >= covered.Size() || !covered[i])) || child->GetClipDepth() != 0 ||
            (child->GetFlags() & kQvxCharacterHidden))
            continue;
        QvxCharacter* answer = child->FindTopMostMouseTarget(local, search);
        // The deepest search takes the first answer from the topmost child down and ignores button
        // roles at this level.
        if (search.findDeepest)
        {
            if (answer)
                return answer;
            continue;
        }
        // A clip that is no button passes on its child's answer. An answer whose parent is hidden
        // ends the search with null instead of trying the children beneath.
        if (!button)
        {
            if (!answer || answer == this)
                continue;
            QvxCharacter* parent = answer->GetParent();
            return parent && parent->IsShown() ? answer : nullptr;
        }
        if (!answer)
            continue;
        // This sprite is standing in as a hit area, so the target is the button that owns it.
        if (m_hitAreaOwner && m_hitAreaOwner->ActsAsButton())
            return m_hitAreaOwner;
        // A button with its own hit area reacts through that area only. An area inside this sprite
        // is searched here; for one elsewhere this branch answers null.
        if (QvxCharacter* hitArea = GetHitArea())
        {
            if (!IsAncestorOf(this, hitArea))
                return nullptr;
            VPointF inParent;
            // FindTopMostMouseTarget expects a point in the parent's coordinates, so the point is
            // mapped to the hit area's parent and not to the hit area.
            MapBetween(&inParent, this, hitArea->GetParent(), local);
            return hitArea->FindTopMostMouseTarget(inParent, search);
        }
        // A button takes every hit on its content for itself, whichever child answered.
        return this;
    }
    // The sprite's own drawing is tried last, after every child has failed to give an answer.
    if (!m_canvas || !m_canvas->HitTest(local, true, this))
        return nullptr;
    if (ActsAsButton() || search.findDeepest)
        return this;
    // The drawing of a clip that is no button answers as a shape child's does.
    if (m_hitAreaOwner && m_hitAreaOwner->ActsAsButton())
        return m_hitAreaOwner != search.excluded ? m_hitAreaOwner : nullptr;
    return DrawingTarget(QvxCharacter::GetParent(), search);
}

// --- Display ---------------------------------------------------------------------------------

void QvxSprite::Display(QvxDisplayPass* pass)
{
    const uint32_t flags = GetScriptFlags();
    // The compare asks for the visible bit set and the invisible-by-alpha bit clear in one step. A
    // mask passes in either case, since its shape is needed even when it is not seen itself.
    if ((flags & (kQvxScriptVisible | kQvxScriptInvisibleByAlpha)) != kQvxScriptVisible && !IsUsedAsMask())
        return;
    QvxRenderer* renderer = pass->GetRenderer();
    QvxMovieDefinition* movie = GetMovieDefinition();
    // Content may come from another movie with its own resources. The binding is put back before
    // returning, so siblings drawn later find theirs.
    const QvxResourceBinding* previousBinding = pass->GetResourceBinding();
    if (movie)
        pass->SetResourceBinding(movie->Binding());

    bool maskBegun = false;
    if (!IsUsedAsMask() && m_maskPartner)
    {
        QvxSprite* mask = GetMaskInForce();
        if (!mask)
        {
            // The partner was unloaded or lost its mask role, so the link is dropped here and the
            // sprite is drawn unmasked from now on.
            SetMask(nullptr);
        }
        else
        {
            // The mask is drawn where it stands in the display list, not under this sprite.
            const QvxCharacterState here = pass->CurrentCharacterState();
            // Selecting the mask's matrix changes the pass's state, which is why `here` is saved
            // above and restored after the push, before this sprite's own state is applied.
            VMatrix2D mask2D;
            VMatrix4x4 mask3D;
            pass->SelectMatrix(mask, &mask2D, &mask3D);
            pass->PushMask(mask);
            pass->RestoreCharacterState(here);
            maskBegun = true;
        }
    }

    QvxCharacterState saved;
    VMatrix2D matrix;
    VMatrix4x4 matrix3D;
    VColorTransform colorTransform;
    // Keeps the pass's former state in `saved`; the restore after drawing undoes this sprite's
    // matrix and colour for whatever is drawn next.
    pass->ApplyCharacterState(&saved, this, &matrix, &matrix3D, &colorTransform);

    const QvxCharacterFilters* filters = GetFilterRecord();
    // The kept image is used only when there is a renderer to draw it; otherwise the content is
    // walked live.
    if (filters && filters->hasFilters && filters->cache.image && renderer)
    {
        // The off-screen pass rendered the content already: its image stands in for it.
        DisplayCachedFilterImage(pass, *filters);
    }
    else
    {
        // Drawn live through every filter (in the off-screen pass the last one is left
        // to the display, which applies it to the kept image).
        QvxFilterRecord filterSaved;
        // Remembers whether BeginFilters took effect, so the filter chain is closed only if it was
        // opened.
        bool filtering = false;
        if (filters && filters->hasFilters && filters->filters.Size() > 0)
            filtering = pass->BeginFilters(&filterSaved, this, filters->filters.Data(), filters->filters.Size());

        // The canvas is drawn before the children and so lies beneath them.
        if (m_canvas)
            m_canvas->Display(pass, pass->GetMatrix(), pass->GetColorTransform(), GetEffectiveBlendMode(),
                              GetClipDepth() != 0 || WantsNoEdgeAntialias());

        const QvxSpriteRendererData* data = m_face.object ? m_face.object->GetRendererData() : nullptr;
        if (data && renderer)
        {
            QvxRendererUserData user;
            // The string is handed over only when bit 1 of the flags marks it as set, and the
            // matrix only when its count is not zero.
            user.flags = data->flags;
            user.string = (data->flags & 1) ? data->string.GetText() : nullptr;
            user.number = data->number;
            user.matrix = data->matrixCount ? data->matrix : nullptr;
            user.matrixCount = data->matrixCount;
            renderer->PushUserData(user);
        }
        if (!EndsWalks())
            m_children.Display(pass);
        // The condition is the same as for the push, which keeps the renderer's user-data stack
        // balanced.
        if (data && renderer)
            renderer->PopUserData();

        if (filtering)
            pass->RenderFilterChain(&filterSaved, this, filters->filters.Data(), filters->filters.Size(), false);
    }
    pass->RestoreCharacterState(saved);
    pass->SetResourceBinding(previousBinding);
    // The host is called after the pass's state has been restored but before the mask is popped,
    // so anything it draws is still clipped by this sprite's mask.
    CallHostCallback();
    if (maskBegun)
        pass->PopMask();
}

void QvxSprite::DisplayCachedFilterImage(QvxDisplayPass* pass, const QvxCharacterFilters& filters)
{
    const QvxFilterCache& cache = filters.cache;
    // A filter list can be present and still change nothing, so each entry is asked before the
    // filtered path is chosen.
    bool anyActive = false;
    for (const QvxFilterDesc& filter : filters.effective)
        anyActive = anyActive || QvxDisplayPass::IsFilterActive(filter);
    if (anyActive)
    {
        pass->DisplayFiltered(this, filters.effective.Data(), filters.effective.Size(), cache.image,
                              cache.bounds.left, cache.bounds.top, cache.bounds.right, cache.bounds.bottom,
                              cache.width, cache.height);
        return;
    }
    // A last filter that draws nothing: the image goes on the stage as it is.
    QvxRenderer* renderer = pass->GetRenderer();
    // The image already includes the sprite's transform and cache.bounds says where it goes, so
    // the matrix is set to identity; keeping the sprite's matrix would apply it twice.
    renderer->SetMatrix(VMatrix2D());
    renderer->DrawCachedImage(cache.image, VRectF{0.0f, 0.0f, float(cache.width), float(cache.height)}, cache.bounds,
                              pass->GetColorTransform());
}

QvxDrawingCanvas* QvxSprite::AcquireDrawingCanvas()
{
    // Created on first use, so a sprite that script never draws on has none; this is why the other
    // methods check m_canvas for null. ReleaseDisplayState releases it.
    if (!m_canvas)
        m_canvas = new (VInOwnerHeap{this}) QvxDrawingCanvas();
    return m_canvas;
}

// --- Masks and hit areas ---------------------------------------------------------------------

void QvxSprite::SetMask(QvxSprite* mask)
{
    // m_maskPartner has two meanings, told apart by kQvxScriptUsedAsMask: on a masked sprite it is
    // the counted mask, on a mask it is the uncounted sprite being masked. Both sides must be
    // changed together.
    if (m_maskPartner)
    {
        if (!IsUsedAsMask())
        {
            // Release the old mask from its role.
            QvxSprite* old = m_maskPartner;
            m_maskPartner = nullptr;
            old->SetScriptFlags(old->GetScriptFlags() & ~kQvxScriptUsedAsMask);
            // Both links and the flag are cleared before the release, which may be the last one
            // and end the old mask.
            old->m_maskPartner = nullptr;
            old->InvalidateRoot();
            old->QvxCharacter::Release();
        }
        else
        {
            // This sprite is a mask: the sprite it masks drops it.
            QvxSprite* masked = m_maskPartner;
            // Runs the branch above from the other side: it clears this sprite's flag and link and
            // gives back the reference held on it.
            masked->SetMask(nullptr);
        }
    }
    SetScriptFlags(GetScriptFlags() & ~kQvxScriptUsedAsMask);
    m_maskPartner = nullptr;
    // Passing null or the sprite itself only removes the present mask.
    if (mask && mask != this)
    {
        // Counted before it is taken from its former sprite. If B is masked by M and A now asks
        // for M, B's release could otherwise be the last one and end M before A is linked to it.
        mask->QvxCharacter::AddRef();
        // A mask that masks another sprite is taken from it first; a sprite masked by
        // something gives that mask up before it masks this one.
        if (mask->IsUsedAsMask() && mask->m_maskPartner)
            mask->m_maskPartner->SetMask(nullptr);
        else if (mask->m_maskPartner)
            mask->SetMask(nullptr);
        m_maskPartner = mask;
        // A sprite that takes a mask gives up being a timeline clip layer itself.
        SetClipDepth(0);
        mask->SetAsMaskOf(this);
    }
    InvalidateRoot();
}

void QvxSprite::SetAsMaskOf(QvxSprite* masked)
{
    // The masked sprite holds the mask; the mask's link back is not counted, so the pair
    // never keeps itself alive.
    m_maskPartner = masked;
    SetScriptFlags(GetScriptFlags() | kQvxScriptUsedAsMask);
    InvalidateRoot();
}

void QvxSprite::SetHitArea(QvxCharacter* character)
{
    QvxCharacter* old = GetHitArea();
    if (old && old->GetCharacterType() == kQvxCharacterSprite)
    {
        QvxSprite* oldSprite = static_cast<QvxSprite*>(old->AsScriptCharacter());
        // The link is cleared only if it still names this sprite, since another sprite may have
        // claimed the same hit area since.
        if (oldSprite->m_hitAreaOwner == this)
            oldSprite->m_hitAreaOwner = nullptr;
    }
    QvxScriptCharacter* script = character ? character->AsScriptCharacter() : nullptr;
    if (script && character->GetCharacterType() == kQvxCharacterSprite)
    {
        m_face.SetHitArea(script->GetPathRef());
        // Listed with the root so that ReattachHitAreaOwners can later find this sprite through
        // its hit area.
        if (m_root)
            m_root->AddHitAreaHolder(this);
        static_cast<QvxSprite*>(script)->m_hitAreaOwner = this;
    }
    else
    {
        // Null and characters that are not sprites both remove the hit area and take this sprite
        // off the root's list.
        m_face.SetHitArea(nullptr);
        if (m_root)
            m_root->RemoveHitAreaHolder(this);
    }
}

void QvxSprite::AdoptNamedHitArea(QvxCharacter* child)
{
    QvxScriptCharacter* script = child ? child->AsScriptCharacter() : nullptr;
    VASRuntime* runtime = m_root ? m_root->GetRuntime() : nullptr;
    if (!script || !runtime || child->GetCharacterType() != kQvxCharacterSprite)
        return;
    // A child clip that carries the built-in hit-area name becomes the hit area without script
    // assigning it.
    if (script->GetName() == runtime->GetBuiltin(kVASBuiltinHitArea))
        SetHitArea(child);
}

void QvxSprite::ReattachHitAreaOwners()
{
    if (!m_root)
        return;
    // The holder stores a path reference, while the owner link is a plain field on the hit area.
    // When a holder's reference resolves to this sprite, the link is set again here; if several
    // do, the last one listed wins.
    for (QvxSprite* holder : m_root->GetHitAreaHolders())
        if (holder != this && holder->GetHitArea() == static_cast<QvxCharacter*>(this))
            m_hitAreaOwner = holder;
}

void QvxSprite::ReleaseDisplayState()
{
    if (m_maskPartner)
    {
        if (IsUsedAsMask())
        {
            // A mask dies only once its sprite let go of it; the link back is plain.
            if (m_maskPartner->m_maskPartner == this)
                m_maskPartner->m_maskPartner = nullptr;
            m_maskPartner = nullptr;
        }
        else
        {
            // Takes the full path, so the mask loses its flag and the reference held on it is
            // released.
            SetMask(nullptr);
        }
    }
    // Owner links are not counted. This one is dropped, and the one on this sprite's own hit area
    // is cleared below so that it does not outlive the sprite.
    m_hitAreaOwner = nullptr;
    if (m_face.hitArea)
    {
        QvxCharacter* area = GetHitArea();
        if (area && area->GetCharacterType() == kQvxCharacterSprite)
        {
            QvxSprite* sprite = static_cast<QvxSprite*>(area->AsScriptCharacter());
            if (sprite->m_hitAreaOwner == this)
                sprite->m_hitAreaOwner = nullptr;
        }
    }
    if (m_root)
        m_root->RemoveHitAreaHolder(this);
    if (m_canvas)
    {
        m_canvas->Release();
        // Cleared after the release, so a second call finds nothing left to release.
        m_canvas = nullptr;
    }
}

// --- Focus, tab order and keys ---------------------------------------------------------------

void QvxSprite::GetFocusBounds(VRectF* out)
{
    // With a hit area the focus rectangle surrounds that area, expressed in this sprite's
    // coordinates; without one it surrounds the sprite's own content.
    QvxCharacter* area = GetHitArea();
    if (!area)
    {
        GetBounds(out, VMatrix2D());
        return;
    }
    VMatrix2D areaWorld;
    area->ComputeWorldMatrix(&areaWorld);
    VMatrix2D world;
    ComputeWorldMatrix(&world);
    VMatrix2D inverse;
    // For unscaled sprites, one at world x 100 with a hit area at world x 130 gets the area's
    // bounds moved by 130 - 100 = 30.
    inverse.SetInverseOf(world);
    // The hit area's world matrix first, then back into this sprite.
    inverse.MultiplyRight(areaWorld);
    area->GetBounds(out, inverse);
}

bool QvxSprite::IsTabEnabled()
{
    if (!IsShown())
        return false;
    const uint32_t flags = GetScriptFlags();
    // The order decides: a value set on the sprite itself wins, then one defined by its prototype,
    // and only then the default below.
    if (flags & kQvxScriptTabEnabledSet)
        return (flags & kQvxScriptTabEnabled) != 0;
    VASVariant value;
    if (ReadPrototypeMember(this, "tabEnabled", &value))
    {
        VASRunContext* ctx = GetEnvironment();
        return ctx && value.ToBoolean(*ctx);
    }
    // Without any setting, buttons and sprites with a positive tab index can be reached by Tab.
    return ActsAsButton() || GetTabIndex() > 0;
}

bool QvxSprite::IsFocusEnabled()
{
    if (m_face.focusEnabled == QvxSpriteScriptFace::kTrue)
        return true;
    // An explicit false does not shut out a button: it still answers true here, while other clips
    // are refused.
    if (m_face.focusEnabled == QvxSpriteScriptFace::kFalse)
        return ActsAsButton();
    VASVariant value;
    if (ReadPrototypeMember(this, "focusEnabled", &value))
    {
        VASRunContext* ctx = GetEnvironment();
        return ctx && value.ToBoolean(*ctx);
    }
    return ActsAsButton();
}

void QvxSprite::CollectTabStops(QvxTabRecord* record)
{
    if (m_children.Size() == 0 || EndsWalks())
        return;
    // tabChildrenState is shared by the whole walk: 0 means not yet decided, 1 true and 2 false.
    // Once a prototype has decided it, sprites visited later do not read theirs.
    if (m_face.tabChildren == QvxSpriteScriptFace::kUnset && record->tabChildrenState == 0)
    {
        VASVariant value;
        if (ReadPrototypeMember(this, "tabChildren", &value))
        {
            VASRunContext* ctx = GetEnvironment();
            record->tabChildrenState = ctx && value.ToBoolean(*ctx) ? 1 : 2;
        }
    }
    if (m_face.tabChildren == QvxSpriteScriptFace::kFalse || record->tabChildrenState == 2)
        return;
    // The questions below read script members, so the sprite, and each child in turn, is held
    // while they are asked.
    QvxCharacterHold hold(this);
    for (uint32_t i = 0; i < m_children.Size(); ++i)
    {
        QvxCharacter* child = m_children.At(i);
        QvxScriptCharacter* script = child->AsScriptCharacter();
        if (!script || !child->IsShown())
            continue;
        QvxCharacterHold childHold(child);
        const bool positiveIndex = script->GetTabIndex() > 0;
        // The first positive tab index turns the whole record to index order and drops what was
        // gathered. Listed children with indexes 0, 0, 5, 0 leave only the third, because later
        // ones without a positive index are refused too.
        if (positiveIndex && !record->tabIndexMode)
        {
            record->tabIndexMode = true;
            record->Clear();
        }
        QvxSprite* sprite = child->GetCharacterType() == kQvxCharacterSprite ? static_cast<QvxSprite*>(script)
                                                                             : nullptr;
        // Buttons and text fields answer for themselves, as sprites do.
        const bool listed = script->IsTabEnabled() || (record->includeAll && script->IsFocusEnabled());
        if (listed && (!record->tabIndexMode || positiveIndex))
            record->Append(script);
        // A sprite's children are visited even when the sprite itself is not listed.
        if (sprite)
            sprite->CollectTabStops(record);
    }
}

bool QvxSprite::OnKeyboardFocusIn(uint32_t controller)
{
    (void)controller;
    if (m_level >= 0 || !(GetScriptFlags() & kQvxScriptEnabled) || !ActsAsButton())
        return false;
    // Reads a two-bit field from the root's flags; the value 1 keeps keyboard focus from firing
    // roll-over, and OnKeyboardFocusOut checks the same field.
    if (m_root && ((m_root->GetFlags() >> 28) & 3) == 1)
        return false;
    return FireEvent(VASEventId(VASEventId::kRollOver));
}

bool QvxSprite::OnKeyboardFocusOut(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason)
{
    (void)newFocus;
    (void)reason;
    // Every path answers true, so focus may always leave; the checks only decide whether roll-out
    // is fired first.
    if (m_level >= 0 || !(GetScriptFlags() & kQvxScriptEnabled) || !ActsAsButton())
        return true;
    if (m_root && ((m_root->GetFlags() >> 28) & 3) == 1)
        return true;
    // Roll-out is sent only while the focus rectangle is shown for this controller.
    if (!m_root || !m_root->IsFocusRectShown(controller))
        return true;
    FireEvent(VASEventId(VASEventId::kRollOut));
    return true;
}

bool QvxSprite::UsesHandCursor()
{
    if (m_level >= 0 || !(GetScriptFlags() & kQvxScriptEnabled) || !ActsAsButton())
        return false;
    VASScriptObject* object = GetScriptObject();
    VASRunContext* ctx = GetEnvironment();
    // An enabled button shows the hand by default, so a missing script object, environment or
    // member all mean true.
    if (!object || !ctx)
        return true;
    const VASAtom name = ctx->GetLookup().Intern("useHandCursor");
    VASVariant value;
    if (name.IsNull() || !object->GetMember(*ctx, name, &value))
        return true;
    // A member that exists but is undefined turns the hand off, unlike one that does not exist.
    if (value.IsUndefined())
        return false;
    return value.ToBoolean(*ctx);
}

bool QvxSprite::OnKeyEvent(const VASEventId& event, uint32_t* handled)
{
    if (event.code != VASEventId::kKeyDown)
        return OnEvent(event);
    // Handlers run script that may remove the sprite, so it is held until the last event has been
    // sent.
    QvxCharacterHold hold(this);
    bool result = OnEvent(event);
    // The bit in `handled` outlives this call, so once a sprite has taken the key press, later
    // ones given the same variable do not fire theirs.
    if (!(*handled & kKeyPressHandled))
    {
        const uint8_t code = event.GetButtonKeyCode();
        // A code of 0 means the key has no button key code, so no key press is sent for it.
        if (code != 0)
        {
            VASEventId press(VASEventId::kKeyPress);
            press.keyCode = int16_t(code);
            if (OnEvent(press))
            {
                *handled |= kKeyPressHandled;
                result = true;
                if (m_root)
                    m_root->NoteKeyPressTaken();
            }
        }
    }
    const int key = event.keyCode;
    // Enter (13) and Space (32) work the focused button like a click: a press and then a release,
    // both sent with key code 13 whichever key was struck.
    if ((key == 13 || key == 32) && m_root && m_root->IsFocusedCharacter(this, event.controllerIndex))
    {
        // Either the sprite's own focus-rectangle setting or the value 1 in this two-bit field of
        // the root's flags allows the key to act as a click.
        if (GetFocusRect() || ((m_root->GetFlags() >> 26) & 3) == 1)
        {
            VASEventId press(VASEventId::kPress);
            press.keyCode = 13;
            OnEvent(press);
            VASEventId release(VASEventId::kRelease);
            release.keyCode = 13;
            OnEvent(release);
            result = true;
        }
    }
    return result;
}

void QvxSprite::SetVisibleAndAdvance(bool visible)
{
    const uint32_t before = GetScriptFlags();
    uint32_t flags = visible ? (before | kQvxScriptVisible) : (before & ~kQvxScriptVisible);
    // Hiding stops the clip from advancing only when the root carries flag 0x800; otherwise a
    // hidden clip plays on.
    if (!visible && m_root && (m_root->GetFlags() & 0x800))
        flags |= kQvxScriptNoAdvanceInherited;
    else if (visible)
    {
        // Shown again: the inherited stop stays only when the parent still carries it.
        QvxCharacter* parent = QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        if (!scriptParent || !(scriptParent->GetScriptFlags() & kQvxScriptNoAdvanceInherited))
            flags &= ~kQvxScriptNoAdvanceInherited;
    }
    SetScriptFlags(flags);
    // The exclusive-or is non-zero only if the stop bit really changed, so merely showing or
    // hiding leaves the play list alone.
    if ((flags ^ before) & kQvxScriptNoAdvanceInherited)
    {
        UpdatePlayListMembership();
        QvxCharacter* parent = QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        // The change is handed on only when the script parent does not carry the stop itself.
        if (scriptParent && !(scriptParent->GetScriptFlags() & kQvxScriptNoAdvanceInherited))
            PropagateNoAdvance8();
    }
    InvalidateRoot();
}

// --- The IME candidate list's font -----------------------------------------------------------

bool QvxSprite::SetImeCandidateListFont(QvxFontResource* font)
{
    // Only the sprite on level 9999 that has its own font resolver accepts a candidate-list font;
    // others answer false.
    if (m_level != 9999 || !m_imeFontResolver || !font)
        return false;
    QvxTypeface* typeface = font->Typeface();
    QvxResolvedFont* resolved = nullptr;
    // A typeface flagged as name-only is first looked up by name, and the font found takes its
    // place; if none is found, nothing is registered.
    if (typeface && (typeface->Flags() & kQvxFontNameOnly))
    {
        QvxResolvedFont* found = m_imeFontResolver->FindFont(typeface->Name(), typeface->Flags());
        if (!found)
            return false;
        resolved = new
            QvxResolvedFont(nullptr, found->FontResource(), "$IMECandidateListFont", found->Style(), nullptr);
        found->Release();
    }
    else
    {
        // Without a lookup the font is used directly, with the two lowest typeface flags as its
        // style. Both branches register under the same name.
        resolved = new
            QvxResolvedFont(nullptr, font, "$IMECandidateListFont", typeface ? typeface->Flags() & 3 : 0, nullptr);
    }
    if (!resolved)
        return false;
    const bool added = m_imeFontResolver->AddFont(resolved);
    // Gives back the reference from creation, whether or not the resolver accepted the font.
    resolved->Release();
    return added;
}

// --- Drag ------------------------------------------------------------------------------------

void QvxSprite::StartDrag(bool lockCenter, const float* constraintPixels)
{
    if (!m_root)
        return;
    QvxDragInfo drag;
    drag.character = this;
    drag.lockCenter = lockCenter;
    if (constraintPixels)
    {
        // The limits come in pixels and are kept in twips, 20 to a pixel. The corners may come in
        // either order: {100, 0, 50, 40} becomes left 1000, right 2000, top 0 and bottom 800.
        float x0 = constraintPixels[0] * 20.0f;
        float y0 = constraintPixels[1] * 20.0f;
        float x1 = constraintPixels[2] * 20.0f;
        float y1 = constraintPixels[3] * 20.0f;
        drag.constrain = true;
        drag.left = x0 < x1 ? x0 : x1;
        drag.right = x0 < x1 ? x1 : x0;
        drag.top = y0 < y1 ? y0 : y1;
        drag.bottom = y0 < y1 ? y1 : y0;
    }
    m_root->StoreDragInfo(drag);
    // Called after the drag is stored, so the play list is brought up to date with this sprite
    // being dragged.
    UpdatePlayListMembership();
}

void QvxSprite::StopDrag()
{
    if (!m_root)
        return;
    // The root drops its drag first, and only then is this sprite's place in the play list worked
    // out again.
    m_root->StopDrag();
    UpdatePlayListMembership();
}
