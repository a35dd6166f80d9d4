/*
 * Ties a few member names on the global object to runtime state and leaves all other names to the
 * plain object's storage. Writing the extension switch changes the runtime's extension state and
 * adds or deletes the version member; reading it is answered from that same state. The state also
 * gates later writes: the movie options reach the root's flags only while it is on.
 */
#include "script/vm/VASGlobalScope.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/values/VASBuiltinAtoms.h"

const char kVASSdkVersionText[] = "0.1.0";

namespace
{
enum : uint8_t
{
    kExtensionsNeverSet = 0,
    kExtensionsOn = 1,
    kExtensionsOff = 2,
};

bool IsName(const VASLookupContext& lookup, const VASAtom& name, VASBuiltin builtin)
{
    // The lookup's case rule decides the match, so where case is ignored "QVXEXTENSIONS" hits the
    // switch too.
    return name.EqualsVersioned(lookup.runtime->GetBuiltin(builtin), lookup.IsCaseSensitive());
}
}  // namespace

VASGlobalScope::VASGlobalScope(VASRuntime* runtime)
    : VASScriptObject(runtime->GetCollector(), nullptr), m_runtime(runtime)
{
}

VASGlobalScope* VASGlobalScope::Create(VASRuntime* runtime)
{
    return new (runtime->GetHeap()) VASGlobalScope(runtime);
}

bool VASGlobalScope::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    if (IsName(lookup, name, kVASBuiltinQvxExtensions))
    {
        VASAtom version = lookup.Intern("qvxVersion");
        if (value.ToBoolean(ctx))
        {
            m_runtime->SetExtensionState(kExtensionsOn);
            VASVariant text;
            text.SetAtom(lookup.Intern(kVASSdkVersionText));
            SetMemberRaw(lookup, version, text, 0);
        }
        else
        {
            m_runtime->SetExtensionState(kExtensionsOff);
            DeleteMember(lookup, version);
        }
        // The switch answers reads; the member only keeps the name and its attributes.
        VASVariant placeholder;
        placeholder.SetUnset();
        return VASScriptObject::SetMember(ctx, name, placeholder, attributes);
    }
    // Tested at the moment of the write: an option written before the extensions go on is stored
    // below but sets no flag, and the branch above does not go back to it.
    if (m_runtime->GetExtensionState() == kExtensionsOn)
    {
        uint32_t flag = 0;
        if (IsName(lookup, name, kVASBuiltinNoInvisibleAdvance))
            flag = VASScriptRoot::kFlagNoInvisibleAdvance;
        else if (IsName(lookup, name, kVASBuiltinContinueAnimation))
            flag = VASScriptRoot::kFlagContinueAnimation;
        if (flag)
        {
            // Without a root the option is still stored as a member, but no flag changes.
            if (VASScriptRoot* root = m_runtime->GetRoot())
            {
                if (value.ToBoolean(ctx))
                    root->SetFlags(flag);
                else
                    root->ClearFlags(flag);
            }
        }
    }
    return SetMemberRaw(lookup, name, value, attributes);
}

bool VASGlobalScope::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    if (IsName(lookup, name, kVASBuiltinQvxExtensions))
    {
        switch (m_runtime->GetExtensionState())
        {
        case kExtensionsOn:
            out->SetBool(true);
            return true;
        case kExtensionsOff:
            out->SetBool(false);
            return true;
        // Until the first write of the switch the name reads as not found, hence false with an
        // undefined value.
        default:
            out->SetUndefined();
            return false;
        }
    }
    return VASScriptObject::GetMemberRaw(lookup, name, out);
}
