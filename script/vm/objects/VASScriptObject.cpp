/*
 * Implements member storage, prototype lookup, watchpoints and collector support for script
 * objects, plus the parts shared with characters. Reads try the object's own table and then follow
 * m_prototype; a placeholder found on the way is computed by the prototype that holds it.
 * SetMember is the write with script semantics, running setters and watch callbacks, and ends in
 * SetMemberRaw when a member has to be added. "__proto__" and "__resolve" live in fields, not in
 * their slots, so both write paths treat them apart. Chain walks are bounded by
 * kMaxPrototypeChain, and passing it reports the loop and aborts scripts.
 */
#include "script/vm/objects/VASScriptObject.h"

#include <cstring>

#include "script/vm/VASProfilingSink.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/VASValueStack.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
bool IsName(const VASLookupContext& lookup, const VASAtom& name, VASBuiltin builtin)
{
    return name.EqualsVersioned(lookup.runtime->GetBuiltin(builtin), lookup.IsCaseSensitive());
}

// Whether a member of this name may answer a lookup of "onEnterFrame", whatever the
// case rule of the lookup: a movie that ignores case finds a member another movie of the
// same runtime wrote in other case.
bool IsEnterFrameName(const VASLookupContext& lookup, const VASAtom& name)
{
    // A shared node settles the usual case at once. Otherwise the lengths are compared first,
    // which spares most names the comparison without case.
    const VASAtom& handler = lookup.runtime->GetBuiltin(kVASBuiltinOnEnterFrame);
    if (name.GetNode() == handler.GetNode())
        return true;
    const VASAtomNode* node = name.GetNode();
    return node && handler.GetNode() && node->length == handler.GetNode()->length &&
           VASAtom::EqualsIgnoreCase(name, handler);
}

// The case rule travels in the key, so one table can serve lookups that respect case and lookups
// that ignore it.
VASNameKey KeyOf(const VASLookupContext& lookup, const VASAtom& name)
{
    return {name.GetNode(), lookup.IsCaseSensitive()};
}

// The object a value names as a prototype (objects and functions), else null.
VASScriptObject* PrototypeOf(const VASVariant& value)
{
    return value.GetObject();
}
}

// ---------------------------------------------------------------------------------------
// The scriptable interface's shared parts

VASScriptable::~VASScriptable()
{
    ReleaseHostBinding();
    if (m_prototype)
        m_prototype->ReleaseChecked();
}

bool VASScriptable::SetHostBinding(void* key, QvxValue::Binding* binding)
{
    // The old binding goes first in all cases. A null binding therefore just clears, and a failed
    // allocation leaves the object with no binding.
    ReleaseHostBinding();
    if (!binding)
        return true;
    void* place = VMemory::GlobalHeap->Alloc(sizeof(QvxValue::BindingSlot), &VAllocInfo::ActionScript);
    if (!place)
        return false;
    // Built in place on global heap memory, which is why ReleaseHostBinding returns it with Free
    // and not with delete.
    m_hostBinding = new (place) QvxValue::BindingSlot{key, binding};
    return true;
}

void VASScriptable::ReleaseHostBinding()
{
    if (!m_hostBinding)
        return;
    QvxValue::BindingSlot* slot = m_hostBinding;
    // The field is cleared before ClearBinding runs, so a nested call finds nothing left to
    // release.
    m_hostBinding = nullptr;
    QvxValue::ClearBinding(slot, this);
    VMemory::GlobalHeap->Free(slot);
}

void VASMemberFlagsVisitor::Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    (void)value;
    // Bits are cleared before others are set, so a bit in both masks ends up set. With attributes
    // 3, m_clear 1 and m_set 4, the member gets 2 and then 6.
    m_object->SetMemberFlags(m_lookup, name, uint8_t((attributes & ~m_clear) | m_set));
}

