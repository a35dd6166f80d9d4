/*
 * Keeps the working state of running scripts: the target and lookup settings, the call scopes,
 * local registers, try blocks, call depth and log. A scope comes from this context's spares, from
 * the runtime's parked one or from the heap, and at the end of its call DropActivation empties it
 * for reuse or releases it. Name lookups start at the innermost scope and follow its parents. The
 * stack limit, the error switch and the cost of logging are settled through the movie root, with
 * defaults where there is none.
 */
#include "script/vm/VASRunContext.h"

#include <cstdarg>

#include "script/vm/VASActivation.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// The count is checked before it is narrowed: 0x100000001 would otherwise become 1, and the resize
// could succeed with far too few slots.
bool VASRegisterArray::BuildSlots(uint64_t n)
{
    return n <= UINT32_MAX && m_slots.Resize(uint32_t(n));
}

bool VASRunContext::IsEmptyOutermostScope(const VASActivation* activation)
{
    return activation->locals.IsEmpty() && !activation->GetParent();
}

VASRunContext::VASRunContext()
{
    m_pendingException.SetUnset();
    m_stack.SetOwner(this);
}

// A size equal to the limit still passes. Refusing is more than an answer: the root, when there is
// one, is told to stop for the limit.
bool VASRunContext::AllowsStackSize(uint64_t values)
{
    VASScriptRoot* root = GetMovieRoot();
    const uint32_t limit = root ? root->GetValueStackLimit() : VASScriptRoot::kDefaultValueStackLimit;
    if (values <= limit)
        return true;
    if (root)
        root->StopForValueStackLimit();
    return false;
}

VASRunContext::~VASRunContext()
{
    while (!m_callees.IsEmpty())
        PopCallee();
    // Released, never parked: the runtime may be gone.
    while (!m_activations.IsEmpty())
    {
        VASActivation* dropped = m_activations.Back();
        m_activations.PopBack();
        if (dropped && dropped != UnmadeActivation())
            dropped->ReleaseChecked();
    }
    // Not the runtime's text cache: the runtime may be gone, and the last outermost
    // invocation emptied it.
    ReleaseSpareActivations();
    ReleaseTarget();
}

void VASRunContext::ReleaseTarget()
{
    if (m_target)
        m_target->Release();
    m_target = nullptr;
}

bool VASRunContext::ErrorsEnabled()
{
    VASScriptRoot* root = GetMovieRoot();
    return !root || !(root->GetFlags() & VASScriptRoot::kFlagScriptErrorsOff);
}

void VASRunContext::SetTarget(VASScriptTarget* target)
{
    // The new target is held before the old one is let go: when both are the same object and this
    // context has the last reference, the other order would destroy it.
    if (target)
        target->AddRef();
    ReleaseTarget();
    m_target = target;
    m_flags &= ~kFlagTargetInvalid;
    if (target)
        m_lookup.version = m_targetVersion = target->GetSwfVersion();
}

void VASRunContext::SetTargetInvalid(VASScriptTarget* target)
{
    // SetTarget clears the invalid flag, so the flag has to be set after it.
    SetTarget(target);
    m_flags |= kFlagTargetInvalid;
}

void VASRunContext::Init(VASScriptTarget* target)
{
    SetTarget(target);
    if (target && target->GetScriptRoot())
        m_lookup.runtime = target->GetScriptRoot()->GetRuntime();
}

uint16_t VASRunContext::GetCallDepth() const
{
    // With a movie root the depth is the root's, so contexts under the same root see one common
    // count; without one it is this context's own.
    VASScriptRoot* root = GetMovieRoot();
    return uint16_t(root ? root->CallDepth() : m_callDepth);
}

void VASRunContext::EnterCall()
{
    uint32_t& depth = CallDepthCounter();
    depth = uint16_t(depth + 1);
}

void VASRunContext::LeaveCall()
{
    uint32_t& depth = CallDepthCounter();
    depth = uint16_t(depth - 1);
}

QvxLogState* VASRunContext::GetLog() const
{
    return m_target ? m_target->GetLog() : m_log;
}

VASCycleCollector* VASRunContext::GetCycleCollector() const
{
    VASScriptRoot* root = m_target ? m_target->GetScriptRoot() : nullptr;
    return root ? root->GetCycleCollector() : nullptr;
}

