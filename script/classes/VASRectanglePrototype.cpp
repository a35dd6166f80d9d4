/*
 * Implements the script methods of Rectangle and the way its prototype handles member writes. A
 * native obtains its receiver, loads the rectangle in edge form for arithmetic or as raw values
 * where the stored types must survive, and then answers a value, fills a new rectangle or writes
 * back into the receiver. Rectangle arguments are mostly read by member name, whatever their kind;
 * equality is the exception and requires a real Rectangle. Methods differ in whether the argument
 * or the receiver is tested first, and that order decides what a bad call answers.
 */
#include "script/classes/VASRectanglePrototype.h"

#include <cmath>

#include "kernel/text/VStringBuffer.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

VASRectanglePrototype::VASRectanglePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASRectanglePrototype* VASRectanglePrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASRectanglePrototype(lookup, parent);
}

// Follows the same rule as the instances: assigning "left" on the prototype rewrites its x, y,
// width and height and does not replace its own "left" member. Code that wants to store such a
// member itself has to write it raw.
bool VASRectanglePrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    if (attributes & kVASAttrReadOnly)
        return false;
    bool answer = false;
    if (VASRectangleInstance::SetComputed(this, ctx, name, value, &answer))
        return answer;
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}

namespace
{
VASScriptObject* ThisRectangle(const VASCallInfo& info)
{
    return VAS_ThisOfType(info, kVASObjectRectangle, "Rectangle");
}

// The argument as an object when there is one; null otherwise.
VASScriptObject* ObjectArg(const VASCallInfo& info, uint32_t i)
{
    return info.argCount > i ? info.Arg(i).ToObject(info.ctx) : nullptr;
}

// A new Rectangle as the result; null when memory ran out.
VASRectangleInstance* NewRectangleResult(const VASCallInfo& info)
{
    VASRectangleInstance* rectangle = VASRectangleInstance::Create(info.ctx);
    if (rectangle)
    {
        info.result->SetObject(rectangle);
        rectangle->ReleaseChecked();
    }
    return rectangle;
}

// A point for containsPoint and offsetPoint: a Point, or any object whose x and y are
// both defined.
bool PassesPointTest(const VASCallInfo& info, VASScriptObject* object)
{
    // A Point passes even when its x or y is undefined; the test below applies to other kinds of
    // object.
    if (object->GetObjectType() == kVASObjectPoint)
        return true;
    VASVariant x, y;
    VAS_ReadPointValues(info.ctx, object, &x, &y);
    return !x.IsUndefined() && !y.IsUndefined();
}

// The right and bottom edges are outside: a coordinate on them is moved past them.
bool ContainsCoordinates(const VASRectEdges& e, double px, double py)
{
    // With left = 10 and right = 40, px = 10 is inside, while px = 40 becomes 41 and fails. A
    // rectangle of zero width therefore contains nothing: the one candidate, px = left = right, is
    // moved out. NaN fails the comparisons below.
    if (px == e.right)
        px = e.right + 1;
    if (py == e.bottom)
        py = e.bottom + 1;
    return px <= e.right && px >= e.left && py <= e.bottom && py >= e.top;
}

// Where the two rectangles meet (edges inclusive); false when they do not or a value is
// NaN. The overlap may still be a line.
bool Overlap(const VASRectEdges& e, VASRunContext& ctx, VASScriptObject* other, VASRectEdges* out)
{
    VASRectEdges o = VASRectangleInstance::GetRect(other, ctx);
    // Keep the negated form: a NaN edge makes a comparison false and so reports no overlap,
    // whereas testing for "apart" with the opposite comparisons would let NaN through.
    if (!(o.top <= e.bottom && e.top <= o.bottom && e.left <= o.right && o.left <= e.right))
        return false;
    // Spans 0 to 10 and 5 to 20 meet in 5 to 10. Spans 0 to 10 and 10 to 20 give 10 to 10, the
    // zero-width case callers must sort out themselves.
    out->left = std::fmax(e.left, o.left);
    out->top = std::fmax(e.top, o.top);
    out->right = std::fmin(e.right, o.right);
    out->bottom = std::fmin(e.bottom, o.bottom);
    return true;
}

void RectangleClone(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    // Raw values are copied so that the clone keeps the stored types, for example a width that is
    // a string.
    VASVariant values[4];
    VAS_ReadRectValues(info.ctx, self, values);
    if (VASRectangleInstance* clone = NewRectangleResult(info))
        VASRectangleInstance::SetValues(clone, info.ctx.GetLookup(), values[0], values[1], values[2], values[3]);
}

void RectangleContains(const VASCallInfo& info)
{
    // Too few arguments answer false before the receiver is looked at.
    if (info.argCount < 2)
    {
        info.result->SetBool(false);
        return;
    }
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASRectEdges e = VASRectangleInstance::GetRect(self, info.ctx);
    info.result->SetBool(ContainsCoordinates(e, info.Arg(0).ToNumber(info.ctx), info.Arg(1).ToNumber(info.ctx)));
}

void RectangleContainsPoint(const VASCallInfo& info)
{
    VASScriptObject* point = ObjectArg(info, 0);
    // Without an object argument the result is left unwritten, where contains would write false.
    if (!point)
        return;
    VASScriptObject* self = ThisRectangle(info);
    if (!self || !PassesPointTest(info, point))
        return;
    double x, y;
    VAS_ReadPointNumbers(info.ctx, point, &x, &y);
    info.result->SetBool(ContainsCoordinates(VASRectangleInstance::GetRect(self, info.ctx), x, y));
}

void RectangleContainsRectangle(const VASCallInfo& info)
{
    VASScriptObject* other = ObjectArg(info, 0);
    if (!other)
        return;
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    // The raw values are needed for this test, since after conversion to numbers an undefined
    // member could no longer be told apart. One undefined member leaves the result unwritten, not
    // false.
    VASVariant values[4];
    VAS_ReadRectValues(info.ctx, other, values);
    for (const VASVariant& value : values)
        if (value.IsUndefined())
            return;
    VASRectEdges e = VASRectangleInstance::GetRect(self, info.ctx);
    VASRectEdges o = VASRectangleInstance::GetRect(other, info.ctx);
    // All edges are inclusive here, unlike for single points: a span of 0 to 10 contains 5 to 10,
    // and a rectangle with ordinary numbers contains itself.
    info.result->SetBool(o.right <= e.right && o.bottom <= e.bottom && o.left >= e.left && o.top >= e.top);
}

void RectangleEquals(const VASCallInfo& info)
{
    VASScriptObject* other = ObjectArg(info, 0);
    if (!other || other->GetObjectType() != kVASObjectRectangle)
    {
        info.result->SetBool(false);
        return;
    }
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASRectEdges e = VASRectangleInstance::GetRect(self, info.ctx);
    VASRectEdges o = VASRectangleInstance::GetRect(other, info.ctx);
    // Converted edges are compared, so a width of "10" equals 10, and a NaN in either rectangle
    // gives false.
    info.result->SetBool(e.left == o.left && e.top == o.top && e.right == o.right && e.bottom == o.bottom);
}

// Each amount is applied on both sides, so the size changes by twice as much: x = 10, width = 30
// and dx = 5 give x = 5 and width = 40. Nothing is clamped; dx = -20 gives x = 30 and width = -10.
void Inflate(VASRunContext& ctx, VASScriptObject* self, double dx, double dy)
{
    VASRectEdges e = VASRectangleInstance::GetRect(self, ctx);
    e.left -= dx;
    e.right += dx;
    e.top -= dy;
    e.bottom += dy;
    VASRectangleInstance::SetRect(self, ctx, e);
}

void RectangleInflate(const VASCallInfo& info)
{
    if (VASScriptObject* self = ThisRectangle(info))
        Inflate(info.ctx, self, info.Arg(0).ToNumber(info.ctx), info.Arg(1).ToNumber(info.ctx));
}

void RectangleInflatePoint(const VASCallInfo& info)
{
    // No argument at all changes nothing, while an argument that gives no object turns all four
    // members into NaN.
    if (info.argCount < 1)
        return;
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASScriptObject* point = info.Arg(0).ToObject(info.ctx);
    if (!point)
    {
        VASRectangleInstance::SetRect(self, info.ctx, VASRectEdges{VAS_NaN(), VAS_NaN(), VAS_NaN(), VAS_NaN()});
        return;
    }
    double x, y;
    // PassesPointTest is not applied here, so an object lacking x or y is still used, with
    // undefined converted to a number.
    VAS_ReadPointNumbers(info.ctx, point, &x, &y);
    Inflate(info.ctx, self, x, y);
}

void RectangleIntersects(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    // Written up front so that the return below, for a missing argument or no overlap, answers
    // false.
    info.result->SetBool(false);
    VASScriptObject* other = ObjectArg(info, 0);
    VASRectEdges overlap;
    if (!other || !Overlap(VASRectangleInstance::GetRect(self, info.ctx), info.ctx, other, &overlap))
        return;
    // Rectangles that only touch share a line, not an area.
    info.result->SetBool(overlap.right - overlap.left != 0 && overlap.bottom - overlap.top != 0);
}

void RectangleIntersection(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    // Starts as four zeros, and these remain when there is no object argument, no overlap or
    // merely a shared line. The script then gets a zero rectangle, not null.
    VASRectEdges result;
    VASScriptObject* other = ObjectArg(info, 0);
    VASRectEdges overlap;
    if (other && Overlap(VASRectangleInstance::GetRect(self, info.ctx), info.ctx, other, &overlap) &&
        overlap.right - overlap.left != 0 && overlap.bottom - overlap.top != 0)
        result = overlap;
    if (VASRectangleInstance* rectangle = NewRectangleResult(info))
        VASRectangleInstance::SetRect(rectangle, info.ctx, result);
}

void RectangleIsEmpty(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASVariant values[4];
    VAS_ReadRectValues(info.ctx, self, values);
    // x and y have no say in the answer: a rectangle with x = NaN, width 5 and height 5 is not
    // empty.
    values[0].ToNumber(info.ctx);
    values[1].ToNumber(info.ctx);
    double width = values[2].ToNumber(info.ctx);
    double height = values[3].ToNumber(info.ctx);
    // NaN needs its own tests because NaN <= 0 is false; negative sizes count as empty.
    info.result->SetBool(std::isnan(width) || std::isnan(height) || width <= 0 || height <= 0);
}

// x and y moved (as numbers), width and height kept as they are.
void Offset(VASRunContext& ctx, VASScriptObject* self, double dx, double dy, bool toNaN)
{
    // Edge form is avoided on purpose of precision and type: SetRect would recompute the width as
    // right - left and store a number, while here width and height go back exactly as read.
    VASVariant values[4];
    VAS_ReadRectValues(ctx, self, values);
    double x = toNaN ? VAS_NaN() : values[0].ToNumber(ctx) + dx;
    double y = toNaN ? VAS_NaN() : values[1].ToNumber(ctx) + dy;
    VASRectangleInstance::SetValues(self, ctx.GetLookup(), VASVariant(x), VASVariant(y), values[2], values[3]);
}

void RectangleOffset(const VASCallInfo& info)
{
    if (VASScriptObject* self = ThisRectangle(info))
        Offset(info.ctx, self, info.Arg(0).ToNumber(info.ctx), info.Arg(1).ToNumber(info.ctx), false);
}

void RectangleOffsetPoint(const VASCallInfo& info)
{
    if (info.argCount < 1)
        return;
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASScriptObject* point = info.Arg(0).ToObject(info.ctx);
    // A failed point test costs the position alone: x and y become NaN, width and height stay. The
    // two zeros passed below are ignored when toNaN is set.
    if (!point || !PassesPointTest(info, point))
    {
        Offset(info.ctx, self, 0, 0, true);
        return;
    }
    double x, y;
    VAS_ReadPointNumbers(info.ctx, point, &x, &y);
    Offset(info.ctx, self, x, y, false);
}

void RectangleSetEmpty(const VASCallInfo& info)
{
    if (VASScriptObject* self = ThisRectangle(info))
    {
        // These are floating-point zeros, while a newly created rectangle starts with integer
        // ones.
        VASVariant zero(0.0);
        VASRectangleInstance::SetValues(self, info.ctx.GetLookup(), zero, zero, zero, zero);
    }
}

void RectangleToString(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    VASVariant values[4];
    // The text is made from the unconverted members; kLabels must keep the same order as the
    // values.
    VAS_ReadRectValues(info.ctx, self, values);
    static const char* const kLabels[4] = {"(x=", ", y=", ", width=", ", height="};
    VStringBuffer text;
    for (int i = 0; i < 4; ++i)
        VAS_GeomAppendValue(info.ctx, text, kLabels[i], values[i]);
    text.AppendText(")");
    info.result->SetAtom(info.ctx.GetLookup().Intern(text.ToCStr()));
}

void RectangleUnion(const VASCallInfo& info)
{
    VASScriptObject* self = ThisRectangle(info);
    if (!self)
        return;
    // Created before the argument is examined, so a call without an object argument still answers
    // a rectangle, with all four members NaN.
    VASRectangleInstance* rectangle = NewRectangleResult(info);
    if (!rectangle)
        return;
    VASRectEdges result{VAS_NaN(), VAS_NaN(), VAS_NaN(), VAS_NaN()};
    if (VASScriptObject* other = ObjectArg(info, 0))
    {
        // Spans 0 to 10 and 5 to 20 unite to 0 to 20. Empty rectangles are not skipped: uniting 10
        // to 20 with an empty one at 0 gives 0 to 20.
        VASRectEdges e = VASRectangleInstance::GetRect(self, info.ctx);
        VASRectEdges o = VASRectangleInstance::GetRect(other, info.ctx);
        // A comparison with NaN is false: left and top keep this rectangle's edge,
        // right and bottom take the argument's.
        result.left = o.left < e.left ? o.left : e.left;
        result.top = o.top < e.top ? o.top : e.top;
        result.right = e.right > o.right ? e.right : o.right;
        result.bottom = e.bottom > o.bottom ? e.bottom : o.bottom;
        // Needed for the argument alone: a NaN edge of this rectangle is already kept by the
        // comparison above, whereas a NaN in the argument would be lost.
        if (std::isnan(o.left))
            result.left = VAS_NaN();
        if (std::isnan(o.top))
            result.top = VAS_NaN();
    }
    VASRectangleInstance::SetRect(rectangle, info.ctx, result);
}
}  // namespace

// The null pair marks the end of the table and must stay last.
const VASMethodEntry kVASRectanglePrototypeMethods[] = {
    {"clone", RectangleClone},
    {"contains", RectangleContains},
    {"containsPoint", RectangleContainsPoint},
    {"containsRectangle", RectangleContainsRectangle},
    {"equals", RectangleEquals},
    {"inflate", RectangleInflate},
    {"inflatePoint", RectangleInflatePoint},
    {"intersection", RectangleIntersection},
    {"intersects", RectangleIntersects},
    {"isEmpty", RectangleIsEmpty},
    {"offset", RectangleOffset},
    {"offsetPoint", RectangleOffsetPoint},
    {"setEmpty", RectangleSetEmpty},
    {"toString", RectangleToString},
    {"union", RectangleUnion},
    {nullptr, nullptr},
};
