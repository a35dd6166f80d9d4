#pragma once

#include <cstdint>
#include <new>

#include "kernel/containers/VArray.h"
#include "loader/states/QvxLogState.h"
#include "script/vm/objects/VASCollectable.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/VASValueStack.h"
#include "script/vm/values/VASVariant.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/VASWithStack.h"

class VASActivation;
class VASCycleCollector;

// One registered Try action.
struct VASTryBlock
{
    // The Try action's fields: flags byte, try, catch and finally sizes (u16 each), then
    // the catch register or name.
    const uint8_t* record = nullptr;
    uint32_t bodyStart = 0;
    uint32_t stackDepth = 0;

    uint32_t GetTrySize() const { return record ? uint32_t(record[1]) | uint32_t(record[2]) << 8 : 0; }
};

// The argument record of the variable operations.
struct VASVariableRequest
{
    enum : uint32_t
    {
        kSkipLocals = 0x01,   // no function locals, nor the special names that follow them
        kSkipSpecial = 0x02,  // no _root, _global, _levelN
        kQuiet = 0x04,        // no failure message
        // A plain name whose chain is the target and _global alone (see
        // ReadsTargetAndGlobalOnly), looked for on the target already in vain.
        kTargetAsked = 0x08,
    };

    VASAtom name;
    VASVariant* result = nullptr;
    const VASWithStack* withStack = nullptr;
    // The character a path named (not counted: valid while the caller holds the value).
    VASScriptTarget** character = nullptr;
    // The object or character the value was found on; the integer 0 for locals.
    VASVariant* owner = nullptr;
    // With `owner`: a plain name found on a with scope, the target or _global gives that
    // face here instead of a value in `owner` (which keeps the integer 0); a value for a
    // character is a path handle, dearer than the caller's use of it. The face is held
    // by the invocation's with-stack, the run context or the runtime.
    VASScriptable** ownerFace = nullptr;
    uint32_t flags = 0;
};

// Splits a variable path at its first ':' or, without one, its last '.': the path before
// (less one '/' just before the split) and the variable after. A name with only '/' is
// all path with an empty variable; a name without separators is no path (false).
bool VAS_SplitVariablePath(const VASLookupContext& lookup, const VASAtom& name, VASAtom* path, VASAtom* variable);

// The call-scoped arrays of a run context grow and shrink by one call's worth on every
// call and return; they keep their block instead of reallocating at each turn.
struct VASCallArraySizing
{
    static constexpr bool kShrinks = false;
    static constexpr bool kFreeOnZero = true;
    static uint64_t RoundCapacity(uint64_t n) { return (n + 15) & ~uint64_t(15); }
};

// The pointers a call pushes and its return pops (the scopes and functions of running
// calls): as the register block does, the block keeps the places it had, so a push with
// room is a store and a count, and a pop a count, without the array's general steps.
template <class P>
class VASCallPointerStack
{
public:
    uint32_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    P& operator[](uint32_t i) { return m_slots[i]; }
    const P& operator[](uint32_t i) const { return m_slots[i]; }
    P& Back() { return m_slots[m_size - 1]; }
    const P& Back() const { return m_slots[m_size - 1]; }
    // False when memory ran out (the stack is unchanged).
    bool PushBack(P pointer)
    {
        if (m_size < m_slots.Size())
        {
            m_slots[m_size++] = pointer;
            return true;
        }
        if (!m_slots.PushBack(pointer))
            return false;
        ++m_size;
        return true;
    }
    void PopBack()
    {
        if (m_size > 0)
            --m_size;
    }

private:
    VArray<P, VElementTraits<P>, VGlobalStorage<>, VASCallArraySizing> m_slots;
    uint32_t m_size = 0;
};

// The registers of the running DefineFunction2 bodies: one window per call, the
// innermost last. A window comes and goes at every call and return, so the block keeps
// its slots built past the live ones, each as a new value, instead of building and
// destroying them every time.
class VASRegisterArray
{
public:
    uint32_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    uint32_t Capacity() const { return m_slots.Capacity(); }
    VASVariant* Data() { return m_slots.Data(); }
    VASVariant& operator[](uint32_t i) { return m_slots[i]; }
    const VASVariant& operator[](uint32_t i) const { return m_slots[i]; }

