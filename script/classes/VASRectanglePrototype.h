#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Rectangle.prototype: answers the Rectangle object type and shares the instance's
// computed writes (on its own x, y, width and height), but reads plainly: the seven
// computed names are its own integer members, so that they are known names of the class.
class VASRectanglePrototype : public VASProtoObject
{
public:
    VASRectanglePrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASRectanglePrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectRectangle; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

protected:
    ~VASRectanglePrototype() override = default;
};

// clone, contains, containsPoint, containsRectangle, equals, inflate, inflatePoint,
// intersection, intersects, isEmpty, offset, offsetPoint, setEmpty, toString, union.
extern const VASMethodEntry kVASRectanglePrototypeMethods[];
