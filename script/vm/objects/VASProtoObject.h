#pragma once

#include "kernel/containers/VArray.h"
#include "script/vm/objects/VASScriptObject.h"

// A prototype object (Object.prototype, Function.prototype, class prototypes and those
// made by extends): a plain object that also keeps its constructor, a second closure for
// "__constructor__", and the prototypes of the interfaces it implements.
class VASProtoObject : public VASScriptObject
{
public:
    using VASScriptObject::VASScriptObject;
    static VASProtoObject* Create(const VASLookupContext& lookup, VASScriptObject* prototype);

    bool IsPrototypeObject() const override { return true; }
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    // First called without an interface and with the count, which makes the list; then
    // once per index with an interface function, whose "prototype" is stored.
    void AddInterface(const VASLookupContext& lookup, int index, VASScriptObject* iface) override;
    bool MatchesPrototype(const VASLookupContext& lookup, VASScriptObject* prototype) override;
    bool CheckInterfaces(const VASLookupContext& lookup, VASScriptObject* prototype);

    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    // The prototype answers "constructor" from the closure; the constructor function
    // gets "prototype".
    static void LinkConstructor(const VASLookupContext& lookup, VASProtoObject* prototype,
                                const VASClosureRef& constructor);
    const VASClosureRef& GetConstructor() const { return m_constructor; }
    void SetConstructorInternal(const VASClosureRef& closure) { m_constructorInternal = closure; }

protected:
    ~VASProtoObject() override;

private:
    VASClosureRef m_constructor;
    VASClosureRef m_constructorInternal;
    struct InterfaceList;
    InterfaceList* m_interfaces = nullptr;  // made by the first AddInterface
};