    // Adds `count` undefined registers at the end; false when memory ran out.
    bool Grow(uint32_t count)
    {
        const uint64_t n = uint64_t(m_size) + count;
        if (n > m_slots.Size() && !BuildSlots(n))
            return false;
        m_size = uint32_t(n);
        return true;
    }
    // Drops the last `count` registers (all of them when fewer), last first; each slot
    // is a new value again.
    void Shrink(uint32_t count)
    {
        const uint32_t n = count < m_size ? m_size - count : 0;
        // The last slots without a payload (a call's registers mostly hold numbers or
        // nothing) release nothing: they are reset with the size kept in a register.
        VASVariant* const slots = m_slots.Data();
        uint32_t size = m_size;
        while (size > n && slots[size - 1].GetType() < kVASTypeString)
            new (&slots[--size]) VASVariant();
        m_size = size;
        // A release may free what reads the block: the size is current before each.
        while (m_size > n)
        {
            VASVariant& slot = m_slots[--m_size];
            slot.~VASVariant();
            new (&slot) VASVariant();
        }
    }
    bool Resize(uint32_t n)
    {
        if (n >= m_size)
            return Grow(n - m_size);
        Shrink(m_size - n);
        return true;
    }
    bool PushBack(const VASVariant& value)
    {
        VASVariant copy(value);  // `value` may live in the block
        if (!Grow(1))
            return false;
        m_slots[m_size - 1] = static_cast<VASVariant&&>(copy);
        return true;
    }
    // Gives the block back when no register is live.
    void ReleaseBlock()
    {
        if (m_size == 0)
            m_slots.SetCapacity(0);
    }

private:
    bool BuildSlots(uint64_t n);

    VArray<VASVariant, VElementTraits<VASVariant>, VGlobalStorage<>, VASCallArraySizing> m_slots;
    uint32_t m_size = 0;
};

// The environment in which byte-code runs: the value stack, registers, the target
// character and lookup context, the activations of running functions, the try blocks
// and the pending exception. Every script character that runs actions owns one.
class VASRunContext
{
public:
    // Byte-code calls and the nested toString / valueOf calls of conversions stop here.
    static constexpr uint16_t kMaxCallDepth = 255;
    static constexpr uint8_t kFlagTargetInvalid = 0x02;

    VASRunContext();
    virtual ~VASRunContext();
    VASRunContext(const VASRunContext&) = delete;
    VASRunContext& operator=(const VASRunContext&) = delete;

    // True unless the movie switched script errors off.
    virtual bool ErrorsEnabled();

    // Target and environment.
    const VASLookupContext& GetLookup() const { return m_lookup; }
    VASRuntime* GetRuntime() const { return m_lookup.runtime; }
    uint8_t GetVersion() const { return m_lookup.version; }
    // Whether two names are one name for the target's version: the same atom, or for
    // SWF 6 and older the same lower-case twin. Identity answers in line.
    bool SameName(const VASAtom& a, const VASAtom& b) const
    {
        const VASAtomNode* x = a.GetNode();
        const VASAtomNode* y = b.GetNode();
        if (x == y)
            return true;
        if (m_lookup.IsCaseSensitive())
            return false;
        // Twins already made compare in line.
        if (x && y && x->twin && y->twin)
            return x->twin == y->twin;
        return a.EqualsVersioned(b, false);
    }
    void SetLookup(VASRuntime* runtime, uint8_t version)
    {
        m_lookup.runtime = runtime;
        m_lookup.version = version;
    }
    VASScriptTarget* GetTarget() const { return m_target; }
    // The target and its movie's version; clears the target-invalid flag.
    void SetTarget(VASScriptTarget* target);
    void SetTargetInvalid(VASScriptTarget* target);
    // What an invocation does at its end: the entry target and its invalid flag again.
    // When both are still in place (the common case: the body never changed target), the
    // version is the one the target gave, so nothing needs doing.
    void RestoreTarget(VASScriptTarget* target, bool invalid)
    {
        if (target == m_target && invalid == IsTargetInvalid() && (!target || m_lookup.version == m_targetVersion))
            return;
        if (invalid)
            SetTargetInvalid(target);
        else
            SetTarget(target);
    }
    // SetTarget and the runtime of the target's movie.
    void Init(VASScriptTarget* target);
    bool IsTargetInvalid() const { return (m_flags & kFlagTargetInvalid) != 0; }
    // In line: every call and every invocation asks for it.
    VASScriptRoot* GetMovieRoot() const
    {
        return m_target ? m_target->ReadMovieRoot() : (m_lookup.runtime ? m_lookup.runtime->GetRoot() : nullptr);
    }
    // The target's log, or the log given to a context without target.
    QvxLogState* GetLog() const;
    void SetLog(QvxLogState* log) { m_log = log; }
    VASCycleCollector* GetCycleCollector() const;
    bool IsActionLogOn() const;
    void MarkEnterFrameHandlersChanged();

