#include "script/vm/objects/VASBytecodeFunction.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASActivation.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASSuperProxy.h"

namespace
{
// What a parameter without an argument holds.
const VASVariant kUndefinedArgument;

// Parameters set at every call beyond this many count toward the script time.
constexpr uint32_t kFreeParams = 16;

// Argument i of a call as VASCallInfo::Arg answers it, read in line from the current
// stack page where it nearly always lies.
[[gnu::always_inline]] inline const VASVariant& ArgumentOf(const VASCallInfo& info, uint32_t i)
{
    if (i < info.argCount && i <= info.firstArg)
        if (const VASVariant* value = info.ctx.GetStack().At(info.firstArg - i))
            return *value;
    return info.Arg(i);
}
}

VASBytecodeFunction::VASBytecodeFunction(VASRunContext& ctx, VASFunctionBody* body, uint32_t start, uint32_t length,
                                         const VASWithStack& withStack, uint8_t kind)
    : VASCallable(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinFunction)),
      m_body(body), m_block(dynamic_cast<VASActionBlock*>(body)), m_start(start), m_length(length), m_kind(kind)
{
    if (m_body)
        m_body->AddRef();
    for (const VASWithEntry& entry : withStack)
    {
        VASWithEntry kept = entry.Captured();
        if (!kept.IsEmpty() && !m_withStack.PushBack(kept))
            break;
    }
    m_name = ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
    if (kind != kClipEventHandler && kind != kInitHandler && ctx.GetTarget())
    {
        m_target = ctx.GetTarget()->GetPathRef();
        if (m_target)
            m_target->AddRef();
        m_root = ctx.GetTarget()->GetScriptRoot();
    }
}

VASBytecodeFunction* VASBytecodeFunction::Create(VASRunContext& ctx, VASFunctionBody* body, uint32_t start,
                                                 uint32_t length, const VASWithStack& withStack, uint8_t kind)
{
    if (!ctx.GetRuntime())
        return nullptr;
    return new (ctx.GetRuntime()->GetHeap()) VASBytecodeFunction(ctx, body, start, length, withStack, kind);
}

VASBytecodeFunction::~VASBytecodeFunction()
{
    m_params.Clear();
    m_withStack.Clear();
    if (m_body)
        m_body->Release();
    if (m_target)
        m_target->Release();
}

void VASBytecodeFunction::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASCallable::Traverse(collector, op);
    for (const VASWithEntry& entry : m_withStack)
        if (VASScriptObject* object = entry.GetObject())
            collector->Apply(object, op);
}

void VASBytecodeFunction::Finalize()
{
    VASCallable::Finalize();
    for (VASWithEntry& entry : m_withStack)
        entry.Forget();
    m_withStack.Clear();
}

VASScriptObject* VASBytecodeFunction::CreateNewObject(VASRunContext& ctx)
{
    return VASScriptObject::Create(ctx);
}

bool VASBytecodeFunction::FindLocalNamesDistinct(const VASAtom& thisName)
{
    // Compared with case folded, so the answer holds for every version. The pairs grow
    // with the square of the names: a function with more than compiled code ever has
    // (a hostile one may have thousands) takes the searching way, which answers the same.
    static constexpr uint32_t kMaxNamesCompared = 64;
    const uint32_t count = m_params.Size();
    bool distinct = count <= kMaxNamesCompared;
    for (uint32_t i = 0; i < count && distinct; ++i)
    {
        const VASAtom& name = m_params[i].name;
        distinct = !name.EqualsVersioned(thisName, false);
        for (uint32_t j = 0; j < i && distinct; ++j)
            distinct = !name.EqualsVersioned(m_params[j].name, false);
    }
    m_localNames = distinct ? kNamesDistinct : kNamesShared;
    return distinct;
}

bool VASBytecodeFunction::AddParam(uint32_t reg, const VASAtom& name)
{
    m_localNames = kNamesUnknown;
    Param param;
    param.reg = reg;
    param.name = name;
    if (!m_params.PushBack(param))
        return false;
    if (!reg)
        m_namedParams = true;
    UpdateCallPlan();
    return true;
}

