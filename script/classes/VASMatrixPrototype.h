#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Matrix.prototype: a plain prototype answering the Matrix object type.
class VASMatrixPrototype : public VASProtoObject
{
public:
    VASMatrixPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASMatrixPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectMatrix; }

protected:
    ~VASMatrixPrototype() override = default;
};

// toString, valueOf, clone, concat, createBox, createGradientBox, deltaTransformPoint,
// identity, invert, rotate, scale, transformPoint, translate; each needs a Matrix as
// `this`. Too few arguments change nothing.
extern const VASMethodEntry kVASMatrixPrototypeMethods[];