    // Values and registers.
    VASValueStack& GetStack() { return m_stack; }
    // Whether the value stack may hold `values` values: not past the movie's ceiling,
    // where the movie's scripts stop instead (VASScriptRoot::StopForValueStackLimit).
    bool AllowsStackSize(uint64_t values);
    VASVariant& GetGlobalRegister(uint32_t n) { return m_globalRegisters[n & 3]; }
    VASRegisterArray& GetLocalRegisters() { return m_localRegisters; }
    // Register n of the innermost DefineFunction2 body; global register 0 (after an
    // error) when there is no such register.
    VASVariant& GetLocalRegister(uint32_t n);
    VASVariant& GetPendingException() { return m_pendingException; }

    // Nesting of calls and interpreter invocations.
    // The depth counts for the whole movie root (its counter) when the context has one:
    // functions run on the context of the clip that defined them, so a count per context
    // would let mutual recursion through several clips nest without limit.
    uint16_t GetCallDepth() const;
    void EnterCall();
    void LeaveCall();
    // The counter the depth lives in (16 bits of it count), for a caller that enters and
    // leaves with one look-up of the movie root.
    // In line: every call takes it on the way in.
    uint32_t& CallDepthCounter()
    {
        VASScriptRoot* root = GetMovieRoot();
        return root ? root->ReadCallDepth() : m_callDepth;
    }
    // Where native code calls back into script code (a function value, a getter or
    // setter, a watcher, toString or valueOf): the call counts toward the script time as
    // an action, and the answer is true when the movie's scripts are stopped, already or
    // because the time was found spent now. The caller then runs nothing and answers
    // undefined, so a native loop that calls back for every element unwinds at once.
    bool RefusesScriptCall()
    {
        VASScriptRoot* root = GetMovieRoot();
        return root && root->CountScriptWork(1);
    }
    // A long text is work in proportion to its length wherever it is read whole (joined,
    // compared, cut, parsed as a number, walked as a path): past kFreeTextBytes it counts
    // toward the script time a unit per kTextBytesPerUnit bytes, so a loop over a
    // megabyte text is checked as soon as a loop of plain actions would be. Short texts
    // cost nothing to count. A check that finds the time spent stops the movie's scripts,
    // which the engine sees before its next action.
    static constexpr uint32_t kFreeTextBytes = 256;
    static constexpr uint32_t kTextBytesPerUnit = 16;
    void CountTextWork(const VASAtomNode* text)
    {
        if (text && text->length > kFreeTextBytes)
            CountTextBytes(text->length);
    }
    // The same for `bytes` bytes of text, however short.
    void CountTextBytes(uint64_t bytes)
    {
        const uint32_t units = uint32_t(bytes / kTextBytesPerUnit);
        if (VASScriptRoot* root = units ? GetMovieRoot() : nullptr)
            root->CountScriptWork(units);
    }
    uint32_t& Nesting() { return m_nesting; }
    // The stack's top index where the outermost running invocation began: a run the
    // movie's stop ended pops back to it.
    uint32_t& OuterRunDepth() { return m_outerRunDepth; }