void VASBytecodeFunction::UpdateCallPlan()
{
    m_lean = m_kind == kDefineFunction2 && StoresNoLocals() && !(m_flags & (kPreloadArguments | kPreloadSuper));
}

[[gnu::always_inline]] inline VASRunContext* VASBytecodeFunction::GetRunContext(const VASCallInfo& info,
                                                                              VASScriptTarget** held, bool* counted)
{
    *held = nullptr;
    *counted = false;
    // A root answers a path reference by its own character while that lives; only a
    // character that left is looked for by its path.
    VASScriptTarget* character = nullptr;
    if (m_target && m_root)
        character = m_target->character ? m_target->character : m_root->ResolvePathRef(m_target);
    if (!character)
        return &info.ctx;
    *held = character;
    VASRunContext* ctx = character->ReadParentEnvironment();
    if (!ctx)
        ctx = &info.ctx;
    // The caller's context holds its target, and the body, which runs on that context,
    // gives the context that target again when it ends: a count of our own would change
    // nothing.
    if (ctx != &info.ctx || character != info.ctx.GetTarget())
    {
        character->AddRef();
        *counted = true;
    }
    return ctx;
}

void VASBytecodeFunction::Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName)
{
    VASScriptable* self = info.thisObject;
    // A this that is the caller's target (a function called by name on its clip) is a
    // character without asking.
    VASScriptTarget* const callerTarget = info.ctx.GetTarget();
    VASScriptTarget* thisCharacter = nullptr;
    if (self)
        thisCharacter = self == static_cast<VASScriptable*>(callerTarget) ? callerTarget : self->ToCharacter();
    if (thisCharacter && (thisCharacter->ReadCharacterFlags() & VASScriptTarget::kFlagUnloaded))
        return;
    VASScriptTarget* pinned = nullptr;
    bool pinCounted = false;
    VASRunContext* ctx = GetRunContext(info, &pinned, &pinCounted);
    if (ctx != &info.ctx && ctx->GetTarget() && (ctx->GetTarget()->ReadCharacterFlags() & VASScriptTarget::kFlagUnloaded))
        ctx = &info.ctx;
    const VASScriptTarget* heldClip = pinCounted ? pinned : info.targetHeld;
    uint32_t& depth = ctx->CallDepthCounter();
    if (uint16_t(depth) < VASRunContext::kMaxCallDepth)
    {
        depth = (depth + 1) & 0xFFFFu;
        if (m_lean && !frame && (thisCharacter || !self || !self->IsSuper()))
            CallLean(info, *ctx, thisCharacter, pinned, heldClip);
        else
        {
            CallState state;
            state.thisCharacter = thisCharacter;
            state.pinned = pinned;
            PrepareCall(info, *ctx, frame, methodName, state);
            RunBody(info, *ctx, heldClip);
            Cleanup(info, *ctx, state);
        }
        depth = (depth - 1) & 0xFFFFu;
    }
    else
        ctx->LogScriptError("Error: Stack overflow, max level of 255 nested calls is reached.\n");
    if (pinCounted)
        pinned->Release();
}

[[gnu::always_inline]] inline void VASBytecodeFunction::RunBody(const VASCallInfo& info, VASRunContext& ctx,
                                                                 const VASScriptTarget* heldClip)
{
    if (&ctx != &info.ctx)
        return RunForeignBody(info, ctx, heldClip);
    RunBodyOn(info, ctx, heldClip);
}

[[gnu::always_inline]] inline void VASBytecodeFunction::RunBodyOn(const VASCallInfo& info, VASRunContext& ctx,
                                                                   const VASScriptTarget* heldClip)
{
    if (m_block)
        m_block->InterpretHeld(ctx, m_start, m_length, info.result, m_withStack.IsEmpty() ? nullptr : &m_withStack,
                               m_kind, heldClip);
    else if (m_body)
        m_body->Run(ctx, m_start, m_length, info.result, m_withStack, m_kind);
}

