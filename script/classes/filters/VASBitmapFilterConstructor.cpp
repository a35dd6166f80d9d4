#include "script/classes/filters/VASBitmapFilterConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/filters/VASBevelFilter.h"
#include "script/classes/filters/VASBlurFilter.h"
#include "script/classes/filters/VASColorMatrixFilter.h"
#include "script/classes/filters/VASDropShadowFilter.h"
#include "script/classes/filters/VASGlowFilter.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

const VASFilterClass kVASBitmapFilterClass = {kVASBuiltinBitmapFilter, "BitmapFilter", 0, 0, nullptr, nullptr};

VASFilterConstructor::VASFilterConstructor(const VASLookupContext& lookup, VASNativeMethod method,
                                           const VASFilterClass& filterClass)
    : VASNativeFunction(lookup, method), m_class(&filterClass)
{
}

VASFilterConstructor* VASFilterConstructor::Create(const VASLookupContext& lookup, VASNativeMethod method,
                                                   const VASFilterClass& filterClass)
{
    return new (lookup.runtime->GetHeap()) VASFilterConstructor(lookup, method, filterClass);
}

VASScriptObject* VASFilterConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASBitmapFilterInstance::Create(ctx, *m_class);
}

VASScriptObject* VAS_FiltersPackage(VASRuntime* runtime)
{
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    if (!global)
        return nullptr;
    VASLookupContext lookup = VAS_FactoryLookup(runtime);
    return runtime->MakePackage(global, lookup, runtime->GetPrototype(kVASBuiltinObject), "flash.filters");
}

namespace
{
// The object a filter constructor works on: `this` when it is of the class's object type
// (a prototype included), else a new instance; it is stored as the call's result. Null
// when memory ran out.
VASScriptObject* FilterConstructorObject(const VASCallInfo& info, const VASFilterClass& filterClass)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    if (self && self->GetObjectType() == int(filterClass.builtinId) && VASBitmapFilterInstance::GetDesc(self))
    {
        info.result->SetObject(self);
        return self;
    }
    VASBitmapFilterInstance* created = VASBitmapFilterInstance::Create(info.ctx, filterClass);
    if (!created)
        return nullptr;
    info.result->SetObject(created);
    created->ReleaseChecked();  // the result holds it
    return created;
}

// Sets each name as an unset placeholder member, attributes 0, so that it enumerates.
void SetFilterPlaceholders(VASScriptObject* object, const VASLookupContext& lookup, const char* const* names)
{
    if (!names)
        return;
    VASVariant placeholder;
    placeholder.SetUnset();
    for (; *names; ++names)
        object->SetMemberRaw(lookup, lookup.Intern(*names), placeholder, 0);
}
}  // namespace

void VAS_ConstructFilter(const VASCallInfo& info, const VASFilterConstruction& construction)
{
    const VASFilterClass& filterClass = *construction.filterClass;
    VASScriptObject* object = FilterConstructorObject(info, filterClass);
    QvxFilterDesc* desc = VASBitmapFilterInstance::GetDesc(object);
    if (!desc)
        return;
    // The object stays alive through the conversions below (which may run scripts): the
    // call's result or its `this` holds it.
    if (construction.applyDefaults)
        construction.applyDefaults(*desc);
    for (uint32_t i = 0; i < construction.argumentCount && i < info.argCount; ++i)
        VAS_WriteFilterProperty(info.ctx, *desc, construction.arguments[i], info.Arg(i));
    SetFilterPlaceholders(object, info.ctx.GetLookup(), construction.placeholders);
}

void VAS_CloneFilter(const VASCallInfo& info, const VASFilterClass& filterClass)
{
    VASScriptObject* self = VAS_ThisOfType(info, int(filterClass.builtinId), filterClass.name);
    QvxFilterDesc* desc = VASBitmapFilterInstance::GetDesc(self);
    if (!desc)
        return;
    const QvxFilterDesc copy = *desc;
    VAS_MakeFilterObject(info.ctx, filterClass, copy, info.result);
}

void VAS_MakeFilterObject(VASRunContext& ctx, const VASFilterClass& filterClass, const QvxFilterDesc& desc,
                          VASVariant* out)
{
    out->SetUndefined();
    VASVariant made;
    if (VASScriptObject* package = VAS_FiltersPackage(ctx.GetRuntime()))
        ctx.NewObjectFromMember(package, ctx.GetLookup().Intern(filterClass.name), 0, -1, &made);
    // A replaced constructor may have made anything: a whole description is copied only
    // into an object that carries one of this class.
    VASScriptObject* object = made.GetType() == kVASTypeObject ? made.GetObject() : nullptr;
    QvxFilterDesc* target = object && object->GetObjectType() == int(filterClass.builtinId)
                                ? VASBitmapFilterInstance::GetDesc(object)
                                : nullptr;
    if (!target)
    {
        VASBitmapFilterInstance* own = VASBitmapFilterInstance::Create(ctx, filterClass);
        if (!own)
            return;
        made.SetObject(own);
        own->ReleaseChecked();  // `made` holds it
        target = &own->Desc();
    }
    target->Assign(desc);
    *out = made;
}

VASScriptObject* VAS_NewFilterObject(VASRunContext& ctx, const QvxFilterDesc& desc)
{
    const VASFilterClass* filterClass = nullptr;
    switch (desc.Kind())
    {
    case kQvxFilterDropShadow:
        filterClass = &kVASDropShadowFilterClass;
        break;
    case kQvxFilterBlur:
        filterClass = &kVASBlurFilterClass;
        break;
    case kQvxFilterGlow:
        filterClass = &kVASGlowFilterClass;
        break;
    case kQvxFilterBevel:
        filterClass = &kVASBevelFilterClass;
        break;
    case kQvxFilterColorMatrix:
        filterClass = &kVASColorMatrixFilterClass;
        break;
    default:
        return nullptr;
    }
    VASVariant made;
    VAS_MakeFilterObject(ctx, *filterClass, desc, &made);
    VASScriptObject* object = made.GetType() == kVASTypeObject ? made.GetObject() : nullptr;
    if (object)
        object->AddRef();  // the caller's reference
    return object;
}

VASClosureRef VAS_BuildFilterClass(VASRuntime* runtime, const VASClassDesc& desc)
{
    // The filter prototypes link to BitmapFilter's: it is built first, through its
    // declaration when the runtime has one, else directly.
    if (!runtime->GetPrototype(kVASBuiltinBitmapFilter))
        VAS_BitmapFilterClassFactory(runtime);
    return VAS_BuildClass(runtime, VAS_FiltersPackage(runtime), desc);
}

namespace
{
// The filter classes' parent: its class object constructs nothing.
struct BitmapFilterClass : VASClassTraits<VASNativeFunction, VASBitmapFilterPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinBitmapFilter;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_FiltersPackage(runtime); }

    static VASNativeFunction* NewConstructor(const VASLookupContext& lookup)
    {
        return VASNativeFunction::Create(lookup, nullptr);
    }

    static VASBitmapFilterPrototype* NewPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    {
        return VASBitmapFilterPrototype::Create(lookup, parent, kVASBitmapFilterClass);
    }
};
}  // namespace

VASClosureRef VAS_BitmapFilterClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<BitmapFilterClass>::Factory(runtime);
}