// Counts nested lookups for the whole runtime while the guard lives. A caller must test the guard
// and give up when it is false.
VASScriptable::LookupNesting::LookupNesting(const VASLookupContext& lookup) : m_runtime(lookup.runtime), m_ok(true)
{
    if (!m_runtime)
        return;
    if (++m_runtime->LookupDepth() > uint32_t(kMaxPrototypeChain))
    {
        m_ok = false;
        ReportPrototypeLoop(lookup);
    }
}

VASScriptable::LookupNesting::~LookupNesting()
{
    // The count went up even when the limit was passed, so it goes down here in that case too.
    if (m_runtime)
        --m_runtime->LookupDepth();
}

void VASScriptable::ReportPrototypeLoop(const VASLookupContext& lookup)
{
    VASRuntime* runtime = lookup.runtime;
    if (!runtime)
        return;
    QvxLogState::LogScriptError(runtime->GetLog(), "Error: Prototype chain longer than 256 objects; scripts stopped.\n");
    // A walk that hits the limit most likely runs in a circle, so scripts are stopped rather than
    // left to repeat it.
    runtime->AbortScripts();
}

void VASScriptable::SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    // The first link also puts an unset "__proto__" in the table, so that the name is found as an
    // own member. Because its type is unset, SetMemberRaw does not take it for a new link and does
    // not call back here.
    if (!m_prototype)
    {
        VASVariant placeholder;
        placeholder.SetUnset();
        SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinProto), placeholder,
                     kVASAttrDontEnum | kVASAttrDontDelete);
    }
    // The new prototype is referenced before the old one is released, so setting the same one
    // again cannot free it. A null prototype removes the link.
    if (prototype)
        prototype->AddRef();
    VASScriptObject* old = m_prototype;
    m_prototype = prototype;
    if (old)
        old->ReleaseChecked();
}

void VASScriptable::GetConstructorMember(VASClosureRef* out, const VASLookupContext& lookup)
{
    VASVariant value;
    // The search follows the prototype chain, so an instance finds the closure its class prototype
    // holds. A miss clears out, leaving no stale closure with the caller.
    if (GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinConstructorInternal), &value))
        *out = value.GetClosure();
    else
        out->Clear();
}

// Walks the chain and starts with the object itself, not with its prototype. With checkInterfaces
// the virtual MatchesPrototype decides at each link, so prototype objects can also match through
// their interfaces; without it, identity alone counts.
bool VASScriptable::InstanceOf(const VASLookupContext& lookup, VASScriptObject* prototype, bool checkInterfaces)
{
    VASScriptObject* p = ToScriptObject();
    if (!p)
    {
        // A character: its own link starts the walk.
        p = m_prototype;
    }
    for (int links = 0; p; ++links)
    {
        // The object and up to kMaxPrototypeChain prototypes are tested; one link more counts as a
        // loop and gives false.
        if (links > kMaxPrototypeChain)
        {
            ReportPrototypeLoop(lookup);
            return false;
        }
        if (checkInterfaces ? p->MatchesPrototype(lookup, prototype) : p == prototype)
            return true;
        p = p->GetPrototype();
    }
    return false;
}

bool VASScriptable::SetMemberCStr(const VASLookupContext& lookup, const char* name, const VASVariant& value,
                                  uint8_t attributes)
{
    VASAtom atom(lookup.runtime->GetAtomTable()->InternStatic(name, std::strlen(name), 0));
    return SetMemberRaw(lookup, atom, value, attributes);
}

bool VASScriptable::GetMemberCStr(const VASLookupContext& lookup, const char* name, VASVariant* out)
{
    VASAtom atom(lookup.runtime->GetAtomTable()->InternStatic(name, std::strlen(name), 0));
    return GetMemberRaw(lookup, atom, out);
}

bool VASScriptable::SetMemberRawCStr(const VASLookupContext& lookup, const char* name, const VASVariant& value)
{
    return SetMemberCStr(lookup, name, value, 0);
}

void VASScriptable::SetConstructorMember(const VASLookupContext& lookup, const VASClosureRef& closure)
{
    VASVariant value;
    value.SetClosure(closure);
    // Stored as a real member. On a prototype object such an own value is answered before the
    // closure held in its field.
    SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinConstructorInternal), value,
                 kVASAttrDontEnum | kVASAttrDontDelete);
}