void VASBytecodeFunction::RunForeignBody(const VASCallInfo& info, VASRunContext& ctx, const VASScriptTarget* heldClip)
{
    // On another clip's context the body is not that context's outermost invocation, so
    // an exception it leaves pending survives to be handed to the caller's context (whose
    // try blocks may catch it) instead of being discarded there.
    VASValueStack& stack = ctx.GetStack();
    const uint32_t depth = stack.GetTopIndex();
    ++ctx.Nesting();
    RunBodyOn(info, ctx, heldClip);
    --ctx.Nesting();
    // As the outermost run of a context does, a body the movie's stop ended gives back
    // the values it left on the other clip's stack.
    if (VASScriptRoot* root = ctx.GetMovieRoot(); root && root->AreScriptsStopped() && stack.GetTopIndex() > depth)
        stack.Pop(stack.GetTopIndex() - depth);
    VASVariant& thrown = ctx.GetPendingException();
    if (thrown.GetType() != kVASTypeUnset)
    {
        info.ctx.GetPendingException() = thrown;
        thrown.SetUnset();
    }
}

[[gnu::always_inline]] inline void VASBytecodeFunction::PrepareCall(const VASCallInfo& info, VASRunContext& ctx,
                                                                     VASCollectable* frame, const VASAtom* methodName,
                                                                     CallState& state)
{
    VASActivation* activation = PushCallFrame(ctx, frame, info.functionHeld, state);
    CallThis self;
    PinThis(info, ctx, activation, state, self);
    CountParamWork(ctx);
    if (m_kind != kDefineFunction2)
        return FillScope(info, ctx, activation, self, state);
    // DefineFunction2: a register window, registers for parameters, preloads.
    VASRegisterArray& registers = ctx.GetLocalRegisters();
    state.registersGrown = registers.Grow(m_registerCount);
    SetParams(info, ctx, state);
    VASVariant superValue;
    if (!((m_flags & kSuppressSuper) && !(m_flags & kPreloadSuper)))
        MakeSuper(ctx, self, methodName, state, &superValue);
    StoreThisArgumentsSuper(info, ctx, self.value, superValue, state);
    PreloadRootParentGlobal(ctx, state);
}

[[gnu::always_inline]] inline VASActivation* VASBytecodeFunction::PushCallFrame(VASRunContext& ctx,
                                                                                 VASCollectable* frame,
                                                                                 bool functionHeld, CallState& state)
{
    // A caller that holds the function for the call gives the callee stack its count.
    state.calleeCounted = !functionHeld;
    if (!ctx.PushCallee(this, state.calleeCounted))
    {
        if (state.calleeCounted)
            AddRef();
        state.heldApart = true;
    }
    state.frameDepth = ctx.GetActivationCount();
    VASActivation* activation = nullptr;
    if (m_kind == kDefineFunction2 && !frame && StoresNoLocals())
    {
        // Nothing below stores a local and there is no enclosing scope: the activation
        // is made only if the body asks for it.
        ctx.PushUnmadeActivation();
    }
    else if (m_kind == kDefineFunction || m_kind == kDefineFunction2)
    {
        // A new scope has no parent yet; a function defined at the top level gives none.
        activation = ctx.PushActivation();
        if (activation && frame)
            activation->SetParent(static_cast<VASActivation*>(frame));
    }
    else
        ctx.SetActivationCount(state.frameDepth + 1);
    return activation;
}

