/*
 * Binds a Color to a character through a counted path reference instead of a pointer to the
 * character itself. SetTarget swaps the reference, GetTarget turns it back into a live character
 * for one call, and Finalize or the destructor gives it up.
 */
#include "script/classes/VASColorInstance.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASColorInstance::VASColorInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinColor))
{
}

VASColorInstance::~VASColorInstance()
{
    if (m_ref)
        m_ref->Release();
}

VASColorInstance* VASColorInstance::Create(VASRunContext& ctx, VASScriptTarget* target)
{
    VASColorInstance* color = new (ctx.GetRuntime()->GetHeap()) VASColorInstance(ctx);
    if (color)
        color->SetTarget(target);
    return color;
}

void VASColorInstance::SetTarget(VASScriptTarget* target)
{
    QvxCharacterPathRef* ref = target ? target->GetPathRef() : nullptr;
    // The new reference is taken before the old one is released: rebinding to the same target may
    // release the last other count on the very same path reference.
    if (ref)
        ref->AddRef();
    if (m_ref)
        m_ref->Release();
    m_ref = ref;
}

VASScriptTarget* VASColorInstance::GetTarget() const
{
    // The reference names the character only while it is on the display list.
    VASScriptTarget* target = m_ref ? m_ref->character : nullptr;
    if (!target || (target->GetCharacterFlags() & VASScriptTarget::kFlagUnloaded))
        return nullptr;
    target->AddRef();
    return target;
}

void VASColorInstance::Finalize()
{
    if (m_ref)
        m_ref->Release();
    // Cleared because the destructor releases m_ref too; a stale pointer would be released twice.
    m_ref = nullptr;
    VASScriptObject::Finalize();
}

VASScriptTarget* VAS_GetColorTarget(VASScriptable* object)
{
    // The prototype shares the object type but has no m_ref, so it must not reach the cast below.
    if (!object || object->GetObjectType() != kVASObjectColor || object->IsPrototypeObject())
        return nullptr;
    VASScriptObject* script = object->ToScriptObject();
    return script ? static_cast<VASColorInstance*>(script)->GetTarget() : nullptr;
}
