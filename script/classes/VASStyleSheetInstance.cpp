/*
 * Creates style sheet objects that own a style table and listen to their own broadcasts, and finds
 * the table behind a script object. The native methods and the load task reach the styles through
 * that lookup, so it decides which objects they accept. Finalizing empties the table before the
 * base class finalizes the object.
 */
#include "script/classes/VASStyleSheetInstance.h"

#include "script/classes/VASListenerList.h"
#include "script/classes/VASStyleSheetPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASStyleSheetInstance::VASStyleSheetInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinStyleSheet)),
      m_styles(ctx.GetRuntime()->GetHeap())
{
}

VASStyleSheetInstance* VASStyleSheetInstance::Create(VASRunContext& ctx)
{
    VASStyleSheetInstance* instance = new (ctx.GetRuntime()->GetHeap()) VASStyleSheetInstance(ctx);
    if (!instance)
        return nullptr;
    // The object must be a broadcaster before it can join its own listener list.
    VAS_InitBroadcaster(ctx.GetLookup(), instance);
    VAS_AddListener(ctx, instance, instance);
    return instance;
}

void VASStyleSheetInstance::Finalize()
{
    m_styles.ClearStyles();
    VASScriptObject::Finalize();
}

QvxStyleTable* VAS_GetStyleTable(VASScriptable* object)
{
    if (!object || object->GetObjectType() != kVASObjectStyleSheet || !object->ToScriptObject())
        return nullptr;
    // The prototype reports the same object type but is a different class, so the cast has to be
    // chosen here.
    if (object->IsPrototypeObject())
        return &static_cast<VASStyleSheetPrototype*>(object->ToScriptObject())->Styles();
    return &static_cast<VASStyleSheetInstance*>(object->ToScriptObject())->Styles();
}