// ---------------------------------------------------------------------------------------
// Plain objects

VASScriptObject::VASScriptObject(VASCycleCollector* collector, VASScriptObject* prototype) : VASCollectable(collector)
{
    // The link is set directly and no "__proto__" slot is written, so the member table starts
    // empty. GetMemberRaw answers that name from the field anyway.
    if (prototype)
    {
        prototype->AddRef();
        m_prototype = prototype;
    }
}

VASScriptObject::VASScriptObject(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinObject))
{
}

// Makes an object without a prototype, unlike the constructor above, which links to
// Object.prototype.
VASScriptObject::VASScriptObject(const VASLookupContext& lookup)
    : VASScriptObject(lookup.runtime->GetCollector(), nullptr)
{
}

VASScriptObject* VASScriptObject::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASScriptObject(ctx);
}

VASScriptObject* VASScriptObject::Create(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    return new (lookup.runtime->GetHeap()) VASScriptObject(lookup.runtime->GetCollector(), prototype);
}

VASScriptObject::~VASScriptObject()
{
    delete m_extras;
}

VASScriptObject::Extras* VASScriptObject::GetExtras()
{
    // The side block for the resolve handler and watchpoints is made on first need, so plain
    // objects do not pay for it. Callers check for null, as the allocation may fail.
    if (!m_extras)
        m_extras = new (VInOwnerHeap{this}) Extras();
    return m_extras;
}

const VASClosureRef& VASScriptObject::GetResolveHandler() const
{
    // A shared empty closure allows a reference to be returned when there is no side block.
    static const VASClosureRef none;
    return m_extras ? m_extras->resolveHandler : none;
}

void VASScriptObject::SetResolveHandler(const VASClosureRef& handler)
{
    // Clearing a handler never set needs no side block.
    if (!m_extras && handler.IsEmpty())
        return;
    if (Extras* extras = GetExtras())
        extras->resolveHandler = handler;
}

// Picks the "this" for setters and watch callbacks: the character that owns the object if there is
// one, else the object itself.
VASScriptable* VAS_CallbackThis(VASScriptObject* object)
{
    if (VASScriptTarget* owner = object->GetOwnerCharacter())
        return owner;
    return object;
}

void VASScriptObject::Traverse(VASCycleCollector* collector, CollectOp op)
{
    if (op == kCollectMark)
    {
        // Every collection marks each object it lists: object values, most members
        // that hold references, go to the collector's mark in line.
        m_members.ForEach([collector](const VASAtom&, VASVariant& value) {
            // The order of the type constants matters: values up to kVASTypeString are skipped as
            // holding nothing to mark. A new type with references must come after it.
            if (value.GetType() == kVASTypeObject)
                collector->Mark(value.GetCollectable());
            else if (value.GetType() > kVASTypeString)
                value.Traverse(collector, kCollectMark);
        });
    }
    else
    {
        m_members.ForEach([&](const VASAtom&, VASVariant& value) { value.Traverse(collector, op); });
    }
    if (m_extras)
    {
        m_extras->resolveHandler.Traverse(collector, op);
        // Watch callbacks and their user data are references held by this object, so the collector
        // has to be shown them like members.
        if (WatchHolder* watchpoints = m_extras->watchpoints)
        {
            for (auto it = watchpoints->table.Begin(); !it.IsEnd(); it.Advance())
            {
                it.GetValue().callback.Traverse(collector, op);
                it.GetValue().userData.Traverse(collector, op);
            }
        }
    }
    if (op == kCollectMark)
        collector->Mark(m_prototype);
    else
        collector->Apply(m_prototype, op);
}