bool VASRunContext::IsActionLogOn() const
{
    VASScriptRoot* root = GetMovieRoot();
    return root && (root->GetFlags() & VASScriptRoot::kFlagActionLog);
}

void VASRunContext::MarkEnterFrameHandlersChanged()
{
    if (VASScriptRoot* root = GetMovieRoot())
        root->SetFlags(VASScriptRoot::kFlagEnterFrameHandlersChanged);
}

VASVariant& VASRunContext::GetLocalRegister(uint32_t n)
{
    uint32_t size = m_localRegisters.Size();
    // Register 0 is the last entry: with 4 entries, register 0 is index 3 and register 3 is index
    // 0. A number past the end still has to answer a reference, so it gets global register 0, and
    // a write through it changes that register.
    if (n >= size)
    {
        LogError("Invalid local register %d, stack only has %d entries\n", int(n), int(size));
        return m_globalRegisters[0];
    }
    return m_localRegisters[size - 1 - n];
}

VASActivation* VASRunContext::TakeActivation()
{
    VASRuntime* runtime = GetRuntime();
    if (!runtime)
        return nullptr;
    // A spare is taken only under the collector it was made with; if the last one belongs to
    // another collector, the list is left alone.
    if (!m_spareActivations.IsEmpty() && m_spareActivations.Back()->GetCollector() == runtime->GetCollector())
    {
        VASActivation* activation = m_spareActivations.Back();
        m_spareActivations.PopBack();
        return activation;
    }
    if (VASActivation* parked = runtime->TakeSpareActivation())
        return parked;
    return new (runtime->GetHeap()) VASActivation(runtime->GetCollector(), nullptr);
}

VASActivation* VASRunContext::PushActivation()
{
    VASActivation* activation = TakeActivation();
    if (!activation)
        return nullptr;
    if (!m_activations.PushBack(activation))
    {
        activation->ReleaseChecked();
        return nullptr;
    }
    return activation;
}

VASActivation* VASRunContext::MakeActivation(uint32_t index)
{
    // A place that cannot have its activation reads as no scope from then on.
    VASActivation* activation = TakeActivation();
    m_activations[index] = activation;
    return activation;
}

void VASRunContext::SetActivationCount(uint32_t n)
{
    while (m_activations.Size() > n)
    {
        VASActivation* dropped = m_activations.Back();
        m_activations.PopBack();
        if (dropped && dropped != UnmadeActivation())
            DropActivation(dropped);
    }
    // New places start as null. If the list cannot grow, the count stays below n without a
    // message.
    while (m_activations.Size() < n)
        if (!m_activations.PushBack(nullptr))
            break;
}

void VASRunContext::ForgetCall(VASActivation* scope)
{
    // A count above 1 means something besides this call holds the scope, so it will outlive the
    // call and must not keep the callee and caller. A scope held once has them cleared in
    // EmptyForReuse if it is kept.
    if (scope->GetCount() > 1)
        scope->callee = scope->caller = nullptr;
}

void VASRunContext::DropCallScope(VASActivation* activation)
{
    ForgetCall(activation);
    DropActivation(activation);
}

void VASRunContext::PopCallScopesTo(uint32_t n)
{
    if (m_activations.Size() > n)
        if (VASActivation* scope = GetMadeActivation(0))
            ForgetCall(scope);
    SetActivationCount(n);
}

void VASRunContext::DropActivation(VASActivation* activation)
{
    // True means the reference has been taken over, even when the scope was released instead of
    // kept, so it must not be touched again here.
    if (!KeepSpareActivation(activation))
        activation->ReleaseChecked();
}

bool VASRunContext::IsReusable(const VASActivation* activation)
{
    // Only an activation held by its one holder alone, and not in the collector's hands,
    // is as good as new once emptied.
    return activation->GetCount() == 1 && !activation->IsBuffered() && !activation->IsListed() &&
           activation->GetColor() == VASCollectable::kBlack;
}

