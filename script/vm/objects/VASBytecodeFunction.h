#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "script/vm/VASWithStack.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"

class QvxCharacterPathRef;
class VASActionBlock;
class VASActionData;
class VASAtomTable;
class VASActivation;
class VASRunContext;
class VASScriptRoot;
class VASSuperProxy;

// What a byte-code function runs: a range of an action block. The interpreter's action
// block implements it; the function holds it counted.
class VASFunctionBody
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Runs [start, start + length) on the run context; the result of a Return goes to
    // `result`.
    virtual void Run(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                     const VASWithStack& withStack, uint8_t kind) = 0;
    // The action buffer the range lies in (what keys the function for a profiler); null
    // when the body is not one.
    virtual VASActionData* GetActionData() const { return nullptr; }
    // Asks the processor for one stage of what a run of [start, start + length) will
    // read, each stage reading only what the one before brought in (see
    // VASActionBlock); `atoms` is the table the run decodes with. Changes nothing; a
    // body with nothing to fetch ahead ignores it.
    virtual void PrefetchRun(uint32_t stage, uint32_t start, uint32_t length, const VASAtomTable* atoms) const
    {
        (void)stage;
        (void)start;
        (void)length;
        (void)atoms;
    }

protected:
    virtual ~VASFunctionBody() = default;
};

// A function made by DefineFunction or DefineFunction2, or a clip-event handler. It runs
// on the run context of the clip it was defined in while that clip lives; the call
// protocol (nesting limit, local frame, this, arguments, parameters, registers, super)
// is here, the body's actions are the interpreter's.
class VASBytecodeFunction : public VASCallable
{
public:
    enum Kind : uint8_t
    {
        kDefineFunction = 1,
        kDefineFunction2 = 2,
        kClipEventHandler = 3,
        kInitHandler = 4,  // handlers of initialize, load, unload and construct
    };
    // DefineFunction2 flags.
    enum : uint16_t
    {
        kPreloadThis = 0x01,
        kSuppressThis = 0x02,
        kPreloadArguments = 0x04,
        kSuppressArguments = 0x08,
        kPreloadSuper = 0x10,
        kSuppressSuper = 0x20,
        kPreloadRoot = 0x40,
        kPreloadParent = 0x80,
        kPreloadGlobal = 0x100,
    };
    struct Param
    {
        uint32_t reg = 0;  // 0: a named local
        VASAtom name;
    };

    // Records the body, range and kind, copies the with-stack and, except for handlers,
    // takes the run context's target character and movie root.
    VASBytecodeFunction(VASRunContext& ctx, VASFunctionBody* body, uint32_t start, uint32_t length,
                        const VASWithStack& withStack, uint8_t kind);
    static VASBytecodeFunction* Create(VASRunContext& ctx, VASFunctionBody* body, uint32_t start, uint32_t length,
                                       const VASWithStack& withStack, uint8_t kind);

    bool AddParam(uint32_t reg, const VASAtom& name);
    void SetName(const VASAtom& name) { m_name = name; }
    const VASAtom& GetName() const { return m_name; }
    void SetFlags(uint16_t flags)
    {
        m_flags = flags;
        UpdateCallPlan();
    }
    void SetRegisterCount(uint8_t count)
    {
        m_registerCount = count;
        UpdateCallPlan();
    }
    uint8_t GetKind() const { return m_kind; }
    int GetParamCount() const override { return int(m_params.Size()); }
    bool IsBytecode() const override { return true; }
    // A plain object with Object.prototype.
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

    // The run context the body runs on; `held` receives the defining character when it
    // lives, held for the call: counted when `counted` says so, otherwise by the caller's
    // context, whose target it is.
    VASRunContext* GetRunContext(const VASCallInfo& info, VASScriptTarget** held, bool* counted);
    // The captured with scopes are children too: a function stored on the object of a
    // With that encloses its definition is a cycle.
    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;
    const VASWithStack& GetWithStack() const { return m_withStack; }
    // The body and the range of it that the function runs.
    VASFunctionBody* GetBody() const { return m_body; }
    uint32_t GetStart() const { return m_start; }
    uint32_t GetLength() const { return m_length; }
    void Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName) override;

protected:
    ~VASBytecodeFunction() override;

