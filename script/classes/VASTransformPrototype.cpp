/*
 * Creates the Transform prototype and filters its writes through the same name check as the
 * instances.
 */
#include "script/classes/VASTransformPrototype.h"

#include "script/classes/VASTransformInstance.h"
#include "script/vm/VASRunContext.h"

VASTransformPrototype::VASTransformPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASTransformPrototype* VASTransformPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASTransformPrototype(lookup, parent);
}

bool VASTransformPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    // The null character makes a write to matrix, colorTransform or pixelBounds end here; other
    // names, the concatenated ones included, are assigned normally.
    if (VASTransformInstance::SetPlacementMember(ctx, nullptr, name, value))
        return true;
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}
