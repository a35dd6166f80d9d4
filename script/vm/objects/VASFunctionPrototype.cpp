#include "script/vm/objects/VASFunctionPrototype.h"

#include <cstdio>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/objects/VASCallable.h"

namespace
{
void FunctionToString(const VASCallInfo& info)
{
    info.result->SetAtom(info.ctx.GetLookup().Intern("[type Function]"));
}

void FunctionValueOf(const VASCallInfo& info)
{
    if (!info.thisClosure.IsEmpty())
        info.result->SetClosure(info.thisClosure);
    else
        info.result->SetScriptable(info.thisObject);
}

// Runs the function "call" or "apply" was applied to with `argCount` arguments pushed
// last, then pops them. It is a call from a native back into scripts: once scripts are
// stopped nothing runs.
void CallPushed(const VASCallInfo& info, const VASVariant& thisValue, uint32_t argCount)
{
    VASRunContext& ctx = info.ctx;
    if (ctx.RefusesScriptCall())
    {
        ctx.GetStack().Pop(argCount);
        return;
    }
    // The new this stays held for the call, whatever the callee does to its slot.
    VASVariant heldThis(thisValue);
    VASScriptable* newThis = heldThis.ToScriptable(ctx);
    // A character is pinned by its count: the value only finds it by path.
    VASScriptTarget* pinned = newThis ? newThis->ToCharacter() : nullptr;
    if (pinned)
        pinned->AddRef();
    VASVariant result;
    uint32_t top = ctx.GetStack().GetTopIndex();
    if (!info.thisClosure.IsEmpty())
    {
        VASClosureRef closure(info.thisClosure);
        VASCallInfo call(&result, newThis, ctx, argCount, top);
        static_cast<VASCallable*>(closure.GetFunction())->Invoke(call, closure.GetFrame(), nullptr);
    }
    else if (info.thisObject && info.thisObject->GetObjectType() == kVASObjectFunction)
    {
        VASCallInfo call(&result, newThis, ctx, argCount, top);
        static_cast<VASCallable*>(info.thisObject->ToScriptObject())->Invoke(call, nullptr, nullptr);
    }
    ctx.GetStack().Pop(argCount);
    *info.result = result;
    if (pinned)
        pinned->Release();
}

void FunctionCall(const VASCallInfo& info)
{
    info.result->SetUndefined();
    VASValueStack& stack = info.ctx.GetStack();
    VASVariant thisValue(info.Arg(0));
    uint32_t pushed = 0;
    // Argument 1 becomes the callee's argument 0, so it is pushed last.
    for (uint32_t i = info.argCount; i > 1; --i)
        if (stack.Push(info.Arg(i - 1)))
            ++pushed;
    CallPushed(info, thisValue, pushed);
}

void FunctionApply(const VASCallInfo& info)
{
    info.result->SetUndefined();
    VASRunContext& ctx = info.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant thisValue(info.Arg(0));
    VASVariant arguments(info.Arg(1));
    uint32_t pushed = 0;
    VASScriptable* array = arguments.GetType() == kVASTypeObject ? arguments.ToScriptable(ctx) : nullptr;
    if (array && array->GetObjectType() == kVASObjectArray && ctx.GetRuntime())
    {
        VASVariant lengthValue;
        array->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), &lengthValue);
        int32_t length = lengthValue.ToInt32(ctx);
        uint32_t count = length <= 0 ? 0 : uint32_t(length);
        if (count > kVASMaxApplyArguments)
            count = kVASMaxApplyArguments;
        // Each element read is work, as each value of a Push is: a loop of applies of a
        // long array is checked as often. Once scripts are stopped none is read.
        VASScriptRoot* root = ctx.GetMovieRoot();
        if (root && root->CountScriptWork(count))
            count = 0;
        for (uint32_t i = count; i > 0; --i)
        {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%u", i - 1);
            VASVariant element;
            array->GetMember(ctx, ctx.GetLookup().Intern(digits), &element);
            if (stack.Push(element))
                ++pushed;
        }
    }
    CallPushed(info, thisValue, pushed);
}
}

const VASMethodEntry kVASFunctionPrototypeMethods[] = {
    {"toString", FunctionToString},
    {"valueOf", FunctionValueOf},
    {"call", FunctionCall},
    {"apply", FunctionApply},
    {nullptr, nullptr},
};

void VAS_FunctionConstructor(const VASCallInfo& info)
{
    if (info.argCount == 1)
    {
        const VASVariant& argument = info.Arg(0);
        if (argument.IsFunctionLike())
            *info.result = argument;
        else
            info.result->SetNull();
        return;
    }
    VASRuntime* runtime = info.ctx.GetRuntime();
    if (!runtime)
        return;
    VASNativeFunction* function =
        new (runtime->GetHeap()) VASNativeFunction(info.ctx.GetLookup(), nullptr,
                                                   runtime->GetPrototype(kVASBuiltinObject));
    if (!function)
        return;
    info.result->SetObject(function);
    function->ReleaseChecked();
}