[[gnu::always_inline]] inline void VASBytecodeFunction::PinThis(const VASCallInfo& info, VASRunContext& ctx,
                                                                 const VASActivation* activation, CallState& state,
                                                                 CallThis& self)
{
    // The effective this, pinned for the call.
    self.self = info.thisObject;
    state.viaSuper = self.self && !state.thisCharacter && self.self->IsSuper();
    self.viaProxy = state.viaSuper ? static_cast<VASSuperProxy*>(self.self->ToScriptObject()) : nullptr;
    if (self.viaProxy)
        self.self = self.viaProxy->GetRealThis();
    if (!self.self)
        return;
    // A body that keeps this neither as a local nor in a register needs no value of it
    // (a character's value is a path handle, not free to make).
    const bool thisWanted =
        m_kind != kDefineFunction2 || (m_flags & kPreloadThis) || !(m_flags & kSuppressThis);
    // From SWF 6 a DefineFunction scope keeps the object this in its own value until
    // the call drops the scope, which pins it as well.
    const bool scopeKeepsThis = activation && m_kind != kDefineFunction2 && !self.viaProxy && ctx.GetVersion() >= 6;
    // A this that is the clip the function was defined on is pinned already.
    VASScriptTarget* character = self.viaProxy ? self.self->ToCharacter() : state.thisCharacter;
    state.thisCharacter = nullptr;
    VASScriptObject* object = nullptr;
    if (character)
    {
        if (character != state.pinned)
        {
            character->AddRef();
            state.thisCharacter = character;
        }
    }
    else if ((object = self.self->ToScriptObject()) != nullptr && !scopeKeepsThis)
    {
        object->AddRef();
        state.thisObject = object;
    }
    // For a face without a character SetScriptable makes an Object value.
    if (thisWanted && object)
        self.value.SetObject(object);
    else if (thisWanted)
        self.value.SetScriptable(self.self);
}

void VASBytecodeFunction::CountParamWork(VASRunContext& ctx) const
{
    // Every parameter is set, given or not: a function of thousands of them called in a
    // loop counts them toward the script time as the values of a Push (a few, as compiled
    // code has, cost nothing to count).
    const uint32_t paramCount = m_params.Size();
    if (paramCount > kFreeParams)
        if (VASScriptRoot* root = ctx.GetMovieRoot())
            root->CountScriptWork(paramCount);
}

[[gnu::always_inline]] inline void VASBytecodeFunction::FillScope(const VASCallInfo& info, VASRunContext& ctx,
                                                                   VASActivation* activation, CallThis& self,
                                                                   CallState& state)
{
    const VASAtom& thisName = ctx.GetRuntime()->GetBuiltin(kVASBuiltinThis);
    // The new scope is empty: when no two of its names can be one name, each goes in
    // without a search.
    const bool fresh = activation && LocalNamesDistinct(thisName);
    if (self.self)
    {
        if (fresh)
            activation->locals.Add(thisName, self.value);
        else
            ctx.SetLocal(thisName, self.value);
    }
    if (activation && ctx.GetVersion() >= 6)
    {
        // Called through super, the frame keeps the proxy: the body's own super is then
        // made one level above it (see the variable access). Otherwise this is the
        // value's last use: it moves rather than taking one more count of this.
        if (self.viaProxy)
            activation->thisValue.SetScriptable(info.thisObject);
        else
            activation->thisValue = static_cast<VASVariant&&>(self.value);
    }
    if (activation && ctx.GetVersion() >= 5)
    {
        activation->callContext = &info.ctx;
        if (&info.ctx != &ctx && info.ctx.GetTarget())
        {
            state.callerCharacter = info.ctx.GetTarget();
            state.callerCharacter->AddRef();
        }
        activation->argCount = info.argCount;
        activation->firstArg = info.firstArg;
        activation->callee = this;
        activation->caller = static_cast<VASCallable*>(ctx.GetCaller());
        activation->callerKnown = true;
    }
    const uint32_t argCount = info.argCount;
    const uint32_t paramCount = m_params.Size();
    for (uint32_t i = 0; i < paramCount; ++i)
    {
        const VASVariant& value = i < argCount ? ArgumentOf(info, i) : kUndefinedArgument;
        if (fresh)
            activation->locals.Add(m_params[i].name, value);
        else
            ctx.SetLocal(m_params[i].name, value);
    }
}

VASVariant* VASBytecodeFunction::RegisterSlot(VASRunContext& ctx, const CallState& state, uint32_t n) const
{
    if (!state.registersGrown || n >= m_registerCount)
        return nullptr;
    VASRegisterArray& registers = ctx.GetLocalRegisters();
    return &registers[registers.Size() - 1 - n];
}

