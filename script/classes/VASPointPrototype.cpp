/*
 * Implements the script methods of Point as native functions that receive the call in a
 * VASCallInfo. Each one checks its receiver, reads the "x" and "y" members raw, and then either
 * fills a new point for the result or writes new coordinates back into the receiver. Nothing is
 * cached between calls, since the coordinates live in the script members themselves. An early
 * return on a wrong receiver leaves the result as the caller set it.
 */
#include "script/classes/VASPointPrototype.h"

#include <cmath>

#include "kernel/text/VStringBuffer.h"
#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASNumberText.h"

VASPointPrototype::VASPointPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASPointPrototype* VASPointPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASPointPrototype(lookup, parent);
}

namespace
{
const char kClassName[] = "Point";

// A new Point as the result; null (result undefined) when memory ran out.
VASPointInstance* NewPointResult(const VASCallInfo& info)
{
    VASPointInstance* point = VASPointInstance::Create(info.ctx);
    if (point)
    {
        // The result must take its reference before the creation reference is dropped, or the
        // point would lose the one reference it has.
        info.result->SetObject(point);
        point->ReleaseChecked();  // the result holds it
    }
    return point;
}

VASScriptObject* ThisPoint(const VASCallInfo& info)
{
    return VAS_ThisOfType(info, kVASObjectPoint, kClassName);
}

// add and subtract: a new point; without an object argument it holds the NaN pair and
// `this` is not looked at.
void Combine(const VASCallInfo& info, double sign)
{
    // The new point waits in a local variant until the outcome is known, so a failed `this` test
    // frees it on return and leaves info.result untouched.
    VASVariant result;
    VASPointInstance* point = VASPointInstance::Create(info.ctx);
    if (!point)
        return;
    result.SetObject(point);
    point->ReleaseChecked();
    VASScriptObject* other = info.argCount > 0 ? info.Arg(0).ToObject(info.ctx) : nullptr;
    if (!other)
    {
        VASPointInstance::SetNumbers(point, info.ctx, VAS_NaN(), VAS_NaN());
        *info.result = result;
        return;
    }
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    double x, y, ox, oy;
    // The argument's kind is not tested: whatever object it is, its x and y are converted, with a
    // missing one read as undefined.
    VAS_ReadPointNumbers(info.ctx, self, &x, &y);
    VAS_ReadPointNumbers(info.ctx, other, &ox, &oy);
    // For (5, 7) minus (2, 3) the sign is -1, giving 5 - 2 = 3 and 7 - 3 = 4.
    VASPointInstance::SetNumbers(point, info.ctx, x + sign * ox, y + sign * oy);
    *info.result = result;
}

void PointAdd(const VASCallInfo& info)
{
    Combine(info, 1.0);
}

void PointSubtract(const VASCallInfo& info)
{
    Combine(info, -1.0);
}

void PointClone(const VASCallInfo& info)
{
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    // Unconverted values are carried over, so a string stored as x is still a string in the clone.
    VASVariant x, y;
    VAS_ReadPointValues(info.ctx, self, &x, &y);
    if (VASPointInstance* point = NewPointResult(info))
        VASPointInstance::SetValues(point, info.ctx.GetLookup(), x, y);
}

void PointEquals(const VASCallInfo& info)
{
    VASScriptObject* other = info.argCount > 0 ? info.Arg(0).ToObject(info.ctx) : nullptr;
    // This answer comes before the receiver test: a non-Point argument gives false even when
    // `this` is no Point.
    if (!other || other->GetObjectType() != kVASObjectPoint)
    {
        info.result->SetBool(false);
        return;
    }
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    double x, y, ox, oy;
    VAS_ReadPointNumbers(info.ctx, self, &x, &y);
    VAS_ReadPointNumbers(info.ctx, other, &ox, &oy);
    // The comparison is between converted numbers, so the string "3" matches 3. A NaN coordinate
    // makes a point unequal even to itself.
    info.result->SetBool(x == ox && y == oy);
}

void PointNormalize(const VASCallInfo& info)
{
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    if (info.argCount == 0)
    {
        VASPointInstance::SetNumbers(self, info.ctx, VAS_NaN(), VAS_NaN());
        return;
    }
    double length = info.Arg(0).ToNumber(info.ctx);
    double x, y;
    VAS_ReadPointNumbers(info.ctx, self, &x, &y);
    // At the origin the factor is a division by zero: the point becomes the NaN pair
    // (0 times an infinity), as it should for a point without direction.
    double factor = length / std::sqrt(x * x + y * y);
    // Normalizing (3, 4) to 10 divides by sqrt(9 + 16) = 5, so the factor is 2 and the point
    // becomes (6, 8). A negative length turns the direction round.
    VASPointInstance::SetNumbers(self, info.ctx, factor * x, factor * y);
}

void PointOffset(const VASCallInfo& info)
{
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    // There is no count test here; an offset that was not given is converted from undefined.
    double dx = info.Arg(0).ToNumber(info.ctx);
    double dy = info.Arg(1).ToNumber(info.ctx);
    double x, y;
    VAS_ReadPointNumbers(info.ctx, self, &x, &y);
    VASPointInstance::SetNumbers(self, info.ctx, x + dx, y + dy);
}

void PointToString(const VASCallInfo& info)
{
    VASScriptObject* self = ThisPoint(info);
    if (!self)
        return;
    VASVariant x, y;
    VAS_ReadPointValues(info.ctx, self, &x, &y);
    VStringBuffer text;
    VAS_GeomAppendValue(info.ctx, text, "(x=", x);
    VAS_GeomAppendValue(info.ctx, text, ", y=", y);
    text.AppendText(")");
    info.result->SetAtom(info.ctx.GetLookup().Intern(text.ToCStr()));
}
}  // namespace

// The table is declared without a length and ends with the null pair, so new entries belong above
// it.
const VASMethodEntry kVASPointPrototypeMethods[] = {
    {"add", PointAdd},
    {"clone", PointClone},
    {"equals", PointEquals},
    {"normalize", PointNormalize},
    {"offset", PointOffset},
    {"subtract", PointSubtract},
    {"toString", PointToString},
    {nullptr, nullptr},
};
