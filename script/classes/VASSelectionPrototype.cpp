/*
 * Makes the prototype object behind Selection in the runtime's heap and lists its nine method
 * names. Each name is bound to the same native, VAS_ReturnUndefined, so the table gives no name
 * any behaviour of its own. A null pair ends the table, which carries no count.
 */
#include "script/classes/VASSelectionPrototype.h"

VASSelectionPrototype::VASSelectionPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASSelectionPrototype* VASSelectionPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASSelectionPrototype(lookup, parent);
}

const VASMethodEntry kVASSelectionPrototypeMethods[] = {
    {"addListener", VAS_ReturnUndefined},
    {"broadcastMessage", VAS_ReturnUndefined},
    {"getBeginIndex", VAS_ReturnUndefined},
    {"getCaretIndex", VAS_ReturnUndefined},
    {"getEndIndex", VAS_ReturnUndefined},
    {"getFocus", VAS_ReturnUndefined},
    {"setFocus", VAS_ReturnUndefined},
    {"setSelection", VAS_ReturnUndefined},
    {"removeListener", VAS_ReturnUndefined},
    {nullptr, nullptr},
};
