/*
 * Implements the listener lists behind broadcaster objects: an Array in the "_listeners" member,
 * script methods to add, remove and broadcast, and native entry points for other classes.
 * Broadcasts run over a copy of the list, so handlers may change the original, and a
 * VASListenerInvoker decides how each handler is called. Arguments lie on the value stack with
 * argument 0 at the highest index and later ones below it. List walks are charged to the script
 * time and stop early when scripts are stopped.
 */
#include "script/classes/VASListenerList.h"

#include "script/classes/VASArrayInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The Array object held by "_listeners", counted; null when the member is not an Array.
VASScriptObject* ListenerArray(VASRunContext& ctx, VASScriptable* broadcaster)
{
    // The caller must have checked that broadcaster and runtime are not null. The added reference
    // keeps the array alive after this local variant is gone, and the caller has to release it.
    VASVariant value;
    if (!broadcaster->GetMemberRaw(ctx.GetLookup(), ctx.GetRuntime()->GetBuiltin(kVASBuiltinListeners), &value))
        return nullptr;
    VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
    if (!VAS_GetArrayElements(object))
        return nullptr;
    object->AddRef();
    return object;
}

bool IsListener(VASRunContext& ctx, const VASVariant* element, VASScriptable* listener)
{
    return element && element->ToScriptable(ctx) == listener;
}

// A walk over a listener list counts toward the script time as an action per listener,
// told to the root in chunks: a script that adds listeners in a loop scans a list that
// grows with each add, and one list may hold millions. Step answers true when scripts
// are stopped (now or already): the walk then gives up.
class ListWalk
{
public:
    ListWalk(VASRunContext& ctx, uint32_t length) : m_root(ctx.GetMovieRoot()), m_length(length) {}
    // Expects indexes from 0 upward without gaps, because work is reported only at multiples of
    // kChunk and ahead of the entries it covers. A list of two and a half chunks reports kChunk,
    // kChunk and then the remaining half. Without a root nothing is counted and the walk is not
    // stopped.
    bool Step(uint32_t index)
    {
        if (index % kChunk != 0 || !m_root)
            return false;
        const uint32_t left = m_length - index;
        return m_root->CountScriptWork(left < kChunk ? left : kChunk);
    }
    // The whole list at once (a copy of it).
    bool All()
    {
        for (uint32_t index = 0; index < m_length; index += kChunk)
            if (Step(index))
                return true;
        return false;
    }

private:
    static constexpr uint32_t kChunk = VASScriptRoot::kScriptTimeCheckActions;
    VASScriptRoot* m_root;
    uint32_t m_length;
};

void AddListenerMethod(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    // The native answer is ignored: a script gets true for any call with an argument, even if the
    // listener was already in the list.
    VAS_AddListener(info.ctx, info.thisObject, info.Arg(0).ToScriptable(info.ctx));
    info.result->SetBool(true);
}

void RemoveListenerMethod(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    info.result->SetBool(VAS_RemoveListener(info.ctx, info.thisObject, info.Arg(0).ToScriptable(info.ctx)));
}

void BroadcastMessageMethod(const VASCallInfo& info)
{
    if (info.argCount == 0 || !info.ctx.GetRuntime())
        return;
    VASAtom eventName = info.Arg(0).ToAtom(info.ctx);
    // The handlers' arguments are the call's arguments after the event name.
    uint32_t firstArg = info.firstArg > 0 ? info.firstArg - 1 : 0;
    // With firstArg 10 and three arguments, the name sits at index 10 and the handler's arguments
    // at 9 and 8, so a count of 2 and a first index of 9 are passed on. The test for 0 above keeps
    // the unsigned index from wrapping.
    VAS_BroadcastMessage(info.ctx, info.thisObject, eventName, info.argCount - 1, firstArg);
}
}  // namespace

const VASMethodEntry kVASBroadcasterMethods[] = {
    {"addListener", AddListenerMethod},
    {"broadcastMessage", BroadcastMessageMethod},
    {"removeListener", RemoveListenerMethod},
    {nullptr, nullptr},
};

