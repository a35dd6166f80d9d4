/*
 * Defines the Matrix class object and the native behind it. With `new`, CreateNewObject supplies
 * the instance and the native fills it in; on a plain call the native makes a matrix itself. Both
 * paths then store the arguments as members in the same way.
 */
#include "script/classes/VASMatrixConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASMatrixInstance.h"
#include "script/classes/VASMatrixPrototype.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASMatrixConstructor::VASMatrixConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_MatrixConstructorNative)
{
}

VASMatrixConstructor* VASMatrixConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASMatrixConstructor(lookup);
}

VASScriptObject* VASMatrixConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASMatrixInstance::Create(ctx);
}

namespace
{
struct MatrixClass : VASClassTraits<VASMatrixConstructor, VASMatrixPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinMatrix;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASMatrixPrototypeMethods;
    // Places the class in the geom package object.
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_GeomPackage(runtime); }
};
}  // namespace

void VAS_MatrixConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // A missing `this`, one of another type, or the prototype itself must not be filled in, so a
    // fresh matrix is made instead.
    if (!self || !info.CheckThisType(kVASObjectMatrix) || self->IsPrototypeObject())
    {
        VASMatrixInstance* matrix = VASMatrixInstance::Create(info.ctx);
        if (!matrix)
            return;
        info.result->SetObject(matrix);
        // The order matters: the result takes its reference first, so dropping the one from Create
        // does not free the matrix, and `self` stays valid for the loop below.
        matrix->ReleaseChecked();  // the result holds it
        self = matrix;
    }
    else
    {
        info.result->SetObject(self);
    }
    static const char* const kNames[6] = {"a", "b", "c", "d", "tx", "ty"};
    const VASLookupContext& lookup = info.ctx.GetLookup();
    // Arguments are stored as passed, with no conversion to numbers here. Four arguments (2, 0, 0,
    // 2) set a to d and leave tx and ty as Create made them; a seventh is ignored.
    for (uint32_t i = 0; i < info.argCount && i < 6; ++i)
        self->SetMemberRaw(lookup, lookup.Intern(kNames[i]), info.Arg(i), 0);
}

VASClosureRef VAS_MatrixClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<MatrixClass>::Factory(runtime);
}