void VASBytecodeFunction::SetParams(const VASCallInfo& info, VASRunContext& ctx, const CallState& state)
{
    const uint32_t argCount = info.argCount;
    const uint32_t paramCount = m_params.Size();
    for (uint32_t i = 0; i < paramCount; ++i)
    {
        const Param& param = m_params[i];
        if (i < argCount)
        {
            if (param.reg)
            {
                if (VASVariant* slot = RegisterSlot(ctx, state, param.reg))
                    *slot = ArgumentOf(info, i);
            }
            else
                ctx.SetLocal(param.name, info.Arg(i));
        }
        else if (!param.reg)
            ctx.SetLocal(param.name, VASVariant());
    }
}

void VASBytecodeFunction::MakeSuper(VASRunContext& ctx, const CallThis& self, const VASAtom* methodName,
                                    CallState& state, VASVariant* superValue)
{
    if (!self.self || !self.self->GetPrototype())
        return;
    const VASLookupContext& lookup = ctx.GetLookup();
    // The object of the chain that defines the running method; its prototype is what
    // super stands for. Called through a super proxy, the search starts where the proxy
    // was moved to (the prototype that defines the method), so each level's super climbs
    // one level further instead of finding the most derived method again.
    VASScriptObject* holder = self.self->GetPrototype();
    if (self.viaProxy)
        if (VASScriptObject* redirected = self.viaProxy->GetSuperPrototype())
            holder = redirected;
    if (methodName && !methodName->IsEmpty())
    {
        int links = 0;
        for (VASScriptObject* p = holder; p && links <= kMaxPrototypeChain; p = p->GetPrototype(), ++links)
        {
            VASVariant found;
            if (p->FindMember(lookup, *methodName, &found))
            {
                holder = p;
                break;
            }
        }
    }
    VASClosureRef constructor;
    holder->GetConstructorMember(&constructor, lookup);
    state.proxy = VASSuperProxy::Create(lookup, holder->GetPrototype(), self.self, constructor);
    if (state.proxy)
        superValue->SetObject(state.proxy);
}

void VASBytecodeFunction::StoreThisArgumentsSuper(const VASCallInfo& info, VASRunContext& ctx,
                                                  const VASVariant& thisValue, const VASVariant& superValue,
                                                  CallState& state)
{
    VASRuntime* runtime = ctx.GetRuntime();
    // Preloads take the registers from 1 in this order; the count goes on in
    // PreloadRootParentGlobal.
    uint32_t& g = state.nextPreload;
    g = 1;
    if (m_flags & kPreloadThis)
        if (VASVariant* slot = RegisterSlot(ctx, state, g++))
            *slot = thisValue;
    if (!(m_flags & kSuppressThis))
        ctx.SetLocal(runtime->GetBuiltin(kVASBuiltinThis), thisValue);
    if ((m_flags & kPreloadArguments) || !(m_flags & kSuppressArguments))
        MakeArguments(info, ctx, state);
    if (m_flags & kPreloadSuper)
        if (VASVariant* slot = RegisterSlot(ctx, state, g++))
            *slot = superValue;
    if (!(m_flags & kSuppressSuper))
        ctx.SetLocal(runtime->GetBuiltin(kVASBuiltinSuper), superValue);
}

void VASBytecodeFunction::MakeArguments(const VASCallInfo& info, VASRunContext& ctx, CallState& state)
{
    // Made by the Array class; without it the call has no arguments object.
    VASVariant arguments;
    {
        VASCallInfo make(&arguments, nullptr, info.ctx, info.argCount, info.firstArg);
        VAS_NewArrayFromArgs(make);
    }
    if (m_flags & kPreloadArguments)
        if (VASVariant* slot = RegisterSlot(ctx, state, state.nextPreload++))
            *slot = arguments;
    if (m_flags & kSuppressArguments)
        return;
    VASRuntime* runtime = ctx.GetRuntime();
    ctx.SetLocal(runtime->GetBuiltin(kVASBuiltinArguments), arguments);
    if (VASScriptObject* array = arguments.GetObject())
    {
        VASVariant callee;
        callee.SetObject(this);
        VASVariant caller;
        if (VASCollectable* c = ctx.GetCaller())
            caller.SetObject(static_cast<VASCallable*>(c));
        else
            caller.SetNull();
        const VASLookupContext& lookup = ctx.GetLookup();
        array->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinCallee), callee, 7);
        array->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinCaller), caller, 7);
    }
}

