#pragma once

#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASScriptObject.h"

class VASScriptTarget;

// `super` inside a method: an object that stands for the method's `this` seen from the
// prototype above the one that defines the method. Member access goes to that
// super-prototype (held as the proxy's prototype link); methods called through the
// proxy run with the real `this`; the constructor closure is what `super(...)` calls.
//
// The interpreter moves the proxy one level up for a call made through it
// (RedirectPrototype) and back afterwards (RestorePrototype), so nested super calls
// climb the chain.
//
// The real `this` is held counted (a script object through the collector, a character
// by its count): a proxy stored by the script, or returned, outlives the call that made
// it.
class VASSuperProxy : public VASScriptObject
{
public:
    VASSuperProxy(VASCycleCollector* collector, VASScriptObject* superPrototype, VASScriptable* realThis,
                  const VASClosureRef& constructor);
    // In the super-prototype's runtime heap; null when memory runs out.
    static VASSuperProxy* Create(const VASLookupContext& lookup, VASScriptObject* superPrototype,
                                 VASScriptable* realThis, const VASClosureRef& constructor);

    VASScriptable* GetRealThis() const { return m_realThis; }
    VASScriptObject* GetSuperPrototype() const { return m_prototype; }
    VASScriptObject* GetSavedPrototype() const { return m_saved; }
    void RedirectPrototype(VASScriptObject* object);
    void RestorePrototype();

    // Every member operation goes to the current super-prototype.
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;
    bool SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes) override;
    void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                      VASScriptable* owner) override;
    bool HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    void GetConstructorMember(VASClosureRef* out, const VASLookupContext& lookup) override;
    bool IsSuper() const override { return true; }

    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

protected:
    ~VASSuperProxy() override;

private:
    VASScriptObject* m_saved = nullptr;
    VASScriptable* m_realThis;
    VASVariant m_thisHold;                       // a script object `this`, counted
    VASScriptTarget* m_thisCharacter = nullptr;  // a character `this`, counted
    VASClosureRef m_constructor;
};