    // Activations of running functions, innermost last.
    VASActivation* PushActivation();
    // Reserves the innermost place for the activation of a call that starts with no
    // locals and no enclosing scope; the activation is made only when something asks
    // for it (a local stored, a closure made, a catch scope), so a body that keeps
    // everything in registers never makes one. Until then it reads as an empty scope.
    bool PushUnmadeActivation() { return m_activations.PushBack(UnmadeActivation()); }
    // The activation k places from the innermost (made now when its place was reserved);
    // null when k equals the count.
    VASActivation* GetActivation(uint32_t k)
    {
        const uint32_t size = m_activations.Size();
        if (k >= size)
            return nullptr;
        VASActivation* activation = m_activations[size - 1 - k];
        return activation != UnmadeActivation() ? activation : MakeActivation(size - 1 - k);
    }
    // As GetActivation, without making a reserved one: null for it.
    VASActivation* GetMadeActivation(uint32_t k) const
    {
        const uint32_t size = m_activations.Size();
        VASActivation* activation = k < size ? m_activations[size - 1 - k] : nullptr;
        return activation != UnmadeActivation() ? activation : nullptr;
    }
    // True when the innermost place is reserved and its activation not made yet.
    bool IsInnermostActivationUnmade() const
    {
        return !m_activations.IsEmpty() && m_activations.Back() == UnmadeActivation();
    }
    uint32_t GetActivationCount() const { return m_activations.Size(); }
    void SetActivationCount(uint32_t n);
    // SetActivationCount to a smaller count; a call's own scope, the one place above n,
    // goes without the loop (a reserved place in line).
    void PopActivationsTo(uint32_t n)
    {
        if (m_activations.Size() != n + 1)
            return SetActivationCount(n);
        VASActivation* dropped = m_activations.Back();
        m_activations.PopBack();
        if (dropped && dropped != UnmadeActivation())
            DropActivation(dropped);
    }
    // PopActivationsTo at the end of a call whose scope is the innermost place above n:
    // that scope, when a closure keeps it, forgets the call's callee and caller first
    // (nothing reads them once the call is over, and they are not counted). A scope the
    // call never made costs no more than the pop.
    void PopCallScopeTo(uint32_t n)
    {
        const uint32_t size = m_activations.Size();
        if (size != n + 1)
            return PopCallScopesTo(n);
        VASActivation* dropped = m_activations.Back();
        m_activations.PopBack();
        if (dropped && dropped != UnmadeActivation())
            DropCallScope(dropped);
    }
    // Activations dropped while byte-code runs on the context, which nothing else holds,
    // are emptied and kept for the next call, so a call neither allocates nor frees its
    // scope; the outermost invocation, when it ends, parks one of them with the runtime
    // (as a call a native makes outside any run parks its scope) and releases the rest,
    // and a large register block.
    static constexpr uint32_t kMaxSpareActivations = 16;
    void ReleaseCallScratch();
    // The atoms of Push texts, kept while byte-code runs on the context (the runtime's
    // cache: byte-code runs only with a runtime).
    VASActionTextCache& GetActionTextCache() { return m_lookup.runtime->GetActionTextCache(); }
    // The slot of a local, searching enclosing scopes; null when none.
    VASVariant* FindLocal(const VASAtom& name);
    void SetLocal(const VASAtom& name, const VASVariant& value);
    void DeclareLocal(const VASAtom& name);
    void AssignLocal(const VASAtom& name, const VASVariant& value);

    // The function of every running call, innermost last (counted, unless the call's
    // caller holds the function until the matching pop, which then passes false too).
    bool PushCallee(VASCollectable* function, bool counted = true)
    {
        if (!m_callees.PushBack(function))
            return false;
        if (function && counted)
            function->AddRef();
        return true;
    }
    void PopCallee(bool counted = true)
    {
        if (m_callees.IsEmpty())
            return;
        VASCollectable* function = m_callees.Back();
        m_callees.PopBack();
        if (function && counted)
            function->ReleaseChecked();
    }
    // The innermost call's function and the one that called it; null when none.
    VASCollectable* GetCallee() const { return m_callees.IsEmpty() ? nullptr : m_callees.Back(); }
    VASCollectable* GetCaller() const { return m_callees.Size() < 2 ? nullptr : m_callees[m_callees.Size() - 2]; }

    // The function _global holds under a name, as a value (undefined when none).
    VASVariant GetGlobalFunction(const VASAtom& name) const;

    // Try blocks of all running invocations, innermost last.
    bool PushTry(const VASTryBlock& block) { return m_tryBlocks.PushBack(block); }
    VASTryBlock PopTry();
    uint32_t GetTryCount() const { return m_tryBlocks.Size(); }
    // Drops the calling invocation's try blocks (at most `count`, updated) whose body does
    // not cover pc, stopping at the first that does.
    void LeaveTryBlocks(uint32_t pc, uint32_t* count);

