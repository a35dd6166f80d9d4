/*
 * Builds the prototype in the runtime's heap, giving its base the runtime's collector and the
 * parent.
 */
#include "script/classes/VASStagePrototype.h"

#include "script/vm/VASRuntime.h"

VASStagePrototype* VASStagePrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASStagePrototype(lookup.runtime->GetCollector(), parent);
}
