#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Selection.prototype: a plain prototype whose method names answer undefined (the
// methods are the class object's).
class VASSelectionPrototype : public VASProtoObject
{
public:
    VASSelectionPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASSelectionPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASSelectionPrototype() override = default;
};

// The nine names bound to the undefined native.
extern const VASMethodEntry kVASSelectionPrototypeMethods[];