// Takes the object apart for the collector: references to other collectable objects are forgotten
// rather than released, as those may be going away in the same pass.
void VASScriptObject::Finalize()
{
    m_members.ClearForCollector();
    if (Extras* extras = m_extras)
    {
        if (WatchHolder* watchpoints = extras->watchpoints)
        {
            for (auto it = watchpoints->table.Begin(); !it.IsEnd(); it.Advance())
            {
                it.GetValue().callback.Forget();
                it.GetValue().userData.DropNonCollectable();
            }
        }
        extras->resolveHandler.Forget();
        // Detached before the delete, so the destructor finds null and does not free the block
        // again.
        m_extras = nullptr;
        delete extras;
    }
    ReleaseHostBinding();
    ForgetPrototype();
}

// A plain object stands for itself alone; VASProtoObject adds its interfaces.
bool VASScriptObject::MatchesPrototype(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    (void)lookup;
    return this == prototype;
}

// Gives the stored value without running getters. The return value tells whether the name was
// found, and on a miss out may still carry a resolve handler for the caller to use.
bool VASScriptObject::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    // Only a prototype that computes a placeholder makes this lookup call another, so the
    // nesting is counted around that call alone; a lookup that starts at the limit fails
    // as the nested one would.
    if (lookup.runtime->LookupDepth() >= uint32_t(kMaxPrototypeChain))
    {
        LookupNesting nesting(lookup);  // reports the loop
        return false;
    }
    const bool caseSensitive = lookup.IsCaseSensitive();
    // The link and the resolve handler are this object's own, whatever its chain holds.
    // Only a built-in name can be "__proto__" or "__resolve".
    if (VASAtomNode::MayBeBuiltin(name.GetNode(), caseSensitive))
    {
        // Answered with true even without a prototype, as undefined, so the search never climbs to
        // a prototype's own link.
        if (IsName(lookup, name, kVASBuiltinProto))
        {
            if (m_prototype)
                out->SetObject(m_prototype);
            else
                out->SetUndefined();
            return true;
        }
        if (IsName(lookup, name, kVASBuiltinResolve))
        {
            if (!GetResolveHandler().IsEmpty())
                out->SetClosure(GetResolveHandler());
            else
                out->SetUndefined();
            return true;
        }
    }
    const VASNameKey key{name.GetNode(), caseSensitive};
    // An own member is answered as it is, a placeholder too.
    if (VASVariant* slot = m_members.Find(key))
    {
        *out = *slot;
        return true;
    }
    // The handler nearest to this object wins, and the object's own comes first. It is put in out
    // while the search goes on; a member found further up overwrites it.
    bool haveResolver = false;
    VASScriptObject* s = this;
    for (int links = 0;;)
    {
        if (!haveResolver && s->m_extras && !s->m_extras->resolveHandler.IsEmpty())
        {
            out->SetResolveHandler(s->m_extras->resolveHandler);
            haveResolver = true;
        }
        s = s->m_prototype;
        if (!s)
            return false;
        if (++links > kMaxPrototypeChain)
        {
            ReportPrototypeLoop(lookup);
            return false;
        }
        if (VASVariant* slot = s->m_members.Find(key))
        {
            if (slot->GetType() != kVASTypeUnset)
            {
                *out = *slot;
                return true;
            }
            // A placeholder on a prototype: the prototype computes it.
            LookupNesting nesting(lookup);
            // The guard covers the nested call, which may itself climb and meet another
            // placeholder.
            if (!nesting)
                return false;
            // The call is virtual and made on the prototype that owns the slot. For "constructor"
            // on a prototype object this yields the closure stored by LinkConstructor.
            return s->GetMemberRaw(lookup, name, out);
        }
    }
}

bool VASScriptObject::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    return GetMemberRaw(ctx.GetLookup(), name, out);
}

bool VASScriptObject::FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    VASVariant* slot = FindOwnSlot(lookup, name);
    if (!slot)
        return false;
    *out = *slot;
    // Assigning a variant does not copy its attributes, so they are set separately.
    out->SetAttributes(slot->GetAttributes());
    return true;
}

