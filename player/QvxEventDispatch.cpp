/*
 * Runs script handlers for player events, focus changes and direct calls on a character, in the
 * context of the environment found from that character. An event goes first to the handlers in the
 * character's table, then to the member function that carries the event's builtin name. Arguments
 * travel on the context's value stack: they are pushed from last to first, the call gets the index
 * of the top, and the pusher pops as many as it pushed. The target is held by a reference during
 * member, focus and direct calls, since script may remove it.
 */
#include "player/QvxEventDispatch.h"

#include "kernel/containers/VArray.h"
#include "player/QvxEventHandlerTable.h"
#include "player/input/QvxKeyTracker.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"

namespace
{

// Keeps a character alive while its handlers run: they may remove it.
class HeldTarget
{
public:
    // Null is accepted and holds nothing; ExecuteEvent relies on this when the environment's
    // target is self.
    explicit HeldTarget(VASScriptTarget* target) : m_target(target)
    {
        if (m_target)
            m_target->AddRef();
    }
    ~HeldTarget()
    {
        if (m_target)
            m_target->Release();
    }
    // A copy would release a reference it never took, so copying is ruled out.
    HeldTarget(const HeldTarget&) = delete;
    HeldTarget& operator=(const HeldTarget&) = delete;

private:
    VASScriptTarget* m_target;
};

// Only state 1 counts as on; a context without a runtime counts as off.
bool ExtensionsOn(VASRunContext& ctx)
{
    return ctx.GetRuntime() && ctx.GetRuntime()->GetExtensionState() == 1;
}

// The events whose handlers learn whether a key or a mouse button pressed.
bool HasPressSource(uint32_t code)
{
    // Shares no code with HasMouseOverCount, so an event gains at most one extra argument from the
    // two tests.
    return code == VASEventId::kPress || code == VASEventId::kRelease || code == VASEventId::kPressAux ||
           code == VASEventId::kReleaseAux;
}

// The events whose handlers learn how many other mice are over the character.
bool HasMouseOverCount(uint32_t code)
{
    return code == VASEventId::kRollOver || code == VASEventId::kRollOut || code == VASEventId::kDragOver ||
           code == VASEventId::kDragOut || code == VASEventId::kDragOverAux || code == VASEventId::kDragOutAux;
}

VASVariant Number(double value)
{
    return VASVariant(value);
}

// Pushes the arguments from the last to the first, so the first ends on top.
uint32_t PushArguments(VASRunContext& ctx, const VASVariant* args, uint32_t count)
{
    // With count 3 the indices pushed are 2, 1, 0. A null array pushes nothing whatever the count.
    // Only successful pushes are counted, so popping the result restores the stack even after a
    // failed push.
    uint32_t pushed = 0;
    for (uint32_t i = count; args && i-- > 0;)
        pushed += ctx.GetStack().Push(args[i]) ? 1 : 0;
    return pushed;
}

} // namespace

// Runs the table's handlers only, without the member function that ExecuteEvent also calls. It
// takes no reference on self, so the caller keeps the character alive. Without a runtime the
// handlers still run, under an empty name.
bool QvxEventDispatch::RunEventHandlers(VASRunContext& ctx, VASScriptTarget* self,
                                        const QvxEventHandlerTable* handlers, const VASEventId& event)
{
    VASRuntime* runtime = ctx.GetRuntime();
    static const VASAtom none;
    const VASAtom& name = runtime ? runtime->GetBuiltin(event.GetHandlerIndex()) : none;
    return RunHandlerList(ctx, self, handlers, event, name);
}

