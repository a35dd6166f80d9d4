/*
 * Provides the script methods of SharedObject, each of which finds the instance behind `this` and
 * hands the work to it. Because the prototype reports the same object type as an instance, the
 * type test alone is not enough and a dynamic_cast follows.
 */
#include "script/classes/VASSharedObjectPrototype.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASSharedObjectInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

VASSharedObjectPrototype* VASSharedObjectPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASSharedObjectPrototype(lookup.runtime->GetCollector(), parent);
}

namespace
{
const char kClassName[] = "SharedObject";

// The instance behind `this`; the prototype passes the type test but has no data.
VASSharedObjectInstance* ThisSharedObject(const VASCallInfo& info)
{
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectSharedObject, kClassName);
    return self ? dynamic_cast<VASSharedObjectInstance*>(self) : nullptr;
}

// The empty data object is attached before Store runs, so what gets written is the empty tree. The
// SharedObject itself stays the same, and only its data is replaced.
void Clear(const VASCallInfo& info)
{
    VASSharedObjectInstance* self = ThisSharedObject(info);
    if (!self)
        return;
    VASScriptObject* data = VASScriptObject::Create(info.ctx);
    if (!data)
        return;
    self->SetData(info.ctx, data);
    data->ReleaseChecked();
    self->Store(info.ctx);
}

void Flush(const VASCallInfo& info)
{
    if (VASSharedObjectInstance* self = ThisSharedObject(info))
        self->Store(info.ctx);
}

void GetSize(const VASCallInfo& info)
{
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectSharedObject, kClassName);
    if (!self)
        return;
    VASSharedObjectInstance* instance = dynamic_cast<VASSharedObjectInstance*>(self);
    // The prototype itself answers 0, whereas a `this` that fails the type test leaves the result
    // untouched.
    info.result->SetInt(instance ? instance->GetSize(info.ctx) : 0);
}
}  // namespace

const VASMethodEntry kVASSharedObjectPrototypeMethods[] = {
    {"clear", Clear},
    {"flush", Flush},
    {"getSize", GetSize},
    {nullptr, nullptr},
};