// Copies the arguments anew for each listener, so every handler gets its own set. With m_firstArg
// 9 and two arguments, index 8 is pushed first and index 9 last. The source indexes are absolute
// and do not shift as the stack grows.
void VASStandardListenerInvoker::Call(VASRunContext& ctx, VASScriptable* listener, const VASClosureRef& handler)
{
    VASValueStack& stack = ctx.GetStack();
    uint32_t pushed = 0;
    // Argument 0 goes on top, so the last one is pushed first.
    for (uint32_t i = m_argCount; i > 0; --i)
    {
        uint32_t index = i - 1;
        VASVariant value;
        if (index <= m_firstArg)
            if (const VASVariant* slot = stack.At(m_firstArg - index))
                value = *slot;
        // A missing slot still pushes an empty value, so later arguments keep their positions.
        // Only successful pushes are counted, for the call and for the Pop.
        if (stack.Push(value))
            ++pushed;
    }
    VASVariant result;
    VAS_InvokeClosure(ctx, handler, listener, pushed, &result);
    stack.Pop(pushed);
}

bool VAS_AddBroadcasterMethods(const VASLookupContext& lookup, VASScriptable* object)
{
    if (!object)
        return false;
    object->InstallMethods(lookup, kVASBroadcasterMethods, kVASAttrDontEnum);
    return true;
}

// Installs a fresh, empty list, so listeners held in an earlier "_listeners" are no longer reached
// through this object.
bool VAS_InitializeListeners(const VASLookupContext& lookup, VASScriptable* object)
{
    if (!object)
        return false;
    VASArrayInstance* array = VASArrayInstance::Create(lookup);
    if (!array)
        return false;
    VASVariant value;
    value.SetObject(array);
    // The variant holds the array from here on, so the creation reference can go.
    array->ReleaseChecked();
    const VASAtom& name = lookup.runtime->GetBuiltin(kVASBuiltinListeners);
    object->SetMemberRaw(lookup, name, value, kVASAttrDontEnum);
    return true;
}

bool VAS_InitBroadcaster(const VASLookupContext& lookup, VASScriptable* object)
{
    return VAS_AddBroadcasterMethods(lookup, object) && VAS_InitializeListeners(lookup, object);
}

// Adds the listener at the end unless it is already there. False means a null argument, no
// runtime, a duplicate or a stopped walk; without an Array in "_listeners" nothing is stored and
// the answer is true.
bool VAS_AddListener(VASRunContext& ctx, VASScriptable* broadcaster, VASScriptable* listener)
{
    if (!broadcaster || !listener || !ctx.GetRuntime())
        return false;
    VASScriptObject* array = ListenerArray(ctx, broadcaster);
    if (!array)
        return true;
    VASArrayElements* elements = VAS_GetArrayElements(array);
    const uint32_t length = elements->GetLength();
    ListWalk walk(ctx, length);
    bool added = true;
    bool stopped = false;
    for (uint32_t i = 0; i < length && added && !stopped; ++i)
    {
        if (walk.Step(i))
            stopped = true;
        else if (IsListener(ctx, elements->Get(i), listener))
            added = false;
    }
    // A stopped walk has not seen the whole list, so a duplicate cannot be ruled out and nothing
    // is added.
    added = added && !stopped;
    if (added)
    {
        VASVariant value;
        value.SetScriptable(listener);
        elements->PushBack(value);
    }
    array->ReleaseChecked();
    return added;
}

// Searches from the end and removes one entry at most: taking A out of [A, B, A] leaves [A, B].
bool VAS_RemoveListener(VASRunContext& ctx, VASScriptable* broadcaster, VASScriptable* listener)
{
    if (!broadcaster || !listener || !ctx.GetRuntime())
        return false;
    VASScriptObject* array = ListenerArray(ctx, broadcaster);
    if (!array)
        return false;
    VASArrayElements* elements = VAS_GetArrayElements(array);
    const uint32_t length = elements->GetLength();
    ListWalk walk(ctx, length);
    bool removed = false;
    for (uint32_t i = length; i > 0 && !removed; --i)
    {
        // The loop counts down, but the walk needs rising indexes: for length 5, i runs from 5 to
        // 1 and the steps from 0 to 4.
        if (walk.Step(length - i))
            break;
        if (IsListener(ctx, elements->Get(i - 1), listener))
        {
            elements->RemoveRange(i - 1, 1);
            removed = true;
        }
    }
    array->ReleaseChecked();
    return removed;
}

