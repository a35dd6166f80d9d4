#pragma once

#include <cstdint>

#include "script/vm/VASRunContext.h"
#include "script/vm/VASValueStack.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASVariant.h"

class QvxLogState;
class VASCallInfo;
class VASScriptable;
class VASScriptTarget;

// A native method: reads its arguments and `this` from the call record and writes its
// result there.
using VASNativeMethod = void (*)(const VASCallInfo& info);

// One row of a method table; a table ends with a row whose name is null.
struct VASMethodEntry
{
    const char* name;
    VASNativeMethod method;
};

// The record a native method receives. Argument 0 is the value pushed last; the
// arguments live on the run context's value stack below firstArg and are read there in
// place (stack slots never move while they are on the stack, so an argument stays put
// while the method pushes and calls script code). Nothing is copied or allocated to make
// a record: it lives on the caller's frame for the call.
class VASCallInfo
{
public:
    VASCallInfo(VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx, uint32_t argCount, uint32_t firstArg)
        : result(result), thisObject(thisObject), ctx(ctx), argCount(argCount), firstArg(firstArg),
          m_stack(&ctx.GetStack())
    {
    }
    // `this` taken from a value; a Function or LazyClass value keeps its closure alive.
    VASCallInfo(VASVariant* result, const VASVariant& thisValue, VASRunContext& ctx, uint32_t argCount,
                uint32_t firstArg);
    VASCallInfo(const VASCallInfo&) = delete;
    VASCallInfo& operator=(const VASCallInfo&) = delete;

    bool ErrorsEnabled() const;

    // Argument i; undefined at or past the argument count (never a caller's slot).
    const VASVariant& Arg(uint32_t i) const
    {
        if (i < argCount && i <= firstArg)
            if (const VASVariant* value = m_stack->At(firstArg - i))
                return *value;
        return Undefined();
    }
    bool CheckThisType(int objectType) const;
    // "Error: Null or invalid 'this' is used for a method of %s class.\n"
    void ThisTypeError(const char* className) const;
    QvxLogState* GetLog() const;

    VASVariant* result;
    VASScriptable* thisObject;
    VASClosureRef thisClosure;
    VASRunContext& ctx;
    uint32_t argCount;
    uint32_t firstArg;
    // The caller holds a count of the function (and its frame) until the call returns,
    // so a byte-code call need not take one of its own for its callee stack.
    bool functionHeld = false;
    // A character the caller holds counted until the call returns (the running
    // invocation's entry target): a byte-code body that starts on it takes no count of
    // its own.
    const VASScriptTarget* targetHeld = nullptr;

private:
    static const VASVariant& Undefined();

    VASValueStack* m_stack;
};

// A shared native that answers undefined.
void VAS_ReturnUndefined(const VASCallInfo& info);
