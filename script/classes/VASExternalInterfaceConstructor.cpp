/*
 * Connects the script class flash.external.ExternalInterface to the movie host. The statics call
 * and addCallback look up the host from the runtime's root, convert their arguments and forward
 * them; with no host they return without doing anything more. The member `available` is worked out
 * anew at each read instead of being stored.
 */
#include "script/classes/VASExternalInterfaceConstructor.h"

#include "kernel/containers/VArray.h"
#include "player/QvxMovieHost.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASExternalInterfacePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
const char kAvailable[] = "available";

void ExternalInterfaceNative(const VASCallInfo& info)
{
    info.result->SetUndefined();
}

// May be null, so each caller tests the result before use.
QvxMovieHost* MovieRoot(VASRuntime* runtime)
{
    return runtime ? QvxMovieHost::Of(runtime->GetRoot()) : nullptr;
}

const VASMethodEntry kStaticMethods[] = {
    {"addCallback", VAS_ExternalInterfaceAddCallback},
    {"call", VAS_ExternalInterfaceCall},
    {nullptr, nullptr},
};

struct ExternalInterfaceClass : VASClassTraits<VASExternalInterfaceConstructor, VASExternalInterfacePrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinExternalInterface;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;

    static void InitConstructor(const VASLookupContext& lookup, VASExternalInterfaceConstructor* constructor)
    {
        // The unset value only gives the name an entry on the constructor; reads are answered by
        // GetMemberRaw before this entry is consulted.
        VASVariant placeholder;
        placeholder.SetUnset();
        constructor->SetMemberRaw(lookup, lookup.Intern(kAvailable), placeholder, 0);
    }
};
}  // namespace

VASExternalInterfaceConstructor::VASExternalInterfaceConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, ExternalInterfaceNative)
{
}

VASExternalInterfaceConstructor* VASExternalInterfaceConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASExternalInterfaceConstructor(lookup);
}

VASScriptObject* VASExternalInterfaceConstructor::CreateNewObject(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    return VASScriptObject::Create(ctx.GetLookup(), runtime->GetPrototype(kVASBuiltinExternalInterface));
}

bool VASExternalInterfaceConstructor::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // Sent to the raw lookup so that both ways of reading give the computed `available`.
    return GetMemberRaw(ctx.GetLookup(), name, out);
}

bool VASExternalInterfaceConstructor::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name,
                                                   VASVariant* out)
{
    // The comparison follows the lookup's case rule, so other spellings match when it is not
    // case-sensitive.
    if (name.EqualsVersioned(lookup.Intern(kAvailable), lookup.IsCaseSensitive()))
    {
        QvxMovieHost* root = MovieRoot(lookup.runtime);
        out->SetBool(root && root->HasExternalInterfaceHandler());
        return true;
    }
    return VASNativeFunction::GetMemberRaw(lookup, name, out);
}

void VAS_ExternalInterfaceCall(const VASCallInfo& info)
{
    // Set first, so that the early returns below leave undefined as the answer.
    info.result->SetUndefined();
    QvxMovieHost* root = MovieRoot(info.ctx.GetRuntime());
    if (!root)
        return;
    const VASAtom name = info.argCount > 0 ? info.Arg(0).ToAtom(info.ctx) : VASAtom();
    // The first argument is the name and is not counted. Without the test, zero arguments would
    // wrap around to 4294967295.
    const uint32_t count = info.argCount > 0 ? info.argCount - 1 : 0;
    // A few arguments stay on the stack; more are allocated for the call.
    constexpr uint32_t kOnStack = 10;
    VASVariant local[kOnStack];
    VArray<VASVariant> spilled;
    VASVariant* args = local;
    // Ten arguments after the name still fit on the stack; the eleventh moves them all to the
    // array. If that cannot grow, the call is dropped and the result stays undefined.
    if (count > kOnStack)
    {
        if (!spilled.Resize(count))
            return;
        args = spilled.Data();
    }
    for (uint32_t i = 0; i < count; ++i)
        args[i] = info.Arg(i + 1);
    // A missing or empty name reaches the host as null. The arguments live only until this
    // function returns.
    root->CallExternalInterface(info.ctx, name.IsEmpty() ? nullptr : name.GetText(), args, count, info.result);
}

void VAS_ExternalInterfaceAddCallback(const VASCallInfo& info)
{
    // The result is left untouched here and when there is no host.
    if (info.argCount < 3)
        return;
    QvxMovieHost* root = MovieRoot(info.ctx.GetRuntime());
    if (!root)
        return;
    const VASAtom name = info.Arg(0).ToAtom(info.ctx);
    VASVariant function;
    // If the third argument gives no closure, `function` keeps its initial value and the
    // registration still goes ahead.
    const VASClosureRef closure = info.Arg(2).ToClosure(info.ctx);
    if (!closure.IsEmpty())
        function.SetClosure(closure);
    const VASVariant& instance = info.Arg(1);
    QvxCharacterPathRef* clip = instance.GetCharacterHandle();
    // The instance is passed either as a clip or as an object, never both; conversion to an object
    // is tried only when there is no clip handle.
    VASScriptObject* object = clip ? nullptr : instance.ToObject(info.ctx);
    info.result->SetBool(root->RegisterAlias(name, clip, object, function));
}

VASClosureRef VAS_ExternalInterfaceClassFactory(VASRuntime* runtime)
{
    VASScriptObject* global = runtime->GetGlobal();
    if (!global)
        return VASClosureRef();
    VASLookupContext lookup = VAS_FactoryLookup(runtime);
    // The package has to exist before Build, which receives it as the place for the class instead
    // of the global object.
    VASScriptObject* package =
        runtime->MakePackage(global, lookup, runtime->GetPrototype(kVASBuiltinObject), "flash.external");
    return VASClassTemplate<ExternalInterfaceClass>::Build(runtime, package);
}
