/*
 * Makes the prototype of the IME class and lists the method names it carries. Each name answers
 * undefined, because the working natives belong to the class object; a null name ends the table.
 */
#include "script/classes/VASIMEPrototype.h"

VASIMEPrototype::VASIMEPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASIMEPrototype* VASIMEPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASIMEPrototype(lookup, parent);
}

const VASMethodEntry kVASIMEPrototypeMethods[] = {
    {"doConversion", VAS_ReturnUndefined},
    {"getConversionMode", VAS_ReturnUndefined},
    {"getEnabled", VAS_ReturnUndefined},
    {"setCompositionString", VAS_ReturnUndefined},
    {"setConversionMode", VAS_ReturnUndefined},
    {"setEnabled", VAS_ReturnUndefined},
    {nullptr, nullptr},
};