// Answers false only for a null broadcaster. A missing or empty list, a failed copy and an early
// stop all answer true, so the result does not tell whether a handler ran.
bool VAS_BroadcastToListeners(VASRunContext& ctx, VASScriptable* broadcaster, const VASAtom& eventName,
                              VASListenerInvoker& invoker)
{
    if (!broadcaster)
        return false;
    if (!ctx.GetRuntime())
        return true;
    VASScriptObject* array = ListenerArray(ctx, broadcaster);
    if (!array)
        return true;
    VASArrayElements* elements = VAS_GetArrayElements(array);
    // The copy costs a unit per listener, the walk over it another.
    if (ListWalk(ctx, elements->GetLength()).All())
    {
        array->ReleaseChecked();
        return true;
    }
    // Listeners added by a handler wait for the next broadcast, and those removed by one are still
    // called in this one. The original array can be released before the first call.
    VASArrayInstance* snapshot = elements->GetLength() > 0 ? VASArrayInstance::Create(ctx) : nullptr;
    if (snapshot)
        snapshot->CopyFrom(*elements);
    array->ReleaseChecked();
    if (!snapshot)
        return true;
    VASArrayElements& listeners = snapshot->Elements();
    // A handler that ran into the time limit ends the broadcast.
    ListWalk walk(ctx, listeners.GetLength());
    VASScriptRoot* root = ctx.GetMovieRoot();
    for (uint32_t i = 0; i < listeners.GetLength(); ++i)
    {
        // Step looks only at chunk borders, so the stopped flag is also tested before every
        // listener; otherwise the rest of a chunk would still run.
        if (walk.Step(i) || (root && root->AreScriptsStopped()))
            break;
        const VASVariant* element = listeners.Get(i);
        VASScriptable* listener = element ? element->ToScriptable(ctx) : nullptr;
        if (!listener)
            continue;
        // Held for the call: a handler may remove the listener from everywhere else.
        VASScriptObject* object = listener->ToScriptObject();
        // Script objects and characters are counted through different interfaces, so exactly the
        // one that was found is held and later released.
        VASScriptTarget* character = object ? nullptr : listener->ToCharacter();
        if (object)
            object->AddRef();
        else if (character)
            character->AddRef();
        VASVariant handler;
        // The handler is looked up just before its call, so changes made by earlier handlers
        // count. A listener without a function of that name is passed over.
        if (listener->GetMemberRaw(ctx.GetLookup(), eventName, &handler) && handler.GetType() == kVASTypeFunction)
            invoker.Call(ctx, listener, handler.GetClosure());
        if (object)
            object->ReleaseChecked();
        else if (character)
            character->Release();
    }
    snapshot->ReleaseChecked();
    return true;
}

// firstArg is the stack index of argument 0; the caller must leave the arguments in place until
// this returns.
bool VAS_BroadcastMessage(VASRunContext& ctx, VASScriptable* broadcaster, const VASAtom& eventName,
                          uint32_t argCount, uint32_t firstArg)
{
    VASStandardListenerInvoker invoker(argCount, firstArg);
    return VAS_BroadcastToListeners(ctx, broadcaster, eventName, invoker);
}

// Lets native code broadcast from a plain array: for args {x, y} it pushes y, then x, so x is at
// the top index. The broadcaster is held meanwhile if it is a script object, since a handler may
// drop the last other reference.
bool VAS_BroadcastValues(VASRunContext& ctx, VASScriptable* broadcaster, const char* eventName,
                         const VASVariant* args, uint32_t argCount)
{
    if (!broadcaster || !ctx.GetRuntime())
        return false;
    VASScriptObject* object = broadcaster->ToScriptObject();
    if (object)
        object->AddRef();
    VASValueStack& stack = ctx.GetStack();
    uint32_t pushed = 0;
    // Argument 0 ends on top.
    for (uint32_t i = argCount; i > 0; --i)
        if (stack.Push(args[i - 1]))
            ++pushed;
    // If any push failed, nothing is broadcast and the answer is false, so handlers do not see a
    // shortened argument list. The pushed values are popped either way.
    const bool done = pushed == argCount &&
                      VAS_BroadcastMessage(ctx, broadcaster, ctx.GetLookup().Intern(eventName), argCount,
                                           stack.GetTopIndex());
    stack.Pop(pushed);
    if (object)
        object->ReleaseChecked();
    return done;
}
