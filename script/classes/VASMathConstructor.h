#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The static Math class: a class object around a native that answers null (Math() is
// null), carrying eight number constants that scripts may change or delete and eighteen
// read-only functions; its prototype is a plain prototype without methods.
extern const VASMethodEntry kVASMathMethods[];
// The factory of the Math class (on _global).
VASClosureRef VAS_MathClassFactory(VASRuntime* runtime);
