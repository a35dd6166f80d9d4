/*
 * Allocates Key's prototype on the runtime's heap, with its collector and given parent.
 */
#include "script/classes/VASKeyPrototype.h"

#include "script/vm/VASRuntime.h"

VASKeyPrototype* VASKeyPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASKeyPrototype(lookup.runtime->GetCollector(), parent);
}
