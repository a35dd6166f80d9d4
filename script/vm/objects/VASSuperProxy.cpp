/*
 * Builds the object behind `super` and forwards its member operations to whatever m_prototype
 * currently points to, so the proxy's own member table plays no part in them. The constructor
 * fixes the real `this` and the closure, while RedirectPrototype and RestorePrototype swap the
 * target around a call. The prototype, the save, the closure and the script-object hold are tied
 * to the collector, but a character is held by a plain count until the destructor.
 */
#include "script/vm/objects/VASSuperProxy.h"

#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCycleCollector.h"

VASSuperProxy::VASSuperProxy(VASCycleCollector* collector, VASScriptObject* superPrototype, VASScriptable* realThis,
                             const VASClosureRef& constructor)
    : VASScriptObject(collector, superPrototype), m_realThis(realThis), m_constructor(constructor)
{
    if (!realThis)
        return;
    // m_realThis is an uncounted pointer; the reference taken here, in one of two holders, keeps
    // its target alive. The character test comes first, so a `this` that answers both is held as a
    // character.
    if (VASScriptTarget* character = realThis->ToCharacter())
    {
        character->AddRef();
        m_thisCharacter = character;
    }
    else if (VASScriptObject* object = realThis->ToScriptObject())
        m_thisHold.SetObject(object);
}

VASSuperProxy* VASSuperProxy::Create(const VASLookupContext& lookup, VASScriptObject* superPrototype,
                                     VASScriptable* realThis, const VASClosureRef& constructor)
{
    VASCycleCollector* collector =
        superPrototype ? superPrototype->GetCollector() : lookup.runtime->GetCollector();
    return new (lookup.runtime->GetHeap()) VASSuperProxy(collector, superPrototype, realThis, constructor);
}

VASSuperProxy::~VASSuperProxy()
{
    if (m_thisCharacter)
        m_thisCharacter->Release();
}

void VASSuperProxy::RedirectPrototype(VASScriptObject* object)
{
    // Redirecting to the current prototype changes neither link nor save.
    if (object == m_prototype)
        return;
    // Counted before the old save is released, since both may be the same object and that release
    // could drop its last reference.
    if (object)
        object->AddRef();
    if (m_saved)
        m_saved->ReleaseChecked();
    // The current prototype's reference moves to the save.
    m_saved = m_prototype;
    m_prototype = object;
}

void VASSuperProxy::RestorePrototype()
{
    if (!m_saved)
        return;
    // The saved reference moves back without a count change, and both fields are settled before
    // the release. With the save empty, a second restore does nothing.
    VASScriptObject* current = m_prototype;
    m_prototype = m_saved;
    m_saved = nullptr;
    if (current)
        current->ReleaseChecked();
}

bool VASSuperProxy::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    // Without a prototype the store fails with false and nothing is kept on the proxy.
    return m_prototype && m_prototype->SetMember(ctx, name, value, attributes);
}

bool VASSuperProxy::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    return m_prototype && m_prototype->GetMember(ctx, name, out);
}

bool VASSuperProxy::FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    return m_prototype && m_prototype->FindMember(lookup, name, out);
}

bool VASSuperProxy::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    return m_prototype && m_prototype->DeleteMember(lookup, name);
}

bool VASSuperProxy::SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes)
{
    return m_prototype && m_prototype->SetMemberFlags(lookup, name, attributes);
}

void VASSuperProxy::VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                                 VASScriptable* owner)
{
    if (m_prototype)
        m_prototype->VisitMembers(lookup, visitor, flags, owner);
}

bool VASSuperProxy::HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes)
{
    return m_prototype && m_prototype->HasMember(lookup, name, searchPrototypes);
}

bool VASSuperProxy::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                 uint8_t attributes)
{
    return m_prototype && m_prototype->SetMemberRaw(lookup, name, value, attributes);
}

bool VASSuperProxy::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    return m_prototype && m_prototype->GetMemberRaw(lookup, name, out);
}

void VASSuperProxy::GetConstructorMember(VASClosureRef* out, const VASLookupContext& lookup)
{
    (void)lookup;
    *out = m_constructor;
}

void VASSuperProxy::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASScriptObject::Traverse(collector, op);
    // m_realThis is not reported: it owns no count, and m_thisHold already stands for a script
    // object.
    collector->Apply(m_saved, op);
    m_constructor.Traverse(collector, op);
    m_thisHold.Traverse(collector, op);
}

void VASSuperProxy::Finalize()
{
    VASScriptObject::Finalize();
    // Dropped without a release, unlike in RestorePrototype. m_thisCharacter stays set so that the
    // destructor can still give its count back.
    m_saved = nullptr;
    m_constructor.Forget();
    m_thisHold.DropNonCollectable();
    m_realThis = nullptr;
}
