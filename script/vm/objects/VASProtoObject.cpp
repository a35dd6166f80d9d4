/*
 * Implements script objects that serve as prototypes and can answer the two constructor names from
 * closures kept outside the member table. LinkConstructor stores the closure and leaves an unset
 * placeholder in the table; a lookup that climbs from an instance stops at that placeholder and
 * calls GetMemberRaw here to compute the value. The object also holds the prototypes of
 * implemented interfaces, which InstanceOf consults through MatchesPrototype. Traverse, Finalize
 * and the destructor must cover the same references, since a constructor and its prototype refer
 * to each other.
 */
#include "script/vm/objects/VASProtoObject.h"

#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// A filled entry owns one reference to an interface's prototype. Entries may be null, when not yet
// filled or when the interface had no prototype object.
struct VASProtoObject::InterfaceList : VHeapObject
{
    VArray<VASScriptObject*> list;
};

VASProtoObject* VASProtoObject::Create(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    return new (lookup.runtime->GetHeap()) VASProtoObject(lookup.runtime->GetCollector(), prototype);
}

VASProtoObject::~VASProtoObject()
{
    // After Finalize the entries are null, so nothing is released a second time and the list alone
    // is freed.
    if (m_interfaces)
    {
        for (uint32_t i = m_interfaces->list.Size(); i-- > 0;)
            if (VASScriptObject* iface = m_interfaces->list[i])
                iface->ReleaseChecked();
        delete m_interfaces;
    }
}

bool VASProtoObject::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    const VASRuntime* runtime = lookup.runtime;
    bool cs = lookup.IsCaseSensitive();
    bool isConstructor = name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinConstructor), cs);
    bool isInternal = !isConstructor && name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinConstructorInternal), cs);
    if (!isConstructor && !isInternal)
        return VASScriptObject::GetMemberRaw(lookup, name, out);
    // This lookup can call itself up the chain, so it is counted; at the limit it fails instead of
    // exhausting the native stack.
    LookupNesting nesting(lookup);
    if (!nesting)
        return false;
    // A real value written by a script wins over the closure. The unset placeholder falls through
    // to it.
    VASVariant* slot = FindOwnSlot(lookup, name);
    if (slot && slot->GetType() != kVASTypeUnset)
    {
        *out = *slot;
        return true;
    }
    const VASClosureRef& closure = isConstructor ? m_constructor : m_constructorInternal;
    if (!closure.IsEmpty())
    {
        out->SetClosure(closure);
        return true;
    }
    if (!m_prototype)
    {
        out->SetUndefined();
        return false;
    }
    return m_prototype->GetMemberRaw(lookup, name, out);
}

void VASProtoObject::AddInterface(const VASLookupContext& lookup, int index, VASScriptObject* iface)
{
    if (!iface)
    {
        // Without an interface, index is the count: 3 makes a list for indices 0 to 2. A list that
        // already exists is kept.
        if (m_interfaces || index <= 0)
            return;
        InterfaceList* holder = new (VInOwnerHeap{this}) InterfaceList();
        if (!holder)
            return;
        // The list is attached after the resize succeeds, so m_interfaces never points to one of
        // the wrong size.
        if (!holder->list.Resize(uint32_t(index)))
        {
            delete holder;
            return;
        }
        m_interfaces = holder;
        return;
    }
    if (!m_interfaces || index < 0 || uint32_t(index) >= m_interfaces->list.Size())
        return;
    VASVariant prototype;
    iface->GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinPrototype), &prototype);
    VASScriptObject* object = prototype.GetObject();
    // The entry needs its own reference, because the local variant goes away on return.
    if (object)
        object->AddRef();
    VASScriptObject*& entry = m_interfaces->list[uint32_t(index)];
    VASScriptObject* old = entry;
    // The new object is referenced and stored before the old one is released, so storing the same
    // prototype again cannot free it.
    entry = object;
    if (old)
        old->ReleaseChecked();
}

bool VASProtoObject::CheckInterfaces(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    if (!m_interfaces)
        return false;
    // InstanceOf runs with interface checks on, so an interface that extends or implements the
    // wanted one matches too.
    for (VASScriptObject* iface : m_interfaces->list)
        if (iface && iface->InstanceOf(lookup, prototype, true))
            return true;
    return false;
}

bool VASProtoObject::MatchesPrototype(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    return this == prototype || CheckInterfaces(lookup, prototype);
}

void VASProtoObject::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASScriptObject::Traverse(collector, op);
    m_constructor.Traverse(collector, op);
    m_constructorInternal.Traverse(collector, op);
    if (m_interfaces)
        for (VASScriptObject* iface : m_interfaces->list)
            collector->Apply(iface, op);
}

// The interface pointers are dropped without a release, unlike in the destructor, which later
// frees the list itself.
void VASProtoObject::Finalize()
{
    VASScriptObject::Finalize();
    m_constructor.Forget();
    m_constructorInternal.Forget();
    if (m_interfaces)
        for (VASScriptObject*& iface : m_interfaces->list)
            iface = nullptr;
}

void VASProtoObject::LinkConstructor(const VASLookupContext& lookup, VASProtoObject* prototype,
                                     const VASClosureRef& constructor)
{
    const VASRuntime* runtime = lookup.runtime;
    prototype->m_constructor = constructor;
    VASVariant placeholder;
    // The unset slot makes a chain search stop at this prototype, where the closure answers.
    // Without it the search would pass on to the next prototype.
    placeholder.SetUnset();
    prototype->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinConstructor), placeholder,
                            kVASAttrDontEnum | kVASAttrDontDelete);
    // This closes a cycle: the prototype holds the constructor and the constructor's "prototype"
    // member holds the prototype. The cast relies on the closure's function being a script object.
    if (VASCollectable* function = constructor.GetFunction())
    {
        VASVariant value;
        value.SetObject(prototype);
        static_cast<VASScriptObject*>(function)->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinPrototype), value,
                                                              kVASAttrDontEnum | kVASAttrDontDelete);
    }
}
