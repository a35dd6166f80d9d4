#include "script/classes/VASNumberPrototype.h"

#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"

VASNumberPrototype::VASNumberPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASNumberObject<VASProtoObject>(lookup.runtime->GetCollector(), parent)
{
}

VASNumberPrototype* VASNumberPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASNumberPrototype(lookup, parent);
}

namespace
{
// The value of `this` as a number, or false after the this-error naming Number.
bool ThisNumber(const VASCallInfo& info, double* out)
{
    VASScriptObject* object = VAS_ThisOfType(info, kVASObjectNumber, "Number");
    if (!object)
        return false;
    VASVariant value;
    object->GetPrimitiveValue(&value);
    *out = value.ToNumber(info.ctx);
    return true;
}

void NumberToString(const VASCallInfo& info)
{
    double value;
    if (!ThisNumber(info, &value))
        return;
    // The radix is the argument truncated to an integer; 0 (which names no format) and
    // the NaN or out-of-range argument's most negative integer fall back to decimal.
    int mode = 10;
    if (info.argCount > 0)
    {
        mode = VAS_TruncateToInt32(info.Arg(0).ToNumber(info.ctx));
        if (mode == 0)
            mode = 10;
    }
    char buffer[64];
    const char* text = VAS_NumberToString(value, buffer, sizeof(buffer), mode);
    info.result->SetAtom(info.ctx.GetLookup().Intern(text));
}

void NumberValueOf(const VASCallInfo& info)
{
    double value;
    if (ThisNumber(info, &value))
        info.result->SetNumber(value);
}
}  // namespace

const VASMethodEntry kVASNumberPrototypeMethods[] = {
    {"toString", NumberToString},
    {"valueOf", NumberValueOf},
    {nullptr, nullptr},
};
