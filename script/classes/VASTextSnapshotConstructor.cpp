#include "script/classes/VASTextSnapshotConstructor.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASTextSnapshotPrototype.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASNativeFunction::Create(lookup, VAS_ReturnUndefined);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return VASTextSnapshotPrototype::Create(lookup, parent);
}
}  // namespace

VASClosureRef VAS_TextSnapshotClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinTextSnapshot;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASTextSnapshotPrototypeMethods;
    desc.instanceAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    return VAS_BuildClass(runtime, nullptr, desc);
}