void VASBytecodeFunction::PreloadRootParentGlobal(VASRunContext& ctx, CallState& state)
{
    uint32_t& g = state.nextPreload;
    if (m_flags & kPreloadRoot)
    {
        VASScriptTarget* target = ctx.GetTarget();
        VASVariant rootValue;
        if (target && target->GetRootMovie())
            rootValue.SetCharacter(target->GetRootMovie());
        if (VASVariant* slot = RegisterSlot(ctx, state, g++))
            *slot = rootValue;
    }
    if (m_flags & kPreloadParent)
    {
        // The variable "_parent" of the target.
        VASScriptTarget* target = ctx.GetTarget();
        VASVariant parentValue;
        if (target && target->GetParent())
            parentValue.SetCharacter(target->GetParent());
        if (VASVariant* slot = RegisterSlot(ctx, state, g++))
            *slot = parentValue;
    }
    if (m_flags & kPreloadGlobal)
    {
        VASVariant globalValue;
        if (ctx.GetRuntime()->GetGlobal())
            globalValue.SetObject(ctx.GetRuntime()->GetGlobal());
        if (VASVariant* slot = RegisterSlot(ctx, state, g++))
            *slot = globalValue;
    }
}

[[gnu::always_inline]] inline void VASBytecodeFunction::CallLean(const VASCallInfo& info, VASRunContext& ctx,
                                                                 VASScriptTarget* thisCharacter, VASScriptTarget* pinned,
                                                                 const VASScriptTarget* heldClip)
{
    // The function may lose its last holder while it runs; the callee stack's count
    // keeps it until the end, which touches nothing of it after the pop. A caller that
    // holds the function for the call gives it that count already.
    const bool counted = !info.functionHeld;
    const bool heldApart = !ctx.PushCallee(this, counted);
    if (heldApart && counted)
        AddRef();
    const uint32_t frameDepth = ctx.GetActivationCount();
    ctx.PushUnmadeActivation();

    // This, pinned for the call as PrepareCall pins it (never a super proxy here); a
    // this that is the defining clip is pinned already.
    VASScriptable* self = info.thisObject;
    VASScriptTarget* heldCharacter = nullptr;
    VASScriptObject* object = nullptr;
    if (thisCharacter)
    {
        if (thisCharacter != pinned)
        {
            thisCharacter->AddRef();
            heldCharacter = thisCharacter;
        }
    }
    else if (self && (object = self->ToScriptObject()) != nullptr)
        object->AddRef();

    // A window of no registers leaves the register block alone.
    VASRegisterArray& registers = ctx.GetLocalRegisters();
    const uint32_t count = m_registerCount;
    const bool grown = count != 0 && registers.Grow(count);
    if (grown)
        FillLeanRegisters(info, ctx, registers.Data() + registers.Size() - 1, object);

    RunBody(info, ctx, heldClip);

    // A scope the body made (a closure, a catch, `arguments`) goes as Cleanup drops it;
    // this and super were never stored in it.
    ctx.PopCallScopeTo(frameDepth);
    if (grown)
        registers.Shrink(count);
    // The last member read of the function: popping it may free it.
    if (!heldApart)
        ctx.PopCallee(counted);
    else if (counted)
        ReleaseChecked();
    if (heldCharacter)
        heldCharacter->Release();
    if (object)
        object->ReleaseChecked();
}

