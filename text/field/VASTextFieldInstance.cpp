#include "text/field/VASTextFieldInstance.h"

#include <new>

#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/field/QvxTextFieldInstance.h"

VASTextFieldInstance* VASTextFieldInstance::Create(QvxTextFieldInstance* field, VASRuntime* runtime,
                                                   VASScriptObject* prototype)
{
    if (!runtime)
        return nullptr;
    VASTextFieldInstance* object =
        new (runtime->GetHeap()) VASTextFieldInstance(runtime->GetCollector(), prototype, field);
    if (!object || !field)
        return object;
    // The field broadcasts its events to a listener list of its own whose first listener is
    // the field, so handlers set on the field hear them. The list holds the field by its
    // path handle, which does not keep the field alive: no cycle runs through the field.
    VASRunContext* ctx = field->GetEnvironment();
    VASScriptObject* listeners = ctx ? VAS_NewArray(*ctx) : nullptr;
    if (listeners)
    {
        VASVariant self;
        self.SetCharacter(field);
        VAS_ArraySetElementGrow(listeners, 0, self);
        VASVariant value;
        value.SetObject(listeners);
        listeners->ReleaseChecked();
        object->SetMemberRaw(ctx->GetLookup(), runtime->GetBuiltin(kVASBuiltinListeners), value, kVASAttrDontEnum);
    }
    return object;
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

VASImeStyleHolder* VASImeStyleHolder::Of(VASScriptObject* object)
{
    if (!object || object->GetObjectType() != kVASObjectTextFieldClass)
        return nullptr;
    // The prototype is a prototype object of the same kind, made by the classes library.
    return dynamic_cast<VASImeStyleHolder*>(object);
}
