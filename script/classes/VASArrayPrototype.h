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

// The method shortcut of arrays: a call on an Array instance whose method is read plainly
// from its prototype and is a native function runs straight off the stack, the built-in
// push appending the arguments in place. Every other call answers false, untouched.
bool VAS_ArrayMethodShortcut(VASRunContext& ctx, VASCollectable* object, const VASAtom& name, uint32_t argCount,
                             uint32_t firstArg, VASVariant* result);
