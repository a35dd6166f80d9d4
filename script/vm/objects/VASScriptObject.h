#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/objects/VASCollectable.h"
#include "script/vm/objects/VASObjectMembers.h"

class VASRunContext;
class VASScriptTarget;

// A plain script object: a collectable with a member table, a prototype, a resolve
// handler and watchpoints. Created in the runtime's heap with one reference; members
// hold counted references, and cycles among objects are left to the collector.
//
// An object is kept small, since scripts make many and the collector walks them all:
// the first members live inside it, and the rarely used resolve handler and watchpoints
// sit in a block of their own made when first needed.
class VASScriptObject : public VASCollectable, public VASScriptable
{
public:
    // A plain object of the run context's runtime whose prototype is Object.prototype.
    explicit VASScriptObject(VASRunContext& ctx);
    // A plain object of the lookup context's runtime without prototype link.
    explicit VASScriptObject(const VASLookupContext& lookup);
    // With an explicit collector and prototype (null for none).
    VASScriptObject(VASCycleCollector* collector, VASScriptObject* prototype);
    // In the runtime's heap; null when memory runs out.
    static VASScriptObject* Create(VASRunContext& ctx);
    static VASScriptObject* Create(const VASLookupContext& lookup, VASScriptObject* prototype);
    static VASScriptObject* InstallMethods(VASScriptObject* object, const VASLookupContext& lookup, const VASMethodEntry* table,
                               uint8_t attributes);

    // Collector operations.
    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;
    virtual void SetPrimitiveValue(VASRunContext& ctx, const VASVariant& value) { (void)ctx, (void)value; }
    virtual void GetPrimitiveValue(VASVariant* out) { out->SetUndefined(); }
    virtual bool MatchesPrototype(const VASLookupContext& lookup, VASScriptObject* prototype);
    // The character this object stands for; it is `this` of getters, setters and watch
    // callbacks then.
    virtual VASScriptTarget* GetOwnerCharacter() { return nullptr; }

    // The scriptable interface.
    int GetObjectType() const override { return kVASObjectPlain; }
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
    bool Watch(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& callback,
               const VASVariant& userData) override;
    bool Unwatch(const VASLookupContext& lookup, const VASAtom& name) override;
    VASScriptObject* ToScriptObject() override { return this; }

    // Calls the watchpoint of the name, if any: out receives the callback's result.
    bool CallWatchpoint(VASRunContext& ctx, const VASAtom& name, const VASVariant& newValue, VASVariant* out);

    const VASClosureRef& GetResolveHandler() const;
    bool HasProperties() const { return m_members.GetOwnerBit(kHasProperties); }
    bool HasListeners() const { return m_members.GetOwnerBit(kHasListeners); }
    bool HasWatchpoints() const { return m_extras && m_extras->watchpoints; }
    uint32_t GetMemberCount() const { return m_members.Size(); }
    // The own member slot of a name, or null.
    VASVariant* FindOwnSlot(const VASLookupContext& lookup, const VASAtom& name)
    {
        return m_members.Find(VASNameKey{name.GetNode(), lookup.IsCaseSensitive()});
    }
    VASVariant* FindOwnSlot(const VASNameKey& key) { return m_members.Find(key); }
    // Marks the member table as one whose slots a call site remembers (see
    // VAS_RememberedSlotsEpoch).
    void MarkSlotsRemembered() { m_members.MarkSlotsRemembered(); }

protected:
    ~VASScriptObject() override;

    struct Watchpoint
    {
        VASClosureRef callback;
        VASVariant userData;
        // Set while the callback runs: a callback that assigns its own member stores
        // that value directly instead of calling itself again until the nesting limit.
        bool running = false;
    };
    using WatchTable = VHashSet<VASAtom, Watchpoint, VASAtomHashTraits, VRelocateByCopyTraits<Watchpoint>, VOwnerStorage<>>;
    struct WatchHolder : VHeapObject
    {
        WatchTable table;
    };
    // What few objects have; made on first use and kept until the object dies.
    struct Extras : VHeapObject
    {
        ~Extras() override { delete watchpoints; }
        VASClosureRef resolveHandler;
        WatchHolder* watchpoints = nullptr;  // made on the first watch
    };
    enum : uint32_t
    {
        kHasProperties = 0,  // a Property value was stored: setters are searched here
        kHasListeners = 1,   // "_listeners" was given an Array
    };
    Extras* GetExtras();
    void SetResolveHandler(const VASClosureRef& handler);

    VASObjectMembers m_members;
    Extras* m_extras = nullptr;
};

// The `this` of getters, setters and watch callbacks of an object.
VASScriptable* VAS_CallbackThis(VASScriptObject* object);
