/*
 * Implements Point objects and the helpers that geometry code uses to read and write coordinates.
 * The coordinates live as ordinary script members named x and y, not as C++ fields, so they can
 * hold any script value and the readers work on other objects too. SetValues and
 * VAS_ReadPointValues move them unconverted, and the number variants convert around those two. At
 * the end, VAS_GeomPackage supplies the flash.geom object that holds the Point class.
 */
#include "script/classes/VASPointInstance.h"

#include <cmath>

#include "kernel/text/VStringBuffer.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASPointInstance::VASPointInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinPoint))
{
}

VASPointInstance* VASPointInstance::Create(VASRunContext& ctx)
{
    VASPointInstance* point = new (ctx.GetRuntime()->GetHeap()) VASPointInstance(ctx);
    // The members have to exist from the start, since the constructor native writes nothing when
    // it gets no arguments.
    if (point)
        SetValues(point, ctx.GetLookup(), VASVariant(int32_t(0)), VASVariant(int32_t(0)));
    return point;
}

bool VASPointInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // Computed from the current members on each read, so it follows changes to x and y: (3, 4)
    // gives 5. The test comes before the inherited lookup, so a stored member called `length` does
    // not show here.
    if (name == ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength))
    {
        double x, y;
        VAS_ReadPointNumbers(ctx, this, &x, &y);
        out->SetNumber(std::sqrt(x * x + y * y));
        return true;
    }
    return VASScriptObject::GetMember(ctx, name, out);
}

void VASPointInstance::SetValues(VASScriptable* point, const VASLookupContext& lookup, const VASVariant& x,
                                 const VASVariant& y)
{
    // The values go in as they are, so a string given to the constructor stays a string until a
    // reader converts it.
    point->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinX), x, 0);
    point->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinY), y, 0);
}

void VASPointInstance::SetNumbers(VASScriptable* point, VASRunContext& ctx, double x, double y)
{
    VASVariant vx, vy;
    vx.SetNumber(x);
    vy.SetNumber(y);
    SetValues(point, ctx.GetLookup(), vx, vy);
}

void VAS_ReadPointValues(VASRunContext& ctx, VASScriptable* object, VASVariant* x, VASVariant* y)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // Both outputs are set before the null test, so callers get undefined instead of leftovers for
    // a null object. A failed lookup below resets its output again for the same reason.
    x->SetUndefined();
    y->SetUndefined();
    if (!object)
        return;
    if (!object->GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinX), x))
        x->SetUndefined();
    if (!object->GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinY), y))
        y->SetUndefined();
}

void VAS_ReadPointNumbers(VASRunContext& ctx, VASScriptable* object, double* x, double* y)
{
    VASVariant vx, vy;
    // A missing coordinate arrives as undefined, and its number depends on the SWF version: NaN
    // from 7 on, 0 before.
    VAS_ReadPointValues(ctx, object, &vx, &vy);
    *x = vx.ToNumber(ctx);
    *y = vy.ToNumber(ctx);
}

VASVariant VAS_GeomMember(VASRunContext& ctx, VASScriptable* object, const char* name)
{
    VASVariant value;
    // The null test has to come first, as it keeps the lookup from being called on a null object.
    if (!object || !object->GetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern(name), &value))
        value.SetUndefined();
    return value;
}

double VAS_GeomNumber(VASRunContext& ctx, VASScriptable* object, const char* name)
{
    return VAS_GeomMember(ctx, object, name).ToNumber(ctx);
}

void VAS_GeomAppendValue(VASRunContext& ctx, VStringBuffer& text, const char* label, const VASVariant& value)
{
    text.AppendText(label);
    // The label is already in the buffer at this point, so a value with empty text still leaves
    // its label there.
    VASAtom part = value.ToAtom(ctx, 6);
    if (!part.IsEmpty())
        text.AppendText(part.GetText(), ptrdiff_t(part.GetSize()));
}

VASScriptObject* VAS_GeomPackage(VASRuntime* runtime)
{
    VASScriptObject* global = runtime->GetGlobal();
    // Without a global object there is nowhere to put the package, and the caller has to cope with
    // null.
    if (!global)
        return nullptr;
    // Only a runtime is passed in, without a run context to take a lookup from, so one is made
    // here.
    VASLookupContext lookup{runtime, 8};
    return runtime->MakePackage(global, lookup, runtime->GetPrototype(kVASBuiltinObject), "flash.geom");
}
