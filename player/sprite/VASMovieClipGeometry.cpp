// The geometry methods of MovieClip.prototype: bounds in another clip's coordinates,
// points between a clip's and the stage's coordinates, and hit tests. Scripts speak
// pixels; characters keep twips.

#include <cmath>

#include "kernel/math/VVector4F.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/VASMovieClipMethods.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
constexpr double kTwipsPerPixel = 20.0;
// Character flag: the character lies inside an ancestor's scale-9 grid.
constexpr uint32_t kInsideScale9Grid = 0x01;

QvxSprite* SpriteOfTarget(VASScriptTarget* target)
{
    VASScriptable* face = target;
    if (!face || face->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(target);
}

QvxCharacter* CharacterOfTarget(VASScriptTarget* target)
{
    VASScriptable* face = target;
    if (!face)
        return nullptr;
    const int type = face->GetObjectType();
    if (type < kVASObjectScriptCharacter || type > kVASObjectTextField)
        return nullptr;
    return static_cast<QvxScriptCharacter*>(target);
}

void SetNumberMember(VASRunContext& ctx, VASScriptObject* object, const char* name, double value)
{
    VASVariant number;
    number.SetNumber(value);
    object->SetMember(ctx, ctx.GetLookup().Intern(name), number, 0);
}

bool IsPoint(const VRectF& r)
{
    return r.left == r.right && r.top == r.bottom;
}

bool Overlap(const VRectF& a, const VRectF& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

void Bounds(const VASCallInfo& info, bool withStrokes)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    VASRunContext& ctx = info.ctx;
    VRectF rect;
    QvxSprite* target = sprite;
    if (info.argCount >= 1)
        target = SpriteOfTarget(ctx.FindTargetByValue(info.Arg(0)));
    if (target)
    {
        VMatrix2D matrix;
        if (target != sprite)
        {
            // Into the target's coordinates: this clip's world matrix, then the inverse of
            // the target's.
            VMatrix2D own, targetWorld;
            sprite->ComputeWorldMatrix(&own);
            target->ComputeWorldMatrix(&targetWorld);
            matrix.SetInverseOf(targetWorld);
            matrix.MultiplyRight(own);
        }
        VRectF local;
        if (withStrokes)
            sprite->GetBounds(&local, VMatrix2D());
        else
            sprite->GetRectBounds(&local, VMatrix2D());
        matrix.TransformRectBounds(rect, local);
    }
    VASScriptObject* result = VASScriptObject::Create(ctx);
    if (!result)
        return;
    SetNumberMember(ctx, result, "xMin", rect.left / kTwipsPerPixel);
    SetNumberMember(ctx, result, "xMax", rect.right / kTwipsPerPixel);
    SetNumberMember(ctx, result, "yMin", rect.top / kTwipsPerPixel);
    SetNumberMember(ctx, result, "yMax", rect.bottom / kTwipsPerPixel);
    info.result->SetObject(result);
    result->ReleaseChecked();
}

// The number of a member that holds a number (or integer); false for anything else.
bool PointMember(VASRunContext& ctx, VASScriptObject* object, const char* name, double* out)
{
    VASVariant value;
    if (!object->GetMember(ctx, ctx.GetLookup().Intern(name), &value) || !value.IsNumber())
        return false;
    *out = value.ToNumber(ctx);
    return true;
}

void MapPoint(const VASCallInfo& info, bool toGlobal)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    VASScriptObject* point = info.argCount >= 1 ? info.Arg(0).GetObject() : nullptr;
    if (!sprite || !point)
        return;
    VASRunContext& ctx = info.ctx;
    double x = 0, y = 0;
    if (!PointMember(ctx, point, "x", &x) || !PointMember(ctx, point, "y", &y))
        return;
    VMatrix2D world;
    sprite->ComputeWorldMatrix(&world);
    const VPointF in{float(x * kTwipsPerPixel), float(y * kTwipsPerPixel)};
    VPointF out;
    if (toGlobal)
        world.TransformPoint(out, in);
    else
        world.InverseTransformPoint(out, in);
    SetNumberMember(ctx, point, "x", out.x / kTwipsPerPixel);
    SetNumberMember(ctx, point, "y", out.y / kTwipsPerPixel);
}

