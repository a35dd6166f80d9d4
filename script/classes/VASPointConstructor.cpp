/*
 * Provides the Point class object with its constructor native and the static methods interpolate,
 * distance and polar. Methods that answer a point create it through NewPointResult first and fill
 * in the coordinates afterwards, so bad arguments still yield a Point, holding NaN. Coordinates
 * are read and written through the helpers of VASPointInstance, which work on ordinary x and y
 * members. The traits place the class on the flash.geom package instead of _global.
 */
#include "script/classes/VASPointConstructor.h"

#include <cmath>

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASPointPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

VASPointConstructor::VASPointConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_PointConstructorNative)
{
}

VASPointConstructor* VASPointConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASPointConstructor(lookup);
}

VASScriptObject* VASPointConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASPointInstance::Create(ctx);
}

namespace
{
// A new Point stored as the result; null when memory ran out.
VASPointInstance* NewPointResult(const VASCallInfo& info)
{
    VASPointInstance* point = VASPointInstance::Create(info.ctx);
    if (point)
    {
        info.result->SetObject(point);
        // SetObject took its own reference, so the creation reference can go. The returned pointer
        // is borrowed from the result: storing something else there while it is in use could free
        // the point.
        point->ReleaseChecked();
    }
    return point;
}

void PointInterpolate(const VASCallInfo& info)
{
    VASPointInstance* point = NewPointResult(info);
    if (!point)
        return;
    // With fewer than three arguments both points count as missing, which leads to the same (NaN,
    // NaN) as an argument that is no object.
    VASScriptObject* p1 = info.argCount >= 3 ? info.Arg(0).ToObject(info.ctx) : nullptr;
    VASScriptObject* p2 = info.argCount >= 3 ? info.Arg(1).ToObject(info.ctx) : nullptr;
    if (!p1 || !p2)
    {
        VASPointInstance::SetNumbers(point, info.ctx, VAS_NaN(), VAS_NaN());
        return;
    }
    double x1, y1, x2, y2;
    VAS_ReadPointNumbers(info.ctx, p1, &x1, &y1);
    VAS_ReadPointNumbers(info.ctx, p2, &x2, &y2);
    double f = info.Arg(2).ToNumber(info.ctx);
    // The factor weighs the first point: 1 gives p1 and 0 gives p2. For x1 = 10, x2 = 20 and f =
    // 0.25 the result is 20 + 0.25 * (10 - 20) = 17.5. The factor is not clamped, so values
    // outside 0 to 1 extend the line.
    VASPointInstance::SetNumbers(point, info.ctx, x2 + f * (x1 - x2), y2 + f * (y1 - y2));
}

void PointDistance(const VASCallInfo& info)
{
    // NaN remains the answer when an argument is missing or is no object.
    info.result->SetNumber(VAS_NaN());
    VASScriptObject* p1 = info.argCount >= 2 ? info.Arg(0).ToObject(info.ctx) : nullptr;
    VASScriptObject* p2 = info.argCount >= 2 ? info.Arg(1).ToObject(info.ctx) : nullptr;
    if (!p1 || !p2)
        return;
    // One real Point is enough; the other may be any object with x and y. Two objects of other
    // types give undefined, not NaN.
    if (p1->GetObjectType() != kVASObjectPoint && p2->GetObjectType() != kVASObjectPoint)
    {
        info.result->SetUndefined();
        return;
    }
    VASVariant x1, y1, x2, y2;
    VAS_ReadPointValues(info.ctx, p1, &x1, &y1);
    VAS_ReadPointValues(info.ctx, p2, &x2, &y2);
    // The script's own arithmetic: the coordinates convert as the operators convert.
    VASVariant dx = x2, dy = y2;
    dx.Subtract(x1, info.ctx);
    dy.Subtract(y1, info.ctx);
    // Multiply changes its left operand in place, so the squares are built in copies while dx and
    // dy stay intact as factors. From (0, 0) to (3, 4) the sum is 9 + 16 = 25 and the distance 5.
    VASVariant dx2 = dx, dy2 = dy;
    dx2.Multiply(dx, info.ctx);
    dy2.Multiply(dy, info.ctx);
    dx2.Add(dy2, info.ctx);
    info.result->SetNumber(std::sqrt(dx2.ToNumber(info.ctx)));
}

void PointPolar(const VASCallInfo& info)
{
    VASPointInstance* point = NewPointResult(info);
    if (!point)
        return;
    if (info.argCount < 2)
    {
        VASPointInstance::SetNumbers(point, info.ctx, VAS_NaN(), VAS_NaN());
        return;
    }
    double length = info.Arg(0).ToNumber(info.ctx);
    double angle = info.Arg(1).ToNumber(info.ctx);
    // The angle is in radians, as std::cos and std::sin expect; a length of 2 at angle 0 gives (2,
    // 0).
    VASPointInstance::SetNumbers(point, info.ctx, length * std::cos(angle), length * std::sin(angle));
}

const VASMethodEntry kStaticMethods[] = {
    {"interpolate", PointInterpolate},
    {"distance", PointDistance},
    {"polar", PointPolar},
    {nullptr, nullptr},
};

struct PointClass : VASClassTraits<VASPointConstructor, VASPointPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinPoint;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASPointPrototypeMethods;
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_GeomPackage(runtime); }

    static void InitPrototype(const VASLookupContext& lookup, VASPointPrototype* prototype)
    {
        // Instances do not read this 0 through GetMember, because VASPointInstance computes
        // `length` before it looks at stored members.
        prototype->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinLength), VASVariant(int32_t(0)),
                                    kVASAttrDontDelete);
    }
};
}  // namespace

void VAS_PointConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // A plain call, or one with the prototype as `this`, gets a new point, so Point.prototype is
    // never filled with coordinates here.
    if (!self || !info.CheckThisType(kVASObjectPoint) || self->IsPrototypeObject())
    {
        self = NewPointResult(info);
        if (!self)
            return;
    }
    else
    {
        info.result->SetObject(self);
    }
    // Both members are written as soon as one argument is given. Without arguments a new point
    // keeps the zeros from Create, and an existing Point passed as `this` keeps what it holds.
    if (info.argCount > 0)
        VASPointInstance::SetValues(self, info.ctx.GetLookup(), info.Arg(0), info.Arg(1));
}

VASClosureRef VAS_PointClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<PointClass>::Factory(runtime);
}
