/*
 * Passes marker texts from scripts to the movie's profiling sink. A call of addMarker and an
 * assignment to that name both end in AddMarkerText, which does nothing when the movie has no
 * sink. The class object intercepts reads and writes of this one name and leaves other members to
 * VASNativeFunction.
 */
#include "script/classes/VASKlyConstructor.h"

#include <cstring>

#include "script/classes/VASClassTemplate.h"
#include "script/vm/VASProfilingSink.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
constexpr const char* kAddMarker = "addMarker";

void KlyNull(const VASCallInfo& info)
{
    info.result->SetNull();
}

void AddMarkerText(VASRunContext& ctx, const VASVariant& value)
{
    VASScriptRoot* root = ctx.GetMovieRoot();
    VASProfilingSink* sink = root ? root->GetProfilingSink() : nullptr;
    if (!sink)
        return;
    // Converted only once a sink is known, so without profiling the value's text conversion does
    // not run.
    const VASAtom text = value.ToAtom(ctx);
    sink->AddMarker(text.GetText());
}

void AddMarker(const VASCallInfo& info)
{
    // Set first, so a call without arguments answers null too.
    info.result->SetNull();
    if (info.argCount > 0)
        AddMarkerText(info.ctx, info.Arg(0));
}

bool IsAddMarker(const VASAtom& name)
{
    return std::strcmp(name.GetText(), kAddMarker) == 0;
}

const VASMethodEntry kKlyMethods[] = {
    {kAddMarker, AddMarker},
    {nullptr, nullptr},
};

struct KlyClass : VASClassTraits<VASKlyConstructor, VASProtoObject>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinKly;
    static constexpr const VASMethodEntry* kClassMethods = kKlyMethods;
};
}  // namespace

VASKlyConstructor::VASKlyConstructor(const VASLookupContext& lookup) : VASNativeFunction(lookup, KlyNull) {}

VASKlyConstructor* VASKlyConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASKlyConstructor(lookup);
}

// Reports success for addMarker although nothing is stored; the attributes are ignored in that
// case.
bool VASKlyConstructor::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                  uint8_t attributes)
{
    if (!IsAddMarker(name))
        return VASNativeFunction::SetMember(ctx, name, value, attributes);
    AddMarkerText(ctx, value);
    return true;
}

bool VASKlyConstructor::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    if (!IsAddMarker(name))
        return VASNativeFunction::GetMemberRaw(lookup, name, out);
    // Each read makes a new function object, so two reads give different objects. If the
    // allocation fails, the ordinary lookup answers with whatever is stored.
    VASNativeFunction* function = new (lookup.runtime->GetHeap())
        VASNativeFunction(lookup, AddMarker, lookup.runtime->GetPrototype(kVASBuiltinFunction));
    if (!function)
        return VASNativeFunction::GetMemberRaw(lookup, name, out);
    out->SetObject(function);
    // Gives up the creation reference; the variant in out keeps the function alive.
    function->ReleaseChecked();
    return true;
}

VASClosureRef VAS_KlyClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<KlyClass>::Factory(runtime);
}
