#pragma once

#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASProtoObject.h"

class VASRuntime;

// Button.prototype: a plain object linked to Object.prototype and to the Button
// constructor. It carries "useHandCursor" (true, not enumerated) and five enumerable
// members that only mark names as present: "blendMode", "enabled", "scale9Grid",
// "tabIndex" and "trackAsMenu" (unset: a button answers them from its own properties). Every button takes the current Button
// prototype when it is made; a button's own script object is a plain object with it.
class VASButtonPrototype : public VASProtoObject
{
public:
    // Installs the six members; null without memory.
    static VASButtonPrototype* Create(const VASLookupContext& lookup, VASScriptObject* objectPrototype);

protected:
    VASButtonPrototype(const VASLookupContext& lookup, VASScriptObject* objectPrototype);
    ~VASButtonPrototype() override = default;
};

// The factory of the Button class (built-in class 9), run the first time a script or a
// button needs it: a constructor that does nothing, with the prototype above filed as
// the runtime's Button prototype. Empty without memory.
VASClosureRef VAS_ButtonClassFactory(VASRuntime* runtime);
