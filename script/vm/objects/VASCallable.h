#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASScriptObject.h"

// A function object (object type 23): a script object that can be invoked. Values
// never hold one as an Object: they hold its closure as a Function value.
class VASCallable : public VASScriptObject
{
public:
    using VASScriptObject::VASScriptObject;

    int GetObjectType() const override { return kVASObjectFunction; }
    void AsClosure(VASClosureRef* out) override { *out = VASClosureRef(this, nullptr); }

    // Runs the function; the arguments are on the call record's stack, the result goes
    // to info.result. `frame` is the activation the closure was made in (may be null).
    virtual void Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName) = 0;
    virtual bool IsNative() const { return false; }
    virtual bool IsBytecode() const { return false; }
    // A native function without a method.
    virtual bool IsNull() const { return false; }
    // Natives wrapping the same method are equal; byte-code functions never are.
    virtual bool Equals(const VASCallable* other) const { (void)other; return false; }
    virtual int GetParamCount() const { return -1; }
    // The object `new` makes before the constructor runs: null here, so new on such a
    // function logs an error and yields null; built-in constructors and byte-code
    // functions make their instances.
    virtual VASScriptObject* CreateNewObject(VASRunContext& ctx) { (void)ctx; return nullptr; }

    // Links of a defined function: the prototype link, and "constructor" (attributes 3)
    // when that prototype's "constructor" holds a function.
    void InitFunctionLinks(const VASLookupContext& lookup, VASScriptObject* prototype);
    // "prototype" = the object, attributes 0.
    void SetPrototypeMember(const VASLookupContext& lookup, VASScriptObject* object);
};

// A function around a native method.
class VASNativeFunction : public VASCallable
{
public:
    // The prototype is Function.prototype when the runtime has one.
    VASNativeFunction(const VASLookupContext& lookup, VASNativeMethod method);
    VASNativeFunction(const VASLookupContext& lookup, VASNativeMethod method, VASScriptObject* prototype);
    static VASNativeFunction* Create(const VASLookupContext& lookup, VASNativeMethod method);

    void Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName) override;
    bool IsNative() const override { return true; }
    bool IsNull() const override { return m_method == nullptr; }
    bool Equals(const VASCallable* other) const override
    {
        return other && other->IsNative() && static_cast<const VASNativeFunction*>(other)->m_method == m_method;
    }
    VASNativeMethod GetMethod() const { return m_method; }

protected:
    ~VASNativeFunction() override = default;

private:
    VASNativeMethod m_method;
};

// Calls a closure with `argCount` arguments already pushed on the run context's stack
// (argument 0 last) and `this`; the caller pops the arguments. False when the closure
// has no function.
bool VAS_InvokeClosure(VASRunContext& ctx, const VASClosureRef& closure, VASScriptable* thisObject,
                       uint32_t argCount, VASVariant* result);
