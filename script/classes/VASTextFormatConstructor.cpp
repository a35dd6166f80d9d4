#include "script/classes/VASTextFormatConstructor.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASTextFormatInstance.h"
#include "script/classes/VASTextFormatPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASTextFormatConstructor::VASTextFormatConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_TextFormatConstructorNative)
{
}

VASTextFormatConstructor* VASTextFormatConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASTextFormatConstructor(lookup);
}

VASScriptObject* VASTextFormatConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASTextFormatInstance::Create(ctx);
}

namespace
{
VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASTextFormatConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return VASTextFormatPrototype::Create(lookup, parent);
}

const char* const kArgumentNames[] = {"font",   "size",       "color",       "bold",   "italic",
                                      "underline", "url",     "target",      "align",  "leftMargin",
                                      "rightMargin", "indent", "leading"};
}  // namespace

void VAS_TextFormatConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* object = nullptr;
    if (info.CheckThisType(kVASObjectTextFormat) && !info.thisObject->IsPrototypeObject())
    {
        object = info.thisObject->ToScriptObject();
        if (object)
            object->AddRef();
    }
    else
    {
        object = VASTextFormatInstance::Create(info.ctx);
    }
    if (!object)
        return;
    const uint32_t count = info.argCount < 13 ? info.argCount : 13;
    for (uint32_t i = 0; i < count; ++i)
    {
        const VASVariant argument = info.Arg(i);
        object->SetMember(info.ctx, info.ctx.GetLookup().Intern(kArgumentNames[i]), argument, 0);
    }
    info.result->SetObject(object);
    object->ReleaseChecked();
}

VASClosureRef VAS_TextFormatClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinTextFormat;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASTextFormatPrototypeMethods;
    return VAS_BuildClass(runtime, nullptr, desc);
}