// Order decides the outcome here: an own property's setter, the read-only test, an inherited
// setter, the watch callback and then the store. A setter that takes the value ends the write, so
// no watchpoint runs for it.
bool VASScriptObject::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    if (VASVariant* slot = FindOwnSlot(lookup, name))
    {
        if (slot->GetType() == kVASTypeProperty)
        {
            VASVariant property(*slot);  // the setter may change the table
            property.CallSetter(ctx, VAS_CallbackThis(this), value);
            return true;
        }
        if (slot->GetAttributes() & kVASAttrReadOnly)
            return false;
    }
    else
    {
        VASScriptObject* p = m_prototype;
        for (int links = 0; p; ++links, p = p->m_prototype)
        {
            if (links > kMaxPrototypeChain)
            {
                // No setter found: the member is stored as on any object.
                ReportPrototypeLoop(lookup);
                break;
            }
            // The flag spares a table search in prototypes that never stored a property. Code that
            // stores one must therefore set kHasProperties, as both write paths do, or its setter
            // would be missed here.
            if (!p->HasProperties())
                continue;
            VASVariant* inherited = p->FindOwnSlot(lookup, name);
            if (!inherited)
                continue;
            // Of the prototypes searched, the first that has the name decides. A property there
            // runs its setter for this object; a plain member ends the walk and the value is
            // stored on this object.
            if (inherited->GetType() == kVASTypeProperty)
            {
                VASVariant property(*inherited);
                property.CallSetter(ctx, VAS_CallbackThis(this), value);
                return true;
            }
            break;
        }
    }

    VASVariant stored = value;
    if (HasWatchpoints())
    {
        // A callback that ran replaces the value to store with its result. If none ran, the value
        // is stored as given.
        VASVariant result;
        if (CallWatchpoint(ctx, name, value, &result))
            stored = result;
    }
    // Looked up again, since the callback may have added, removed or moved members.
    VASVariant* slot = FindOwnSlot(lookup, name);
    // A new member takes the attributes passed in. An existing one keeps its own, and the argument
    // is not used.
    if (!slot)
        return SetMemberRaw(lookup, name, stored, attributes);
    if (stored.GetType() == kVASTypeProperty)
        m_members.SetOwnerBit(kHasProperties);
    VASRuntime* runtime = lookup.runtime;
    // The slot keeps its placeholder and the link itself changes. A value that is no object
    // removes the link, and an unset value changes nothing.
    if (IsName(lookup, name, kVASBuiltinProto))
    {
        if (stored.GetType() != kVASTypeUnset)
        {
            SetProtoLink(lookup, PrototypeOf(stored));
            // Another prototype may bring or take away an inherited "onEnterFrame", so the change
            // is flagged as for a direct write.
            runtime->MarkEnterFrameHandlersChanged();
        }
        return true;
    }
    if (IsName(lookup, name, kVASBuiltinResolve))
    {
        SetResolveHandler(stored.GetClosure());
        return true;
    }
    if (IsEnterFrameName(lookup, name))
        runtime->MarkEnterFrameHandlersChanged();
    *slot = stored;
    return true;
}