[[gnu::always_inline]] inline void VASBytecodeFunction::FillLeanRegisters(const VASCallInfo& info, VASRunContext& ctx,
                                                                          VASVariant* last, VASScriptObject* object)
{
    // Register n lives n places below the window's last slot; the parameters go straight
    // from their stack slots.
    const uint32_t count = m_registerCount;
    const uint32_t argCount = info.argCount;
    const uint32_t paramCount = m_params.Size();
    const uint32_t given = argCount < paramCount ? argCount : paramCount;
    if (given == 1)
    {
        // The usual case, a parameter given one argument, without the loop: the first
        // write of the window, into a slot that is still a new value.
        const uint32_t n = m_params[0].reg;
        if (n < count)
            new (last - int64_t(n)) VASVariant(ArgumentOf(info, 0));
    }
    else
        for (uint32_t i = 0; i < given; ++i)
        {
            const uint32_t n = m_params[i].reg;
            if (n < count)
                last[-int64_t(n)] = ArgumentOf(info, i);
        }
    // Preloads take the registers from 1 in this order, after the parameters.
    const uint16_t flags = m_flags;
    if (!(flags & (kPreloadThis | kPreloadRoot | kPreloadParent | kPreloadGlobal)))
        return;
    uint32_t g = 1;
    auto preload = [&](const VASVariant& value) {
        if (g < count)
            last[-int64_t(g)] = value;
        ++g;
    };
    if (flags & kPreloadThis)
    {
        VASVariant thisValue;
        if (object)
            thisValue.SetObject(object);
        else if (info.thisObject)
            thisValue.SetScriptable(info.thisObject);
        preload(thisValue);
    }
    VASScriptTarget* target = ctx.GetTarget();
    if (flags & kPreloadRoot)
    {
        VASVariant rootValue;
        if (target && target->GetRootMovie())
            rootValue.SetCharacter(target->GetRootMovie());
        preload(rootValue);
    }
    if (flags & kPreloadParent)
    {
        VASVariant parentValue;
        if (target && target->GetParent())
            parentValue.SetCharacter(target->GetParent());
        preload(parentValue);
    }
    if (flags & kPreloadGlobal)
    {
        VASVariant globalValue;
        if (VASScriptObject* global = ctx.GetRuntime()->GetGlobal())
            globalValue.SetObject(global);
        preload(globalValue);
    }
}

[[gnu::always_inline]] inline void VASBytecodeFunction::DropRegistersAndCallee(VASRunContext& ctx,
                                                                                const CallState& state)
{
    if (state.registersGrown)
    {
        VASRegisterArray& registers = ctx.GetLocalRegisters();
        registers.Shrink(m_registerCount);
    }
    // The last member read of the function: popping it may free it.
    if (!state.heldApart)
        ctx.PopCallee(state.calleeCounted);
    else if (state.calleeCounted)
        ReleaseChecked();
}

[[gnu::always_inline]] inline void VASBytecodeFunction::Cleanup(const VASCallInfo& info, VASRunContext& ctx,
                                                                 CallState& state)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (state.viaSuper)
        static_cast<VASSuperProxy*>(info.thisObject->ToScriptObject())->RestorePrototype();
    // A scope that only the run context holds is dropped below, and nothing can see its
    // locals again; one a closure keeps loses this and super here.
    VASActivation* scope = ctx.GetActivationCount() > state.frameDepth ? ctx.GetMadeActivation(0) : nullptr;
    if (scope && scope->GetCount() > 1)
    {
        // Nothing reads them once the call is over, and they are not counted.
        scope->callee = scope->caller = nullptr;
        bool two = m_kind == kDefineFunction2;
        if (!two || !(m_flags & kSuppressThis))
            ctx.SetLocal(runtime->GetBuiltin(kVASBuiltinThis), VASVariant());
        if (!two || !(m_flags & kSuppressSuper))
            ctx.SetLocal(runtime->GetBuiltin(kVASBuiltinSuper), VASVariant());
    }
    ctx.PopActivationsTo(state.frameDepth);
    DropRegistersAndCallee(ctx, state);
    if (state.proxy)
        state.proxy->ReleaseChecked();
    if (state.thisCharacter)
        state.thisCharacter->Release();
    if (state.thisObject)
        state.thisObject->ReleaseChecked();
    if (state.callerCharacter)
        state.callerCharacter->Release();
}