// Answers whether the list held handlers; `name` is only passed on to the calls and plays no part
// in the lookup. Self is not held here: ExecuteEvent does that before calling.
bool QvxEventDispatch::RunHandlerList(VASRunContext& ctx, VASScriptTarget* self, const QvxEventHandlerTable* handlers,
                                      const VASEventId& event, const VASAtom& name)
{
    const QvxEventHandlerTable::Handlers list = handlers ? handlers->Find(event) : QvxEventHandlerTable::Handlers();
    if (list.IsEmpty())
        return false;
    // A handler may add or remove handlers of this very list: run a copy. The usual
    // single handler is copied alone, a few more on the machine stack.
    const uint32_t count = list.Size();
    if (count == 1)
    {
        const VASVariant call = list[0];
        VASVariant result;
        VAS_Invoke(call, &result, self, ctx, 0, ctx.GetStack().GetTopIndex(), name.GetText());
        return true;
    }
    constexpr uint32_t kInline = 4;
    VASVariant inlineCalls[kInline];
    VArray<VASVariant> moreCalls;
    VASVariant* calls = inlineCalls;
    if (count > kInline)
    {
        // Without memory for the copy no handler runs, yet the answer stays true because the list
        // was not empty.
        if (!moreCalls.SetCapacity(count))
            return true;
        for (const VASVariant& handler : list)
            moreCalls.PushBack(handler);
        calls = moreCalls.Data();
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
            inlineCalls[i] = list[i];
    }
    // Since the loop reads the copy, a handler removed by an earlier one still runs in this pass,
    // and one added waits for the next event.
    for (uint32_t i = 0; i < count; ++i)
    {
        VASVariant result;
        VAS_Invoke(calls[i], &result, self, ctx, 0, ctx.GetStack().GetTopIndex(), name.GetText());
    }
    return true;
}

// True when a table handler ran or the member function was invoked. The order is fixed: key
// tracker, table handlers, member function; each later stage is skipped if its conditions fail,
// without undoing the earlier ones.
bool QvxEventDispatch::ExecuteEvent(VASScriptTarget* self, const QvxEventHandlerTable* handlers,
                                    const VASEventId& event, QvxKeyTrackerSet* keys)
{
    if (!self)
        return false;
    // Taken before anything else and, being declared first, released last, after the variants and
    // the environment's target.
    HeldTarget heldSelf(self);
    VASRunContext* environment = self->FindParentEnvironment();
    VASScriptTarget* current = environment ? environment->GetTarget() : nullptr;
    // A character with its own environment is its target, held already.
    HeldTarget heldCurrent(current != self ? current : nullptr);

    // The tracker is told before any handler runs and whether or not one exists, even when the
    // environment turns out to be missing.
    if ((event.code == VASEventId::kKeyDown || event.code == VASEventId::kKeyUp) && keys && self->GetScriptRoot())
    {
        if (QvxKeyTracker* tracker = keys->Get(event.controllerIndex))
            tracker->NotifyKeyEventHandled(uint16_t(event.keyCode), event.asciiCode, event.charCode);
    }
    if (!environment || !environment->GetRuntime())
        return false;
    VASRunContext& ctx = *environment;

    // The builtin table holds the name for the runtime's life.
    const VASAtom& name = ctx.GetRuntime()->GetBuiltin(event.GetHandlerIndex());
    bool ran = false;
    // A roll or drag that another mouse already caused has run the clip handlers.
    if (event.mouseOver == 0 && handlers && RunHandlerList(ctx, self, handlers, event, name))
        ran = true;

    // An event without a builtin name can only have table handlers.
    if (name.IsEmpty())
        return ran;
    VASVariant function;
    if (!self->MayHaveMember(ctx, name) || !self->GetMember(ctx, name, &function))
        return ran;
    // A property stands for the value its getter returns, so that value is what gets called. It is
    // read into a second variant because `function` is still the property being evaluated.
    if (function.GetType() == kVASTypeProperty)
    {
        VASVariant value;
        if (!function.GetPropertyValue(ctx, self, &value))
            return ran;
        function = value;
    }
    if (function.IsNull())
        return ran;

    const bool extensions = ExtensionsOn(ctx);
    VASCallable* callable = static_cast<VASCallable*>(function.GetClosure().GetFunction());
    uint32_t argCount = 0;
    if (!extensions)
    {
        // Handlers get no arguments here and could not tell a further mouse from the first, so
        // only events with a count of 0 reach them.
        if (event.mouseOver != 0)
            return ran;
    }
    else
    {
        // A handler that does not declare the mouse-over count does not hear of the
        // other mice.
        if (event.mouseOver != 0 && callable && callable->GetParamCount() < 2)
            return ran;
        VASValueStack& stack = ctx.GetStack();
        // Pushed last argument first: the handler receives the controller, then the press mark or
        // mouse-over count if the event has one, then the ASCII code. A kRollOver with count 1 on
        // controller 0 arrives as (0, 1, code), which is why the test above asks for two declared
        // parameters.
        argCount += stack.Push(Number(event.asciiCode)) ? 1 : 0;
        // The mark is -1 when a key code is present and 0 otherwise.
        if (HasPressSource(event.code))
            argCount += stack.Push(VASVariant(int32_t(event.keyCode != 0 ? -1 : 0))) ? 1 : 0;
        else if (HasMouseOverCount(event.code))
            argCount += stack.Push(Number(event.mouseOver)) ? 1 : 0;
        // The signed narrowing turns an index of 255 into -1 for the script.
        argCount += stack.Push(Number(int8_t(event.controllerIndex))) ? 1 : 0;
    }

    // Read once, so the start and finish lines stay paired even if the handler switches logging;
    // the path is likewise taken before the handler can move or remove the character.
    const bool logged = ctx.IsActionLogOn();
    const void* shown = callable;
    VASAtom path = logged ? self->GetTargetPath() : VASAtom();
    if (logged)
        ctx.LogAction("\n!!! ExecuteEvent started '%s' = %p for %s\n", name.GetText(), shown, path.GetText());
    VASVariant result;
    VAS_Invoke(function, &result, self, ctx, argCount, ctx.GetStack().GetTopIndex(), name.GetText());
    ctx.GetStack().Pop(argCount);
    if (logged)
        ctx.LogAction("!!! ExecuteEvent finished '%s' = %p for %s\n\n", name.GetText(), shown, path.GetText());
    return true;
}

