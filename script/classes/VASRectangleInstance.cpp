/*
 * Stores a rectangle as four script members and derives its edges, corners and size from them on
 * each access. A read loads the members into edge form and answers a number or a new point; a
 * computed write loads the edges, changes some of them and stores all four members again. Because
 * no edge is cached, a script's change to "x" or "width" shows in the next read. The helpers use
 * raw member access, which keeps them from re-entering the overrides here.
 */
#include "script/classes/VASRectangleInstance.h"

#include <cstring>

#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The order is a contract: values[0] to values[3] mean x, y, width and height in the reader, in
// SetValues and in their callers.
const VASBuiltin kMemberIds[4] = {kVASBuiltinX, kVASBuiltinY, kVASBuiltinWidth, kVASBuiltinHeight};

// The first four names stand for numbers and the last three for points. Both switches send the
// point names to their default branch, whose final else takes whatever is not a corner as the
// size, so a new enumerator needs its own handling there.
enum Computed
{
    kNone,
    kLeft,
    kTop,
    kRight,
    kBottom,
    kTopLeft,
    kBottomRight,
    kSize,
};

// Runs on each member read, so an ordinary name such as "x" is compared with all seven entries
// before the plain lookup starts.
Computed FindComputed(const VASAtom& name)
{
    static const struct
    {
        const char* text;
        Computed which;
    } kNames[] = {
        {"left", kLeft},       {"top", kTop},   {"right", kRight}, {"bottom", kBottom}, {"topLeft", kTopLeft},
        {"bottomRight", kBottomRight}, {"size", kSize},
    };
    const char* text = name.IsEmpty() ? "" : name.GetText();
    for (const auto& entry : kNames)
        if (std::strcmp(text, entry.text) == 0)
            return entry.which;
    return kNone;
}
}  // namespace

VASRectangleInstance::VASRectangleInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinRectangle))
{
}

VASRectangleInstance* VASRectangleInstance::Create(VASRunContext& ctx)
{
    VASRectangleInstance* rectangle = new (ctx.GetRuntime()->GetHeap()) VASRectangleInstance(ctx);
    if (rectangle)
    {
        VASVariant zero(int32_t(0));
        // The members are stored here and not by the constructor, so rectangles should be made
        // through Create.
        SetValues(rectangle, ctx.GetLookup(), zero, zero, zero, zero);
    }
    return rectangle;
}

void VAS_ReadRectValues(VASRunContext& ctx, VASScriptable* object, VASVariant (&values)[4])
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // A null object is accepted and reads as four undefined values; a failed read also overwrites
    // whatever the caller's array held.
    for (int i = 0; i < 4; ++i)
        if (!object || !object->GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kMemberIds[i]), &values[i]))
            values[i].SetUndefined();
}

VASRectEdges VASRectangleInstance::GetRect(VASScriptable* object, VASRunContext& ctx)
{
    VASVariant values[4];
    VAS_ReadRectValues(ctx, object, values);
    VASRectEdges edges;
    edges.left = values[0].ToNumber(ctx);
    edges.top = values[1].ToNumber(ctx);
    // Both operands are numbers by now, so a string width is added and not concatenated: x = 10
    // and width "30" give right = 40. A NaN x spoils left and right but not top and bottom.
    edges.right = edges.left + values[2].ToNumber(ctx);
    edges.bottom = edges.top + values[3].ToNumber(ctx);
    return edges;
}

// Reverses GetRect without reordering the edges: left = 10 and right = 4 are stored as x = 10 and
// width = -6.
void VASRectangleInstance::SetRect(VASScriptable* object, VASRunContext& ctx, const VASRectEdges& edges)
{
    SetValues(object, ctx.GetLookup(), VASVariant(edges.left), VASVariant(edges.top),
              VASVariant(edges.right - edges.left), VASVariant(edges.bottom - edges.top));
}

// Unlike the readers, this needs a non-null object.
void VASRectangleInstance::SetValues(VASScriptable* object, const VASLookupContext& lookup, const VASVariant& x,
                                     const VASVariant& y, const VASVariant& width, const VASVariant& height)
{
    const VASVariant* values[4] = {&x, &y, &width, &height};
    for (int i = 0; i < 4; ++i)
        object->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kMemberIds[i]), *values[i], 0);
}

bool VASRectangleInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // Computed names are matched first, so an own member stored under one of them is not what an
    // instance read returns.
    Computed which = FindComputed(name);
    if (which == kNone)
        return VASScriptObject::GetMember(ctx, name, out);
    VASRectEdges e = GetRect(this, ctx);
    switch (which)
    {
    case kLeft:
        out->SetNumber(e.left);
        return true;
    case kTop:
        out->SetNumber(e.top);
        return true;
    case kRight:
        out->SetNumber(e.right);
        return true;
    case kBottom:
        out->SetNumber(e.bottom);
        return true;
    default:
        break;
    }
    // The corners are new points on every read: changing one leaves the rectangle.
    VASPointInstance* point = VASPointInstance::Create(ctx);
    // True still tells the caller that the name was handled; running out of memory shows as
    // undefined instead of falling back to the plain lookup.
    if (!point)
    {
        out->SetUndefined();
        return true;
    }
    // The size comes from the edges and not from the stored width, so rounding can show: with x =
    // 1e17 and width = 1, right is also 1e17 and the size reads 0.
    if (which == kTopLeft)
        VASPointInstance::SetNumbers(point, ctx, e.left, e.top);
    else if (which == kBottomRight)
        VASPointInstance::SetNumbers(point, ctx, e.right, e.bottom);
    else
        VASPointInstance::SetNumbers(point, ctx, e.right - e.left, e.bottom - e.top);
    out->SetObject(point);
    point->ReleaseChecked();
    return true;
}

bool VASRectangleInstance::SetComputed(VASScriptObject* self, VASRunContext& ctx, const VASAtom& name,
                                       const VASVariant& value, bool* answer)
{
    Computed which = FindComputed(name);
    // On false neither `*answer` nor the object has been touched, and the caller goes on to the
    // ordinary store.
    if (which == kNone)
        return false;
    *answer = true;
    // The opposite edge stays put when one edge is written: with x = 10 and width = 30, left = 15
    // keeps right at 40 and makes width 25.
    VASRectEdges e = GetRect(self, ctx);
    switch (which)
    {
    case kLeft:
        e.left = value.ToNumber(ctx);
        break;
    case kTop:
        e.top = value.ToNumber(ctx);
        break;
    case kRight:
        e.right = value.ToNumber(ctx);
        break;
    case kBottom:
        e.bottom = value.ToNumber(ctx);
        break;
    default:
        // A value that gives no object changes no edge, yet SetRect below still runs and replaces
        // the four members with their numeric forms.
        if (VASScriptObject* point = value.ToObject(ctx))
        {
            double x, y;
            VAS_ReadPointNumbers(ctx, point, &x, &y);
            if (which == kTopLeft)
            {
                e.left = x;
                e.top = y;
            }
            else if (which == kBottomRight)
            {
                e.right = x;
                e.bottom = y;
            }
            else
            {
                // Placing the far edges relative to left and top lets SetRect's subtraction turn
                // them back into the given width and height.
                e.right = e.left + x;
                e.bottom = e.top + y;
            }
        }
        break;
    }
    SetRect(self, ctx, e);
    return true;
}

bool VASRectangleInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                     uint8_t attributes)
{
    // Tested before the name is looked at, so the refusal covers computed and plain names alike.
    if (attributes & kVASAttrReadOnly)
        return false;
    bool answer = false;
    if (SetComputed(this, ctx, name, value, &answer))
        return answer;
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}
