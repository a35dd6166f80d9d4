/*
 * Builds the prototype object that text fields inherit from and turns a call's `this` into the
 * native field. Create fills the object in a fixed sequence, and VAS_TextFieldThis is where a
 * native method tells a real field from other objects.
 */
#include "script/classes/VASTextFieldPrototype.h"

#include "player/QvxBuiltinMember.h"
#include "script/classes/VASListenerList.h"
#include "script/vm/VASRuntime.h"
#include "text/field/QvxTextFieldInstance.h"

VASTextFieldPrototype::VASTextFieldPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent), m_imeStyles(QvxImeStyleSet::Defaults())
{
}

VASTextFieldPrototype* VASTextFieldPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    VASTextFieldPrototype* prototype = new (lookup.runtime->GetHeap()) VASTextFieldPrototype(lookup, parent);
    // The heap's new can give null, so nothing may be installed before this test.
    if (!prototype)
        return nullptr;
    VAS_AddBroadcasterMethods(lookup, prototype);
    VASScriptObject::InstallMethods(prototype, lookup, kVASTextFieldPrototypeMethods, kVASAttrDontEnum);
    VASVariant unset;
    unset.SetUnset();
    VASVariant null;
    null.SetNull();
    for (QvxBuiltinMember member : kQvxTextFieldPrototypeMembers)
    {
        const VASAtom name = lookup.Intern(QvxBuiltinMemberName(member));
        prototype->SetMemberRaw(lookup, name, member == kQvxMemberRestrict ? null : unset, kVASAttrDontDelete);
    }
    VASScriptObject::InstallMethods(prototype, lookup, kVASTextFieldExtensionMethods, kVASAttrDontEnum);
    return prototype;
}

QvxTextFieldInstance* VAS_TextFieldThis(const VASCallInfo& info)
{
    // The type must be tested before the casts, since static_cast checks nothing at run time. The
    // prototype reports kVASObjectTextFieldClass, so a call on it gives null as well.
    if (!info.thisObject || info.thisObject->GetObjectType() != kVASObjectTextField)
        return nullptr;
    return static_cast<QvxTextFieldInstance*>(static_cast<VASScriptTarget*>(info.thisObject));
}
