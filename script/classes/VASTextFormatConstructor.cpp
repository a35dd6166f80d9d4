/*
 * Creates TextFormat objects for scripts and fills them from the call's arguments. With `new`,
 * CreateNewObject supplies the instance and the native then meets it as `this`; otherwise the
 * native creates one itself. Arguments go through the object's own SetMember, so they reach its
 * native formats as well as its script members.
 */
#include "script/classes/VASTextFormatConstructor.h"

#include "script/classes/VASClassTemplate.h"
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
struct TextFormatClass : VASClassTraits<VASTextFormatConstructor, VASTextFormatPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinTextFormat;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASTextFormatPrototypeMethods;
};

const char* const kArgumentNames[] = {"font",   "size",       "color",       "bold",   "italic",
                                      "underline", "url",     "target",      "align",  "leftMargin",
                                      "rightMargin", "indent", "leading"};
}  // namespace

void VAS_TextFormatConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* object = nullptr;
    // The prototype has the TextFormat type too; without the second test, a call with it as `this`
    // would write the arguments into the prototype.
    if (info.CheckThisType(kVASObjectTextFormat) && !info.thisObject->IsPrototypeObject())
    {
        object = info.thisObject->ToScriptObject();
        // Pairs with ReleaseChecked at the end, which for a newly created object drops its first
        // reference.
        if (object)
            object->AddRef();
    }
    else
    {
        object = VASTextFormatInstance::Create(info.ctx);
    }
    if (!object)
        return;
    // 13 is the length of kArgumentNames. Further arguments are ignored and missing ones leave
    // their members alone: two arguments set just font and size.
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
    return VASClassTemplate<TextFormatClass>::Factory(runtime);
}
