/*
 * Wraps a text field as a script object: Create allocates the wrapper in the runtime's heap,
 * GetOwnerCharacter leads from it back to the field, and Of finds the IME style holder behind a
 * script object.
 */
#include "text/VASTextFieldInstance.h"

#include <new>

#include "script/vm/VASRuntime.h"
#include "text/QvxTextFieldInstance.h"

VASTextFieldInstance* VASTextFieldInstance::Create(QvxTextFieldInstance* field, VASRuntime* runtime,
                                                   VASScriptObject* prototype)
{
    if (!runtime)
        return nullptr;
    return new (runtime->GetHeap()) VASTextFieldInstance(runtime->GetCollector(), prototype, field);
}

VASTextFieldInstance::VASTextFieldInstance(VASCycleCollector* collector, VASScriptObject* prototype,
                                           QvxTextFieldInstance* field)
    : VASScriptObject(collector, prototype), m_field(field)
{
}

VASScriptTarget* VASTextFieldInstance::GetOwnerCharacter()
{
    return m_field;
}

// Null for a null object, for another object type, and for an object of this type that is no style
// holder.
VASImeStyleHolder* VASImeStyleHolder::Of(VASScriptObject* object)
{
    if (!object || object->GetObjectType() != kVASObjectTextFieldClass)
        return nullptr;
    // The prototype is a prototype object of the same kind, made by the classes library.
    return dynamic_cast<VASImeStyleHolder*>(object);
}