// Writes without setters, watchpoints or the read-only test, which suits setup code and the last
// step of SetMember. Special names are sorted out first; the slot is then filled or added.
bool VASScriptObject::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                   uint8_t attributes)
{
    VASRuntime* runtime = lookup.runtime;
    VASVariant stored = value;
    if (IsName(lookup, name, kVASBuiltinListeners))
    {
        // The flag is raised when an array is stored under this name. Storing something else does
        // not take it back here.
        VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        if (object && object->GetObjectType() == kVASObjectArray)
            m_members.SetOwnerBit(kHasListeners);
    }
    if (IsName(lookup, name, kVASBuiltinProto) && value.GetType() != kVASTypeUnset)
    {
        // On a first link this calls SetMemberRaw again with an unset value, which adds the slot.
        // The write below then finds that slot and leaves its DontEnum and DontDelete in place.
        SetProtoLink(lookup, PrototypeOf(value));
        runtime->MarkEnterFrameHandlersChanged();
        stored.SetUnset();
        // The link's placeholder is never listed by for..in, however it was first
        // written (an object literal's "__proto__" pair comes through here with 0).
        attributes |= kVASAttrDontEnum;
    }
    else if (IsName(lookup, name, kVASBuiltinResolve))
    {
        SetResolveHandler(value.GetClosure());
        // The handler is kept in the side block, and the slot holds a mere placeholder that
        // GetMemberRaw never reaches for this name.
        stored.SetUnset();
    }
    else if (IsEnterFrameName(lookup, name))
    {
        runtime->MarkEnterFrameHandlersChanged();
    }
    if (stored.GetType() == kVASTypeProperty)
        m_members.SetOwnerBit(kHasProperties);
    if (stored.GetType() == kVASTypeFunction && runtime->GetRoot())
    {
        // Bytecode functions are registered with the root under the name they are stored as. Other
        // callables are left out, and without a root the step is skipped.
        VASCallable* callable = static_cast<VASCallable*>(stored.GetObject());
        if (callable && callable->IsBytecode())
            VAS_RegisterScriptFunction(runtime->GetRoot(), static_cast<VASBytecodeFunction*>(callable), name);
    }
    // Overwriting leaves the attributes alone: a member hidden from for..in stays hidden even if 0
    // is passed.
    if (VASVariant* slot = FindOwnSlot(lookup, name))
    {
        *slot = stored;
        return true;
    }
    // Copies take no attributes: the new slot gets them itself.
    VASVariant* slot = m_members.FindOrAdd(name);
    if (!slot)
        return false;
    *slot = stored;
    slot->SetAttributes(attributes);
    return true;
}

bool VASScriptObject::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    VASVariant* slot = FindOwnSlot(lookup, name);
    // A missing member and one marked DontDelete both give false and leave the table as it was.
    if (!slot || (slot->GetAttributes() & kVASAttrDontDelete))
        return false;
    if (IsEnterFrameName(lookup, name))
        lookup.runtime->MarkEnterFrameHandlersChanged();
    return m_members.Remove(KeyOf(lookup, name));
}

bool VASScriptObject::SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes)
{
    VASVariant* slot = FindOwnSlot(lookup, name);
    if (!slot)
        return false;
    slot->SetAttributes(attributes);
    return true;
}

// Shows the visitor the members of this object and, with kVASVisitPrototypes, of its chain. Names
// are not compared between links, so one present on both an object and its prototype is visited
// twice.
void VASScriptObject::VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                                   VASScriptable* owner)
{
    if (!owner)
        owner = this;
    // A copy of one member, with the attributes held apart because copying a variant does not
    // carry them.
    struct Visit
    {
        VASAtom name;
        VASVariant value;
        uint8_t attributes;
    };
    VASScriptObject* s = this;
    for (int links = 0; s; ++links)
    {
        if (links > kMaxPrototypeChain)
        {
            ReportPrototypeLoop(lookup);
            return;
        }
        // Copied first: a visitor may change the table it is shown.
        VArray<Visit, VRelocateByCopyTraits<Visit>> visits;
        bool full = false;
        s->m_members.ForEach([&](const VASAtom& name, VASVariant& value) {
            uint8_t attributes = value.GetAttributes();
            if (full || ((attributes & kVASAttrDontEnum) && !(flags & kVASVisitDontEnum)))
                return;
            Visit* visit = visits.PushBackDefault();
            if (!visit)
            {
                // When memory runs out, the rest of this object's members are left out; those
                // already copied are still visited.
                full = true;
                return;
            }
            visit->name = name;
            visit->value = value;
            visit->attributes = attributes;
        });
        for (Visit& visit : visits)
        {
            if (visit.value.GetType() == kVASTypeUnset)
            {
                VASVariant computed;
                // A placeholder is computed by the owner, where the enumeration began, and not by
                // the prototype that holds it. With kVASVisitNoPlaceholders the visitor gets a
                // default value instead.
                if (!(flags & kVASVisitNoPlaceholders))
                    owner->GetMemberRaw(lookup, visit.name, &computed);
                visitor.Visit(visit.name, computed, visit.attributes);
            }
            else
            {
                visitor.Visit(visit.name, visit.value, visit.attributes);
            }
        }
        if (!(flags & kVASVisitPrototypes))
            return;
        s = s->m_prototype;
    }
}

