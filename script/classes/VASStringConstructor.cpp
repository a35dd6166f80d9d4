/*
 * Makes String work as a class object, a constructor and a plain function, and gives the machine
 * its split and substring services. For `new String(x)`, CreateNewObject first makes an instance
 * and VAS_StringConstructorNative then stores the text in it; a plain call only converts. The
 * class template ties the native, the prototype and the method tables together.
 */
#include "script/classes/VASStringConstructor.h"

#include "kernel/containers/VArray.h"
#include "kernel/text/VUTF8.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASStringInstance.h"
#include "script/classes/VASStringPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASStringConstructor::VASStringConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_StringConstructorNative)
{
}

VASStringConstructor* VASStringConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASStringConstructor(lookup);
}

VASScriptObject* VASStringConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASStringInstance::Create(ctx);
}

namespace
{
// Each argument's number truncated to an integer is one character; no `this` check.
void FromCharCode(const VASCallInfo& info)
{
    VASAtomTable* table = info.ctx.GetRuntime()->GetAtomTable();
    VArray<char> bytes;
    // At most six bytes per character, plus room for the terminating NUL.
    if (!bytes.Resize(uint32_t(uint64_t(info.argCount) * 6 + 1)))
    {
        info.result->SetAtomNode(table->GetEmptyNode());
        return;
    }
    // fromCharCode(65.9, 66) writes the bytes 65 and 66, so `size` ends at 2 and the text is "AB";
    // without arguments it stays 0 and the text is empty.
    size_t size = 0;
    for (uint32_t i = 0; i < info.argCount; ++i)
        VUTF8::PutChar(bytes.Data(), &size, uint32_t(info.Arg(i).ToInt32(info.ctx)));
    info.result->SetAtomNode(table->Intern(bytes.Data(), size));
}

const VASMethodEntry kStaticMethods[] = {
    {"fromCharCode", FromCharCode},
    {nullptr, nullptr},
};

struct StringClass : VASClassTraits<VASStringConstructor, VASStringPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinString;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASStringPrototypeMethods;
};
}  // namespace

void VAS_StringConstructorNative(const VASCallInfo& info)
{
    VASAtom text = info.argCount > 0 ? info.Arg(0).ToAtomVersioned(info.ctx)
                                     : VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode());
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // String.prototype has the String object type too, so the type check alone would let a call
    // with it as `this` overwrite its value.
    if (self && info.CheckThisType(kVASObjectString) && !self->IsPrototypeObject())
    {
        self->SetPrimitiveValue(info.ctx, VASVariant(text));
        if (info.argCount > 0)
        {
            *info.result = info.Arg(0);
            return;
        }
    }
    info.result->SetAtom(text);
}

VASClosureRef VAS_StringClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<StringClass>::Factory(runtime);
}

void VAS_StringSplitService(const VASCallInfo& info, VASVariant* result, const VASAtom& text,
                            const VASAtom& delimiter, int32_t limit)
{
    if (!info.ctx.GetRuntime())
        return;
    // A limit of 0 is passed on and gives an empty array, except that an empty delimiter ignores
    // the limit and cuts out every character.
    VASArrayInstance* array = VAS_SplitString(info.ctx, text, &delimiter, limit < 0 ? 0x3FFFFFFF : limit);
    if (!array)
        return;
    // The array comes with a reference owned here, dropped only once `result` holds the array.
    result->SetObject(array);
    array->ReleaseChecked();
}

// A `length` of -1 takes the rest of the text.
void VAS_StringSubstringService(const VASAtom& text, int32_t start, int32_t length, VASAtom* out)
{
    *out = VAS_ExtractString(text, start, length);
}
