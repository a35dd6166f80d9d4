/*
 * Provides Boolean.prototype and its methods toString and valueOf. Both fetch the wrapped value
 * through ThisPrimitive, which also checks the type of `this`, and then convert it to a text atom
 * or a boolean.
 */
#include "script/classes/VASBooleanPrototype.h"

#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"

VASBooleanPrototype::VASBooleanPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASBooleanObject<VASProtoObject>(lookup.runtime->GetCollector(), parent)
{
}

VASBooleanPrototype* VASBooleanPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASBooleanPrototype(lookup, parent);
}

namespace
{
// The primitive value of `this`, or false after the this-error naming Boolean.
bool ThisPrimitive(const VASCallInfo& info, VASVariant* out)
{
    VASScriptObject* object = VAS_ThisOfType(info, kVASObjectBoolean, "Boolean");
    // VAS_ThisOfType has already logged the error, so the callers simply return and leave the
    // call's result as it was.
    if (!object)
        return false;
    // Boolean.prototype passes the check as well, so toString called on it answers "false".
    object->GetPrimitiveValue(out);
    return true;
}

void BooleanToString(const VASCallInfo& info)
{
    VASVariant value;
    if (ThisPrimitive(info, &value))
        info.result->SetAtom(value.ToAtom(info.ctx));
}

void BooleanValueOf(const VASCallInfo& info)
{
    VASVariant value;
    if (ThisPrimitive(info, &value))
        info.result->SetBool(value.ToBoolean(info.ctx));
}
}  // namespace

const VASMethodEntry kVASBooleanPrototypeMethods[] = {
    {"toString", BooleanToString},
    {"valueOf", BooleanValueOf},
    {nullptr, nullptr},
};