bool VASRunContext::EmptyForReuse(VASActivation* activation)
{
    // Emptying may free what the locals held; nothing of that can reach the activation.
    // The locals' names stay for the next call, which most often stores the same ones.
    activation->locals.Reset();
    if (activation->GetParent())
        activation->SetParent(nullptr);
    activation->thisValue.SetUndefined();
    activation->callee = activation->caller = nullptr;
    activation->callerKnown = false;
    activation->callContext = nullptr;
    activation->argCount = 0;
    activation->firstArg = 0;
    // Checked again because letting go of the locals and the parent can set off other releases
    // that change the count or hand the scope to the collector. On false the scope has already
    // been released here, and the caller must not use it.
    if (activation->GetCount() != 1 || activation->IsBuffered() || !activation->locals.IsEmpty())
    {
        activation->ReleaseChecked();
        return false;
    }
    return true;
}

bool VASRunContext::KeepSpareActivation(VASActivation* activation)
{
    if (!IsReusable(activation))
        return false;
    // Outside any run nothing would release a spare of this context: the runtime keeps
    // one for the next call a native makes.
    if (m_nesting == 0)
        return ParkActivation(activation);
    if (m_spareActivations.Size() >= kMaxSpareActivations)
        return false;
    // Room is made before the scope is emptied, so that the PushBack below does not have to grow
    // the list and fail with the scope's reference in hand. A failed reserve leaves the scope
    // untouched for the caller to release.
    if (m_spareActivations.Size() == m_spareActivations.Capacity() &&
        !m_spareActivations.Reserve(m_spareActivations.Size() + 1))
        return false;
    if (EmptyForReuse(activation))
        m_spareActivations.PushBack(activation);
    return true;
}

bool VASRunContext::ParkActivation(VASActivation* activation)
{
    VASRuntime* runtime = GetRuntime();
    // False here leaves the scope as it was, still owned by the caller; after this point each path
    // parks or releases it and answers true.
    if (!runtime || !runtime->CanParkSpareActivation(activation))
        return false;
    if (!EmptyForReuse(activation))
        return true;
    // Parked, it holds no names: the atoms a run used go with the run.
    activation->locals.Clear();
    if (!runtime->ParkSpareActivation(activation))
        activation->ReleaseChecked();
    return true;
}

void VASRunContext::ReleaseSpareActivations()
{
    while (!m_spareActivations.IsEmpty())
    {
        VASActivation* spare = m_spareActivations.Back();
        m_spareActivations.PopBack();
        spare->ReleaseChecked();
    }
}

void VASRunContext::ReleaseCallScratch()
{
    // One spare goes to the runtime for a later call; the remaining ones are released.
    if (!m_spareActivations.IsEmpty())
    {
        VASActivation* spare = m_spareActivations.Back();
        m_spareActivations.PopBack();
        if (!ParkActivation(spare))
            spare->ReleaseChecked();
    }
    ReleaseSpareActivations();
    if (VASRuntime* runtime = GetRuntime())
        runtime->GetActionTextCache().Clear();
    // Deep recursion of functions with many registers leaves a big block behind.
    if (m_localRegisters.IsEmpty() && m_localRegisters.Capacity() > 256)
        m_localRegisters.ReleaseBlock();
    m_stack.ReleaseStorage();  // an emptied stack is made again by the next script
}

VASVariant* VASRunContext::FindLocal(const VASAtom& name)
{
    // A scope not made yet has no locals and no enclosing scope.
    VASActivation* activation = GetMadeActivation(0);
    const VASRuntime* runtime = GetRuntime();
    if (!activation || !runtime)
        return nullptr;
    VASNameKey key{name.GetNode(), m_lookup.IsCaseSensitive()};
    if (!activation->locals.IsEmpty())
        if (VASVariant* slot = activation->locals.Find(key))
            return slot;
    // Most functions are defined at the top level: no enclosing scope to search.
    if (!activation->GetParent())
        return nullptr;
    // These two live only in the innermost activation.
    const uint8_t version = m_lookup.version;
    // A call without its own arguments or super must not pick up those of the function around it.
    // Below version 5 and version 6 respectively these are ordinary names, and the search goes on
    // outwards.
    if ((version >= 5 && SameName(name, runtime->GetBuiltin(kVASBuiltinArguments))) ||
        (version >= 6 && SameName(name, runtime->GetBuiltin(kVASBuiltinSuper))))
        return nullptr;
    activation = activation->GetParent();
    // Scopes are made by calls, which stop far earlier than this.
    for (int links = 1; activation && links <= 256; ++links)
    {
        if (!activation->locals.IsEmpty())
            if (VASVariant* slot = activation->locals.Find(key))
                return slot;
        activation = activation->GetParent();
    }
    return nullptr;
}