// A stage point (twips) as the point of a 3D clip's plane under it: the point becomes a
// ray through the viewport (normalised over the visible frame to -1..1, y up) that the
// clip's view, perspective and world 3D matrices unproject. The root keeps the screen
// point, so the clip's 3D children are tested on the same ray. False when the view has no
// size or the ray misses the plane.
bool StagePointOnPlane(QvxSprite* sprite, const VPointF& stage, VPointF* out)
{
    QvxMovieRoot* root = sprite->GetMovieRoot();
    if (!root)
        return false;
    const VRectF& frame = root->GetVisibleFrameRect();
    const float width = frame.right - frame.left;
    const float height = frame.bottom - frame.top;
    if (width == 0.0f || height == 0.0f)
        return false;
    VScreenToWorld& ray = root->GetScreenToWorld();
    ray.screenX = (stage.x - frame.left) / width * 2.0f - 1.0f;
    ray.screenY = -((stage.y - frame.top) / height * 2.0f - 1.0f);
    VMatrix4x4 world;
    sprite->ComputeWorldMatrix3D(&world);
    const VMatrix4x4* savedWorld = ray.world;
    const VMatrix4x4* savedView = ray.view;
    const VMatrix4x4* savedProjection = ray.projection;
    ray.world = &world;
    ray.view = sprite->FindViewMatrix3D(true);
    ray.projection = sprite->FindPerspectiveMatrix3D(true);
    VVector4F local;
    const bool mapped = ray.Unproject(local) && std::isfinite(local.x) && std::isfinite(local.y);
    ray.world = savedWorld;
    ray.view = savedView;
    ray.projection = savedProjection;
    if (!mapped)
        return false;
    *out = VPointF{local.x, local.y};
    return true;
}

// The character's bounds on the stage.
VRectF GlobalBounds(QvxCharacter* character)
{
    VMatrix2D world;
    character->ComputeWorldMatrix(&world);
    VRectF local, global;
    character->GetBounds(&local, VMatrix2D());
    world.TransformRectBounds(global, local);
    return global;
}
} // namespace

void VAS_MovieClipGetBounds(const VASCallInfo& info)
{
    Bounds(info, true);
}

void VAS_MovieClipGetRect(const VASCallInfo& info)
{
    Bounds(info, false);
}

void VAS_MovieClipLocalToGlobal(const VASCallInfo& info)
{
    MapPoint(info, true);
}

void VAS_MovieClipGlobalToLocal(const VASCallInfo& info)
{
    MapPoint(info, false);
}

void VAS_MovieClipHitTest(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    info.result->SetBool(false);
    VASRunContext& ctx = info.ctx;
    VRectF own;
    sprite->GetBounds(&own, VMatrix2D());
    if (IsPoint(own))
        return;
    if (info.argCount >= 2)
    {
        const VPointF stage{float(info.Arg(0).ToNumber(ctx) * kTwipsPerPixel),
                            float(info.Arg(1).ToNumber(ctx) * kTwipsPerPixel)};
        uint32_t flags = 0;
        if (info.argCount >= 3 && info.Arg(2).ToBoolean(ctx))
            flags |= 1;
        if (info.argCount >= 4 && info.Arg(3).ToBoolean(ctx))
            flags |= 2;
        VPointF local;
        if (sprite->Has3DTransform(true))
        {
            // A 3D clip is hit where the ray through the point meets its plane.
            info.result->SetBool(StagePointOnPlane(sprite, stage, &local) && sprite->PointTest(local, flags));
            return;
        }
        VMatrix2D world;
        sprite->ComputeWorldMatrix(&world);
        world.InverseTransformPoint(local, stage);
        if (sprite->GetFlags() & kInsideScale9Grid)
        {
            info.result->SetBool(sprite->PointTest(local, flags));
            return;
        }
        // The clip's own box in its own coordinates: a rotated clip is tested against
        // its rotated box, not the stage-aligned box around it.
        const bool inside = local.x >= own.left && local.x <= own.right && local.y >= own.top && local.y <= own.bottom;
        info.result->SetBool(inside && (!(flags & 1) || sprite->PointTest(local, flags)));
        return;
    }
    if (info.argCount < 1)
        return;
    QvxCharacter* target = CharacterOfTarget(ctx.FindTargetByValue(info.Arg(0)));
    if (!target)
        return;
    VRectF targetLocal;
    target->GetBounds(&targetLocal, VMatrix2D());
    if (IsPoint(targetLocal))
        return;
    info.result->SetBool(Overlap(GlobalBounds(sprite), GlobalBounds(target)));
}