    // Variables and target paths. Names compare by identity from SWF 7 on and through
    // their lower-case twins before; paths are dotted ("a.b.c"), slashed ("/a/b:x",
    // "../x") or both.
    bool GetVariableRaw(const VASVariableRequest& request);
    bool GetVariable(const VASVariableRequest& request);
    // GetVariable, then getters and __resolve handlers answer for their values.
    bool ReadVariable(const VASVariableRequest& request);
    // Whether the scope chain of a plain name (no path: the caller's test) is the target
    // and _global alone: a name none of the built-in ones, read with no with scope, outside
    // functions, in a call that has not made its scope, or in one whose scope is empty
    // with none around it (a registers-only body defined at the top level). A caller may
    // then ask the target itself, and pass the request on with kTargetAsked when the
    // target has no such member.
    bool ReadsTargetAndGlobalOnly(const VASAtomNode* name, const VASWithStack* withStack) const
    {
        if ((withStack && !withStack->IsEmpty()) || !m_target || !m_lookup.runtime ||
            VASAtomNode::MayBeBuiltin(name, m_lookup.IsCaseSensitive()))
            return false;
        const VASActivation* activation = GetMadeActivation(0);
        return !activation || IsEmptyOutermostScope(activation);
    }
    // What ReadVariable does with the value a read found in `request.result`: a declared
    // class is built, a getter or __resolve handler answers.
    bool FinishRead(const VASVariableRequest& request, bool found);
    bool SetVariable(const VASAtom& name, const VASVariant& value, const VASWithStack* withStack, bool report);
    void SetVariableLocal(const VASAtom& name, const VASVariant& value, const VASWithStack* withStack);
    bool HasVariable(const VASAtom& name, const VASWithStack* withStack);
    // The with scope, target or _global that has the member (held in `owner`).
    bool FindOwner(const VASAtom& name, VASVariant* owner, const VASWithStack* withStack);
    // Walks a path; `lastName` receives the last component (empty when the walk failed
    // before it).
    bool ResolveVariablePath(const VASVariableRequest& request, bool wantCharacter, VASAtom* lastName);
    // 0 not special, 1 found, 2 a level that does not exist.
    int GetSpecialVariable(const VASVariableRequest& request);
    // The character a target path names; flags bit 2: quiet.
    VASScriptTarget* FindTarget(const VASAtom& path, uint32_t flags = 0);
    VASScriptTarget* FindTargetByValue(const VASVariant& value);
    bool GetMemberResolved(VASScriptable* face, const VASAtom& name, VASVariant* out);
    // A LazyClass value becomes its class's constructor, the class built on first use.
    void ResolveLazyClassValue(VASVariant* value);
    // A Boolean, Number or String object for a primitive (undefined for others).
    void WrapPrimitive(const VASVariant& value, VASVariant* out);
    // Pushes null, then the name of every enumerable member of the value's object.
    void Enumerate(const VASVariant& value);
    // new F(args): the arguments are the n values below index `firstArg` (the top when
    // negative). The new object is stored in `out` (undefined on failure).
    bool ConstructObject(const VASClosureRef& constructor, uint32_t argCount, int64_t firstArg, VASVariant* out);
    bool NewObjectFromMember(VASScriptable* owner, const VASAtom& name, uint32_t argCount, int64_t firstArg,
                             VASVariant* out);

    // Logging through the target's log. A script error or warning logged counts as
    // script work (see VASScriptRoot::kLoggedLineWork).
    void LogScriptError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogScriptWarning(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogAction(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);

private:
    void CountLoggedLine();
    static bool IsEmptyOutermostScope(const VASActivation* activation);
    // The mark of a reserved place; never dereferenced.
    static VASActivation* UnmadeActivation() { return reinterpret_cast<VASActivation*>(uintptr_t(1)); }
    VASActivation* MakeActivation(uint32_t index);
    // A spare activation, or a new one; null when none can be had.
    VASActivation* TakeActivation();
    void ReleaseSpareActivations();
    void ReleaseTarget();
    bool KeepSpareActivation(VASActivation* activation);
    static bool IsReusable(const VASActivation* activation);
    // Empties a reusable activation for the next call; false when emptying left it held
    // elsewhere (it was released then).
    static bool EmptyForReuse(VASActivation* activation);
    // Parks a reusable activation with the runtime; false, keeping it, when the runtime
    // takes none.
    bool ParkActivation(VASActivation* activation);
    // An activation taken off the stack: kept as a spare, or released.
    void DropActivation(VASActivation* activation);
    // A call's scope that a closure keeps forgets the call's callee and caller.
    static void ForgetCall(VASActivation* scope);
    void DropCallScope(VASActivation* activation);
    void PopCallScopesTo(uint32_t n);

    VASValueStack m_stack;
    VASVariant m_globalRegisters[4];
    VASRegisterArray m_localRegisters;
    VASScriptTarget* m_target = nullptr;
    VASLookupContext m_lookup;
    VArray<VASTryBlock> m_tryBlocks;
    VASVariant m_pendingException;
    uint32_t m_nesting = 0;
    uint32_t m_outerRunDepth = 0;
    uint32_t m_callDepth = 0;
    uint8_t m_flags = 0;
    // The version the current target gave when it was set.
    uint8_t m_targetVersion = 0;
    VASCallPointerStack<VASActivation*> m_activations;
    VArray<VASActivation*, VElementTraits<VASActivation*>, VGlobalStorage<>, VASCallArraySizing> m_spareActivations;
    VASCallPointerStack<VASCollectable*> m_callees;
    QvxLogState* m_log = nullptr;
};
