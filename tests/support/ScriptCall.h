#pragma once

#include <cstdint>
#include <initializer_list>

#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASVariant.h"

// Calls a closure as a script call does: the arguments are pushed last first (argument 0
// ends on top), the closure runs with `self` as this, and the arguments are popped again.
inline VASVariant CallWithArguments(VASRunContext& ctx, const VASClosureRef& closure, VASScriptable* self,
                                    std::initializer_list<VASVariant> args)
{
    VASValueStack& stack = ctx.GetStack();
    uint32_t pushed = 0;
    for (auto it = args.end(); it != args.begin();)
        if (stack.Push(*--it))
            ++pushed;
    VASVariant result;
    VAS_InvokeClosure(ctx, closure, self, pushed, &result);
    stack.Pop(pushed);
    return result;
}
