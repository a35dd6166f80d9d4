/*
 * Creates LoadVars objects and handles the arrival of their data. Create makes the object a
 * broadcaster that listens to itself, which is what lets NotifyOnData reach the object's own
 * "onData" by an ordinary broadcast. The byte counts live in the C++ object, not in script
 * members, and GetCounts finds them for the prototype's methods as well as for NotifyOnData.
 */
#include "script/classes/VASLoadVarsInstance.h"

#include <cstring>

#include "script/classes/VASListenerList.h"
#include "script/classes/VASLoadVarsPrototype.h"
#include "script/classes/VASUrlVariables.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASLoadVarsInstance::VASLoadVarsInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinLoadVars))
{
}

VASLoadVarsInstance* VASLoadVarsInstance::Create(VASRunContext& ctx)
{
    VASLoadVarsInstance* self = new (ctx.GetRuntime()->GetHeap()) VASLoadVarsInstance(ctx);
    if (!self)
        return nullptr;
    const VASLookupContext& lookup = ctx.GetLookup();
    VAS_InitBroadcaster(lookup, self);
    // Must follow VAS_InitBroadcaster: without a listener array VAS_AddListener adds nothing yet
    // still returns true, and the object would never hear its own events.
    VAS_AddListener(ctx, self, self);
    self->SetMemberRaw(lookup, lookup.Intern("contentType"),
                       VASVariant(lookup.Intern("application/x-www-form-urlencoded")), kVASAttrDontEnum);
    self->SetMemberRaw(lookup, lookup.Intern("loaded"), VASVariant(), kVASAttrDontEnum);
    return self;
}

bool VASLoadVarsInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                    uint8_t attributes)
{
    // An assigned member loses the attributes it had, ReadOnly and DontEnum included.
    if (FindOwnSlot(ctx.GetLookup(), name))
        SetMemberFlags(ctx.GetLookup(), name, 0);
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

VASLoadVarsCounts* VASLoadVarsInstance::GetCounts(VASScriptable* object)
{
    if (!object || object->GetObjectType() != kVASObjectLoadVars)
        return nullptr;
    // Instance and prototype share one object type but no common base that holds the counts, so
    // each class is tried by its own cast.
    if (VASLoadVarsInstance* instance = dynamic_cast<VASLoadVarsInstance*>(object))
        return &instance->counts;
    if (VASLoadVarsPrototype* prototype = dynamic_cast<VASLoadVarsPrototype*>(object))
        return &prototype->counts;
    return nullptr;
}

void VASLoadVarsInstance::NotifyOnData(VASRunContext& ctx, VASScriptObject* loadVars, const char* text,
                                       uint64_t size)
{
    if (!loadVars || !ctx.GetRuntime())
        return;
    if (VASLoadVarsCounts* counts = GetCounts(loadVars))
    {
        counts->bytesLoaded = double(size);
        // The -1 start is replaced by 0 before adding, or the sum would be one short. Loads of 100
        // and then 50 bytes give a total of 100, then 150, while bytesLoaded ends at 50.
        counts->bytesTotal = (counts->bytesTotal < 0 ? 0.0 : counts->bytesTotal) + double(size);
    }
    // A null text is broadcast as an empty string. The text handed on ends at its first zero byte,
    // whereas the counts use `size`, so the two lengths may differ.
    const char* data = text ? text : "";
    VASVariant argument(VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(data, std::strlen(data))));
    VAS_BroadcastValues(ctx, loadVars, "onData", &argument, 1);
}

void VASLoadVarsInstance::DecodeUrlEncoded(VASRunContext& ctx, VASScriptObject* object, const char* text)
{
    if (object && text)
        VAS_DecodeUrlVariables(ctx, object, text, std::strlen(text));
}
