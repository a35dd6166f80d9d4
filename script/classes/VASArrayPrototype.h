#pragma once

#include "script/classes/VASArrayInstance.h"

// Array.prototype: itself an (initially empty) array, with the prototype mix-in that
// answers "constructor" and "__constructor__"; linked to Object.prototype.
class VASArrayPrototype : public VASArrayObject<VASProtoObject>
{
public:
    VASArrayPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASArrayPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASArrayPrototype() override = default;
};

// The instance methods of Array.prototype other than sort and sortOn.
extern const VASMethodEntry kVASArrayPrototypeMethods[];

// A new array made through the current _global.Array with no arguments, with one
// reference; null when that member is not a constructor that yields an array.
VASArrayInstance* VAS_NewArrayThroughConstructor(VASRunContext& ctx);
