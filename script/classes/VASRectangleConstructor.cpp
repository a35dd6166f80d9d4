#include "script/classes/VASRectangleConstructor.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/classes/VASRectanglePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASRectangleConstructor::VASRectangleConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_RectangleConstructorNative)
{
}

VASRectangleConstructor* VASRectangleConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASRectangleConstructor(lookup);
}

VASScriptObject* VASRectangleConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASRectangleInstance::Create(ctx);
}

namespace
{
VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASRectangleConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    VASRectanglePrototype* prototype = VASRectanglePrototype::Create(lookup, parent);
    if (!prototype)
        return nullptr;
    // Raw writes: the prototype's own SetMember would take these names as edges.
    for (const char* name : {"left", "top", "right", "bottom", "topLeft", "bottomRight", "size"})
        prototype->SetMemberRaw(lookup, lookup.Intern(name), VASVariant(int32_t(0)), kVASAttrDontDelete);
    return prototype;
}
}  // namespace

void VAS_RectangleConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    if (!self || !info.CheckThisType(kVASObjectRectangle) || self->IsPrototypeObject())
    {
        VASRectangleInstance* rectangle = VASRectangleInstance::Create(info.ctx);
        if (!rectangle)
            return;
        info.result->SetObject(rectangle);
        rectangle->ReleaseChecked();  // the result holds it
        self = rectangle;
    }
    else
    {
        info.result->SetObject(self);
    }
    if (info.argCount > 0)
        VASRectangleInstance::SetValues(self, info.ctx.GetLookup(), info.Arg(0), info.Arg(1), info.Arg(2),
                                        info.Arg(3));
}

VASClosureRef VAS_RectangleClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinRectangle;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASRectanglePrototypeMethods;
    desc.instanceAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    return VAS_BuildClass(runtime, VAS_GeomPackage(runtime), desc);
}