// Calls the focus member function only; table handlers are not consulted. Unlike in ExecuteEvent,
// the member must itself be a function, so a property is not evaluated and is passed over.
void QvxEventDispatch::OnFocusChange(VASScriptTarget* self, bool gained, VASScriptTarget* other, uint32_t controller)
{
    if (!self)
        return;
    VASRunContext* environment = self->FindParentEnvironment();
    if (!environment || !environment->GetRuntime())
        return;
    VASRunContext& ctx = *environment;
    HeldTarget heldSelf(self);
    VASAtom name = ctx.GetRuntime()->GetBuiltin(gained ? kVASBuiltinOnSetFocus : kVASBuiltinOnKillFocus);
    VASVariant function;
    if (!self->GetMember(ctx, name, &function) || function.GetType() != kVASTypeFunction)
        return;
    uint32_t argCount = 0;
    if (ExtensionsOn(ctx))
        argCount += ctx.GetStack().Push(Number(double(controller))) ? 1 : 0;
    // Pushed after the controller, so it is the handler's first argument and the controller,
    // present only with extensions, the second. It is null when no other character is involved.
    VASVariant previous;
    if (other)
        previous.SetCharacter(other);
    else
        previous.SetNull();
    argCount += ctx.GetStack().Push(previous) ? 1 : 0;
    VASVariant result;
    VAS_Invoke(function, &result, self, ctx, argCount, ctx.GetStack().GetTopIndex(), name.GetText());
    ctx.GetStack().Pop(argCount);
}

// Invokes a function value with self as its target and drops the result. False means nothing was
// called: no self, no environment, or a value that yields no closure.
bool QvxEventDispatch::CallFunction(VASScriptTarget* self, const VASVariant& function, const VASVariant* args,
                                    uint32_t count)
{
    VASRunContext* environment = self ? self->FindParentEnvironment() : nullptr;
    if (!environment)
        return false;
    VASRunContext& ctx = *environment;
    VASClosureRef closure = function.ToClosure(ctx);
    if (closure.IsEmpty())
        return false;
    HeldTarget heldSelf(self);
    uint32_t pushed = PushArguments(ctx, args, count);
    VASVariant result;
    VASCallInfo info(&result, self, ctx, pushed, ctx.GetStack().GetTopIndex());
    static_cast<VASCallable*>(closure.GetFunction())->Invoke(info, closure.GetFrame(), nullptr);
    ctx.GetStack().Pop(pushed);
    return true;
}

// As CallFunction, but the native method is called directly with the call info, without a closure
// or its frame.
bool QvxEventDispatch::CallNative(VASScriptTarget* self, VASNativeMethod method, const VASVariant* args,
                                  uint32_t count)
{
    VASRunContext* environment = self ? self->FindParentEnvironment() : nullptr;
    if (!method || !environment)
        return false;
    VASRunContext& ctx = *environment;
    HeldTarget heldSelf(self);
    uint32_t pushed = PushArguments(ctx, args, count);
    VASVariant result;
    VASCallInfo info(&result, self, ctx, pushed, ctx.GetStack().GetTopIndex());
    method(info);
    ctx.GetStack().Pop(pushed);
    return true;
}
