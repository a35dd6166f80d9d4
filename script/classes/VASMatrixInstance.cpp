/*
 * Moves the six coefficients of a matrix between a script object's members and the kernel's
 * VMatrix2D. Create fills a new object with the identity, GetMatrix reads the members into floats,
 * and both setters write through StoreSix. Reading and writing share one name table, whose order
 * the value arrays must follow.
 */
#include "script/classes/VASMatrixInstance.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// In the kernel's terms the order is sx, shy, shx, sy, tx, ty: b pairs with shy, and c with shx.
const char* const kNames[6] = {"a", "b", "c", "d", "tx", "ty"};

void StoreSix(VASScriptable* object, const VASLookupContext& lookup, const double (&values)[6])
{
    for (int i = 0; i < 6; ++i)
    {
        VASVariant number;
        number.SetNumber(values[i]);
        object->SetMemberRaw(lookup, lookup.Intern(kNames[i]), number, 0);
    }
}
}  // namespace

VASMatrixInstance::VASMatrixInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinMatrix))
{
}

VASMatrixInstance* VASMatrixInstance::Create(VASRunContext& ctx)
{
    VASMatrixInstance* matrix = new (ctx.GetRuntime()->GetHeap()) VASMatrixInstance(ctx);
    if (matrix)
        SetMatrix(matrix, ctx, VMatrix2D());
    return matrix;
}

VMatrix2D VASMatrixInstance::GetMatrix(VASScriptable* object, VASRunContext& ctx)
{
    VMatrix2D out;
    float* fields[6] = {&out.sx, &out.shy, &out.shx, &out.sy, &out.tx, &out.ty};
    const VASLookupContext& lookup = ctx.GetLookup();
    // A null object skips the loop and leaves the identity.
    for (int i = 0; i < 6 && object; ++i)
    {
        VASVariant value;
        if (object->GetMemberRaw(lookup, lookup.Intern(kNames[i]), &value))
            *fields[i] = float(value.ToNumber(ctx));
    }
    return out;
}

void VASMatrixInstance::SetMatrix(VASScriptable* object, VASRunContext& ctx, const VMatrix2D& m)
{
    const double values[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    StoreSix(object, ctx.GetLookup(), values);
}

void VASMatrixInstance::SetFromDisplayMatrix(VASScriptable* object, const VASLookupContext& lookup,
                                             const VMatrix2D& m)
{
    // 20 twips make a pixel: a tx of 50 twips is stored as 2.5.
    const double values[6] = {m.sx, m.shy, m.shx, m.sy, double(m.tx) / 20.0, double(m.ty) / 20.0};
    StoreSix(object, lookup, values);
}
