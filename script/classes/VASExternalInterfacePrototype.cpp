/*
 * Allocates the prototype object on the runtime's heap and hands it the runtime's collector and
 * the given parent.
 */
#include "script/classes/VASExternalInterfacePrototype.h"

#include "script/vm/VASRuntime.h"

VASExternalInterfacePrototype* VASExternalInterfacePrototype::Create(const VASLookupContext& lookup,
                                                                     VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASExternalInterfacePrototype(lookup.runtime->GetCollector(), parent);
}