private:
    // What one call holds until its Cleanup.
    struct CallState
    {
        uint32_t frameDepth = 0;
        // This, pinned for the call: a character by its count, a script object by a
        // collector reference.
        VASScriptTarget* thisCharacter = nullptr;
        VASScriptObject* thisObject = nullptr;
        VASScriptTarget* callerCharacter = nullptr;
        VASSuperProxy* proxy = nullptr;
        // The defining clip, pinned by Invoke (not released here).
        VASScriptTarget* pinned = nullptr;
        bool registersGrown = false;
        // Called through a super proxy.
        bool viaSuper = false;
        // The callee stack had no room: the function holds its own count for the call.
        bool heldApart = false;
        // The callee stack's entry (or the count held apart) is counted: the caller does
        // not hold the function for the call.
        bool calleeCounted = true;
        // The register the next preload takes.
        uint32_t nextPreload = 1;
    };
    // The call's this: the face the body sees (the real this when called through a super
    // proxy), the proxy, and the value the body stores.
    struct CallThis
    {
        VASScriptable* self = nullptr;
        VASSuperProxy* viaProxy = nullptr;
        VASVariant value;
    };
    // A full call's set-up, as its steps: the frame, this, the parameters, and for a
    // DefineFunction2 body its registers, super, arguments and preloads.
    void PrepareCall(const VASCallInfo& info, VASRunContext& ctx, VASCollectable* frame, const VASAtom* methodName,
                     CallState& state);
    // Pushes the function on the callee stack and the call's scope (made now, made on
    // demand, or none for a handler); the made scope, or null.
    VASActivation* PushCallFrame(VASRunContext& ctx, VASCollectable* frame, bool functionHeld, CallState& state);
    // Pins this for the call and makes the value the body stores of it.
    void PinThis(const VASCallInfo& info, VASRunContext& ctx, const VASActivation* activation, CallState& state,
                 CallThis& self);
    void CountParamWork(VASRunContext& ctx) const;
    // A DefineFunction body's scope: this, the call's own values and the parameters as
    // locals.
    void FillScope(const VASCallInfo& info, VASRunContext& ctx, VASActivation* activation, CallThis& self,
                   CallState& state);
    // Register n of the call's window, or null when the window did not grow or has no
    // such register.
    VASVariant* RegisterSlot(VASRunContext& ctx, const CallState& state, uint32_t n) const;
    // A DefineFunction2 body's parameters, into their registers or as locals.
    void SetParams(const VASCallInfo& info, VASRunContext& ctx, const CallState& state);
    // The super proxy of the call into `superValue`, held by the state.
    void MakeSuper(VASRunContext& ctx, const CallThis& self, const VASAtom* methodName, CallState& state,
                   VASVariant* superValue);
    // This, arguments and super, preloaded and stored as locals as the flags ask.
    void StoreThisArgumentsSuper(const VASCallInfo& info, VASRunContext& ctx, const VASVariant& thisValue,
                                 const VASVariant& superValue, CallState& state);
    void MakeArguments(const VASCallInfo& info, VASRunContext& ctx, CallState& state);
    void PreloadRootParentGlobal(VASRunContext& ctx, CallState& state);
    void Cleanup(const VASCallInfo& info, VASRunContext& ctx, CallState& state);
    // Runs the body on the call's run context. `heldClip` is a character held counted for
    // the whole call (the defining clip when Invoke holds a count of it, else the one the
    // caller holds, or null): a run on that clip then takes no count of its own.
    void RunBody(const VASCallInfo& info, VASRunContext& ctx, const VASScriptTarget* heldClip);
    void RunBodyOn(const VASCallInfo& info, VASRunContext& ctx, const VASScriptTarget* heldClip);
    // A body that runs on another clip's context than its caller's.
    [[gnu::noinline]] void RunForeignBody(const VASCallInfo& info, VASRunContext& ctx, const VASScriptTarget* heldClip);
    // A lean call (see m_lean): what PrepareCall, the body and Cleanup do for such a
    // body, without the branches it cannot take.
    void CallLean(const VASCallInfo& info, VASRunContext& ctx, VASScriptTarget* thisCharacter,
                  VASScriptTarget* pinned, const VASScriptTarget* heldClip);
    // The parameters and preloads of a lean call, into the register window whose last
    // slot is `last`; `object` is this when it is a script object.
    void FillLeanRegisters(const VASCallInfo& info, VASRunContext& ctx, VASVariant* last, VASScriptObject* object);
    // The tail both tear-downs share: the call's registers go and its hold on the
    // function ends.
    void DropRegistersAndCallee(VASRunContext& ctx, const CallState& state);
    // Works out once, whenever the definition changes, what each call would otherwise
    // decide again.
    void UpdateCallPlan();
    // A DefineFunction2 body whose call stores no local: every parameter in a register,
    // and this, arguments and super suppressed as locals.
    // Whether the parameters' names and "this" are all different names (the first call
    // finds out).
    bool LocalNamesDistinct(const VASAtom& thisName)
    {
        return m_localNames == kNamesUnknown ? FindLocalNamesDistinct(thisName) : m_localNames == kNamesDistinct;
    }
    bool FindLocalNamesDistinct(const VASAtom& thisName);
    bool StoresNoLocals() const
    {
        constexpr uint16_t kNoLocals = kSuppressThis | kSuppressArguments | kSuppressSuper;
        return !m_namedParams && (m_flags & kNoLocals) == kNoLocals;
    }

    VASScriptRoot* m_root = nullptr;          // not counted
    QvxCharacterPathRef* m_target = nullptr;  // counted
    VASFunctionBody* m_body;                  // counted
    // The body when it is an action block (as every defined function's is): run without
    // the body's virtual step.
    VASActionBlock* m_block;
    VASWithStack m_withStack;
    uint32_t m_start;
    uint32_t m_length;
    VArray<Param, VRelocateByCopyTraits<Param>> m_params;
    VASAtom m_name;
    uint16_t m_flags = 0;
    uint8_t m_kind;
    uint8_t m_registerCount = 0;
    bool m_namedParams = false;  // a parameter without a register
    enum : uint8_t
    {
        kNamesUnknown,
        kNamesDistinct,
        kNamesShared,
    };
    uint8_t m_localNames = kNamesUnknown;
    // A DefineFunction2 body that stores no local and wants neither arguments nor super
    // in a register: its call needs no scope, no arguments object and no super proxy,
    // only the register window, when it has no enclosing scope and is not called
    // through super.
    bool m_lean = false;
};
