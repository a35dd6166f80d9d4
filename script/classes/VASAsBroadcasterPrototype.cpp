/*
 * Allocates the AsBroadcaster prototype on the runtime's heap beneath the parent the caller gives.
 */
#include "script/classes/VASAsBroadcasterPrototype.h"

VASAsBroadcasterPrototype* VASAsBroadcasterPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASAsBroadcasterPrototype(lookup.runtime->GetCollector(), parent);
}
