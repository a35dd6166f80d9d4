/*
 * Builds the call record when `this` arrives as a script value and gives native methods their type
 * check on `this`, error reporting and log, which go through the run context.
 */
#include "script/vm/VASCallInfo.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptable.h"

VASCallInfo::VASCallInfo(VASVariant* result, const VASVariant& thisValue, VASRunContext& ctx, uint32_t argCount,
                         uint32_t firstArg)
    : result(result), thisObject(thisValue.ToScriptable(ctx)), ctx(ctx), argCount(argCount), firstArg(firstArg),
      m_stack(&ctx.GetStack())
{
    // A function used as `this` can fill both thisObject and thisClosure; other values leave
    // thisClosure empty.
    if (thisValue.IsFunctionLike())
        thisClosure = thisValue.ToClosure(ctx);
}

bool VASCallInfo::ErrorsEnabled() const
{
    return ctx.ErrorsEnabled();
}

const VASVariant& VASCallInfo::Undefined()
{
    // One shared value outlives every record, so Arg can return it by reference.
    static const VASVariant undefined;
    return undefined;
}

bool VASCallInfo::CheckThisType(int objectType) const
{
    // True also means thisObject is not null.
    return thisObject && thisObject->GetObjectType() == objectType;
}

void VASCallInfo::ThisTypeError(const char* className) const
{
    ctx.LogScriptError("Error: Null or invalid 'this' is used for a method of %s class.\n", className);
}

QvxLogState* VASCallInfo::GetLog() const
{
    return ctx.GetLog();
}

void VAS_ReturnUndefined(const VASCallInfo& info)
{
    info.result->SetUndefined();
}
