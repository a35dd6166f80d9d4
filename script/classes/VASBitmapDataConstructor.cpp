/*
 * Connects BitmapData to scripts: a native that makes an empty bitmap, the static loadBitmap that
 * delegates to VASBitmapData, and the traits from which VASClassTemplate builds the class. Both
 * natives follow one pattern: obtain a bitmap with one reference, store it in the result, then
 * give that reference up. The class is placed on a package below the global object instead of on
 * the global object itself.
 */
#include "script/classes/VASBitmapDataConstructor.h"

#include "script/classes/VASBitmapData.h"
#include "script/classes/VASBitmapDataInstance.h"
#include "script/classes/VASClassTemplate.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASBitmapDataConstructor::VASBitmapDataConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_BitmapDataConstructorNative)
{
}

VASBitmapDataConstructor* VASBitmapDataConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASBitmapDataConstructor(lookup);
}

void VAS_BitmapDataConstructorNative(const VASCallInfo& info)
{
    VASBitmapDataInstance* bitmap = VASBitmapDataInstance::Create(info.ctx);
    if (!bitmap)
        return;
    info.result->SetObject(bitmap);
    // The creating reference is dropped only after the result has the object; in the other order
    // the bitmap could be gone before it is stored.
    bitmap->ReleaseChecked();
}

void VAS_BitmapDataLoadBitmap(const VASCallInfo& info)
{
    // Null is set first so that both early returns below, for a missing argument and for a failed
    // load, already have their answer.
    info.result->SetNull();
    if (info.argCount < 1)
        return;
    VASAtom name = info.Arg(0).ToAtom(info.ctx);
    // An empty name is passed as an empty string, not as null, so it takes the ordinary export
    // lookup.
    VASBitmapDataInstance* bitmap = VASBitmapData::LoadBitmap(info.ctx, name.IsEmpty() ? "" : name.GetText());
    if (!bitmap)
        return;
    info.result->SetObject(bitmap);
    bitmap->ReleaseChecked();
}

namespace
{
const VASMethodEntry kStaticMethods[] = {
    {"loadBitmap", VAS_BitmapDataLoadBitmap},
    {nullptr, nullptr},
};

// On the prototype the static method answers undefined.
const VASMethodEntry kPrototypeStubs[] = {
    {"loadBitmap", VAS_ReturnUndefined},
    {nullptr, nullptr},
};

struct BitmapDataClass : VASClassTraits<VASBitmapDataConstructor, VASBitmapDataPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinBitmapData;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kPrototypeStubs;
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrDontEnum;

    // The class is published on "flash.display".
    static VASScriptable* Holder(VASRuntime* runtime)
    {
        // The package hangs from the global object, so without one there is no holder to answer.
        VASScriptObject* global = runtime->GetGlobal();
        if (!global)
            return nullptr;
        return runtime->MakePackage(global, VAS_FactoryLookup(runtime), runtime->GetPrototype(kVASBuiltinObject),
                                    "flash.display");
    }
};
}  // namespace

VASClosureRef VAS_BitmapDataClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<BitmapDataClass>::Factory(runtime);
}
