/*
 * Runs the cast, instanceof, implements and extends operators on the value stack by testing or
 * building prototypes. Each one copies its operands, pops them, resolves the class operands to
 * function objects and works from their "prototype" member. Cast and InstanceOf share one test and
 * push one value, while Implements and Extends change a prototype and push nothing.
 */
#include "script/vm/VASClassOperators.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// The function object behind a Function or LazyClass value, or null.
VASScriptObject* FunctionOf(const VASVariant& value, VASRunContext& ctx, VASClosureRef* closure)
{
    if (!value.IsFunctionLike())
        return nullptr;
    *closure = value.ToClosure(ctx);
    // The returned pointer carries no reference of its own. The caller's closure holds the
    // function, so it must stay in scope for as long as the pointer is used.
    return static_cast<VASCallable*>(closure->GetFunction());
}

// The "prototype" member of a function, when it holds an object.
bool PrototypeOf(VASScriptObject* function, VASRunContext& ctx, VASVariant* out)
{
    // A "prototype" member that holds a number or a string counts as missing, so callers can use
    // GetObject without a null test.
    return function->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinPrototype), out) && out->GetObject();
}

// The shared part of Cast and InstanceOf: -1 on error (logged), else whether the value
// is an instance of the constructor.
int IsInstance(const VASVariant& object, const VASVariant& constructor, VASRunContext& ctx, const char* noPrototype,
               const char* notFunction)
{
    VASClosureRef closure;
    VASScriptObject* function = FunctionOf(constructor, ctx, &closure);
    if (!function)
    {
        ctx.LogScriptError("%s", notFunction);
        return -1;
    }
    VASVariant prototype;
    if (!PrototypeOf(function, ctx, &prototype))
    {
        ctx.LogScriptError("%s", noPrototype);
        return -1;
    }
    // A value with no scriptable behind it is an ordinary 0, with no error logged.
    VASScriptable* self = object.ToScriptable(ctx);
    return self && self->InstanceOf(ctx.GetLookup(), prototype.GetObject(), true) ? 1 : 0;
}
}

void VAS_Cast(VASRunContext& ctx)
{
    VASValueStack& stack = ctx.GetStack();
    // Copied before Pop, because Top and Second refer to slots that Pop gives up. The object is on
    // top here, while VAS_InstanceOf has the constructor there.
    VASVariant object(stack.Top());
    VASVariant constructor(stack.Second());
    stack.Pop(2);
    VASVariant result;
    result.SetNull();
    // Results -1 and 0 both leave the null in place, so a script sees the same answer whether or
    // not an error was logged.
    if (ctx.GetRuntime() &&
        IsInstance(object, constructor, ctx, "Error: The constructor function in 'cast' should have 'prototype'.\n",
                   "Error: The parameter of 'cast' should be a function.\n") == 1)
        result = object;
    stack.Push(result);
}

void VAS_InstanceOf(VASRunContext& ctx)
{
    VASValueStack& stack = ctx.GetStack();
    VASVariant constructor(stack.Top());
    VASVariant object(stack.Second());
    stack.Pop(2);
    // Without a runtime there is no built-in name to look up "prototype" with, so the answer is
    // false and nothing is logged.
    bool answer = ctx.GetRuntime() &&
                  IsInstance(object, constructor, ctx,
                             "Error: The constructor function in InstanceOf should have 'prototype'.\n",
                             "Error: The parameter of InstanceOf should be a function.\n") == 1;
    stack.Push(VASVariant(answer));
}

void VAS_Implements(VASRunContext& ctx)
{
    VASValueStack& stack = ctx.GetStack();
    VASVariant constructor(stack.Top());
    // The count has to be read before Pop(2); after it, Peek(0) is the first interface.
    int32_t requested = stack.Second().ToInt32(ctx);
    stack.Pop(2);
    // A count read from the stack never reaches below its bottom value.
    uint32_t available = stack.GetTopIndex();
    // With top index 3, a request for 5 gives 3, a request for 2 stays 2, and -1 gives 0. The sign
    // is tested first because -1 as unsigned would be huge.
    uint32_t n = requested <= 0 ? 0 : (uint32_t(requested) > available ? available : uint32_t(requested));

    VASClosureRef closure;
    VASScriptObject* function = ctx.GetRuntime() ? FunctionOf(constructor, ctx, &closure) : nullptr;
    if (!function)
        ctx.LogScriptError("Error: The parameter of 'implements' should be a function.\n");
    else
    {
        VASVariant prototype;
        if (!PrototypeOf(function, ctx, &prototype))
            ctx.LogScriptError("Error: The constructor function in 'implements' should have 'prototype'.\n");
        else
        {
            VASScriptObject* target = prototype.GetObject();
            const VASLookupContext& lookup = ctx.GetLookup();
            // Passes the count with no interface before the loop passes each interface with its
            // index.
            target->AddInterface(lookup, int(n), nullptr);
            for (uint32_t i = 0; i < n; ++i)
            {
                VASClosureRef ifaceClosure;
                // An entry that is not a function is skipped without an error, and later entries
                // keep their own index.
                VASScriptObject* iface = FunctionOf(*stack.Peek(i), ctx, &ifaceClosure);
                if (iface)
                    target->AddInterface(lookup, int(i), iface);
            }
        }
    }
    // Reached on the error paths too, so the interface values never stay behind on the stack.
    stack.Pop(n);
}

void VAS_Extends(VASRunContext& ctx)
{
    VASValueStack& stack = ctx.GetStack();
    VASVariant superValue(stack.Top());
    VASVariant subValue(stack.Second());
    stack.Pop(2);
    if (!ctx.GetRuntime())
        return;
    VASClosureRef subClosure;
    VASClosureRef superClosure;
    VASScriptObject* subclass = FunctionOf(subValue, ctx, &subClosure);
    VASScriptObject* superclass = FunctionOf(superValue, ctx, &superClosure);
    if (!subclass)
    {
        ctx.LogScriptError("Error: can't extend the unknown class.\n");
        return;
    }
    if (!superclass)
    {
        ctx.LogScriptError("Error: can't extend with unknown super class.\n");
        return;
    }
    VASVariant superPrototype;
    if (!PrototypeOf(superclass, ctx, &superPrototype))
    {
        ctx.LogScriptError("Error: can't extend by the class w/o prototype.\n");
        return;
    }
    const VASLookupContext& lookup = ctx.GetLookup();
    // A fresh object chained to the superclass prototype lets the subclass inherit members while
    // its own additions stay off the superclass.
    VASProtoObject* prototype = VASProtoObject::Create(lookup, superPrototype.GetObject());
    if (!prototype)
        return;
    VASVariant value;
    value.SetObject(prototype);
    // The local value now keeps the prototype alive through the SetConstructorMember call below.
    prototype->ReleaseChecked();
    // Replaces any earlier prototype object, so methods meant for the subclass have to be added
    // after this operator has run.
    subclass->SetMemberRaw(lookup, ctx.GetRuntime()->GetBuiltin(kVASBuiltinPrototype), value, 0);
    prototype->SetConstructorMember(lookup, superClosure);
}