// Writes to the innermost scope alone, even when an enclosing one holds the name: with x just in
// the outer scope, SetLocal adds a second x inside, while AssignLocal changes the outer one.
void VASRunContext::SetLocal(const VASAtom& name, const VASVariant& value)
{
    VASActivation* activation = GetActivation(0);
    if (!activation)
        return;
    VASNameKey key{name.GetNode(), m_lookup.IsCaseSensitive()};
    if (VASVariant* slot = activation->locals.Find(key))
        *slot = value;
    else
        activation->locals.Add(name, value);
}

void VASRunContext::DeclareLocal(const VASAtom& name)
{
    // A name found in this scope or an enclosing one is left as it is, so declaring it again does
    // not reset its value to undefined.
    if (GetActivation(0) && !FindLocal(name))
        SetLocal(name, VASVariant());
}

void VASRunContext::AssignLocal(const VASAtom& name, const VASVariant& value)
{
    if (!GetActivation(0))
        return;
    if (VASVariant* slot = FindLocal(name))
        *slot = value;
    else
        SetLocal(name, value);
}

VASVariant VASRunContext::GetGlobalFunction(const VASAtom& name) const
{
    VASVariant value;
    VASRuntime* runtime = GetRuntime();
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    // Nothing here checks that the member is a function; a name the global object lacks reads as
    // undefined.
    if (global && !global->GetMemberRaw(m_lookup, name, &value))
        value.SetUndefined();
    return value;
}

VASTryBlock VASRunContext::PopTry()
{
    if (m_tryBlocks.IsEmpty())
        return VASTryBlock();
    VASTryBlock top = m_tryBlocks.Back();
    m_tryBlocks.PopBack();
    return top;
}

void VASRunContext::LeaveTryBlocks(uint32_t pc, uint32_t* count)
{
    // The count is how many blocks the caller may still drop, so blocks beneath those stay.
    // Unwinding stops at the first block holding pc: for a body at 100 of size 20, 119 is still
    // inside and 120 is out. The end is summed in 64 bits so that a start near the top of the
    // range cannot wrap.
    while (*count > 0 && !m_tryBlocks.IsEmpty())
    {
        const VASTryBlock& top = m_tryBlocks.Back();
        if (pc >= top.bodyStart && uint64_t(pc) < uint64_t(top.bodyStart) + top.GetTrySize())
            return;
        m_tryBlocks.PopBack();
        --*count;
    }
}

void VASRunContext::CountLoggedLine()
{
    // A logged line is charged to the root as script work, so a script that logs in a loop reaches
    // the time check sooner. Without a log nothing is charged.
    VASScriptRoot* root = GetLog() ? GetMovieRoot() : nullptr;
    if (root)
        root->CountScriptWork(VASScriptRoot::kLoggedLineWork);
}

// Has to come last in a function, because it returns from that function when there is no log. It
// also declares log and args there, and va_start needs the last named parameter to be called
// format.
#define VAS_RUN_CONTEXT_LOG(type)                                                                                      \
    QvxLogState* log = GetLog();                                                                                       \
    if (!log)                                                                                                          \
        return;                                                                                                        \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    log->LogMessageVarg(type, format, args);                                                                           \
    va_end(args)

void VASRunContext::LogScriptError(const char* format, ...)
{
    if (!ErrorsEnabled() || (GetLog() && !GetLog()->WantsScriptMessages()))
        return;
    CountLoggedLine();
    VAS_RUN_CONTEXT_LOG(kQvxLogScriptError);
}

void VASRunContext::LogScriptWarning(const char* format, ...)
{
    if (!ErrorsEnabled() || (GetLog() && !GetLog()->WantsScriptMessages()))
        return;
    CountLoggedLine();
    VAS_RUN_CONTEXT_LOG(kQvxLogScriptWarning);
}

void VASRunContext::LogAction(const char* format, ...)
{
    if (!IsActionLogOn())
        return;
    VAS_RUN_CONTEXT_LOG(kQvxLogActionTrace);
}

void VASRunContext::LogError(const char* format, ...)
{
    // Neither the script error switch nor the log's refusal of script messages mutes this one, and
    // no script work is charged for it.
    VAS_RUN_CONTEXT_LOG(kQvxLogError);
}