bool VASScriptObject::HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes)
{
    VASScriptObject* s = this;
    for (int links = 0; s; ++links)
    {
        if (links > kMaxPrototypeChain)
        {
            ReportPrototypeLoop(lookup);
            return false;
        }
        // Presence of the slot is enough, so a placeholder counts as a member.
        if (s->FindOwnSlot(lookup, name))
            return true;
        if (!searchPrototypes)
            return false;
        s = s->m_prototype;
    }
    return false;
}

bool VASScriptObject::Watch(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& callback,
                            const VASVariant& userData)
{
    Extras* extras = GetExtras();
    if (!extras)
        return false;
    if (!extras->watchpoints)
    {
        extras->watchpoints = new (VInOwnerHeap{this}) WatchHolder();
        if (!extras->watchpoints)
            return false;
    }
    // An entry found under the current case rule is reused, so watching a name again replaces its
    // callback and data. Its running flag is left alone, so a callback that watches its own name
    // again still cannot be re-entered.
    Watchpoint* entry = extras->watchpoints->table.Find(KeyOf(lookup, name));
    if (!entry)
        entry = extras->watchpoints->table.FindOrAdd(name);
    if (!entry)
        return false;
    entry->callback = callback;
    entry->userData = userData;
    return true;
}

bool VASScriptObject::Unwatch(const VASLookupContext& lookup, const VASAtom& name)
{
    if (!HasWatchpoints() || !m_extras->watchpoints->table.Remove(KeyOf(lookup, name)))
        return false;
    // The holder goes with its last watchpoint. The side block stays, as it may still hold a
    // resolve handler.
    if (m_extras->watchpoints->table.IsEmpty())
    {
        delete m_extras->watchpoints;
        m_extras->watchpoints = nullptr;
    }
    return true;
}

// Returns true when a watchpoint took part, and then SetMember stores what is in out. False means
// the name is not watched or its callback is already running.
bool VASScriptObject::CallWatchpoint(VASRunContext& ctx, const VASAtom& name, const VASVariant& newValue,
                                     VASVariant* out)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    VASVariant oldValue;
    // The old value comes from the normal lookup, so before the first write to this object it may
    // be an inherited one.
    GetMember(ctx, name, &oldValue);
    if (!HasWatchpoints())
        return false;
    Watchpoint* entry = m_extras->watchpoints->table.Find(KeyOf(lookup, name));
    if (!entry || entry->running)
        return false;
    // While the flag is set, a write to the same name from inside the callback is stored without
    // calling it again; otherwise such a callback would recurse without end.
    entry->running = true;
    // Copies: the callback may unwatch or watch again.
    VASClosureRef callback = entry->callback;
    VASVariant userData = entry->userData;
    VASValueStack& stack = ctx.GetStack();
    VASVariant nameValue(name);
    // The name goes last and lies on top, above the old value, the new value and the user data.
    // Successful pushes are counted: if 3 of 4 succeed, the callback is skipped and exactly 3 are
    // popped, which keeps the stack balanced.
    uint32_t pushed = 0;
    pushed += stack.Push(userData);
    pushed += stack.Push(newValue);
    pushed += stack.Push(oldValue);
    pushed += stack.Push(nameValue);
    VASVariant result;
    if (pushed == 4)
        VAS_InvokeClosure(ctx, callback, VAS_CallbackThis(this), 4, &result);
    stack.Pop(pushed);
    // The table may have been rebuilt, emptied or freed by the callback.
    if (HasWatchpoints())
        if (Watchpoint* after = m_extras->watchpoints->table.Find(KeyOf(lookup, name)))
            after->running = false;
    *out = result;
    return true;
}
