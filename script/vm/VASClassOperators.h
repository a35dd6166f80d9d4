#pragma once

class VASRunContext;

// The interpreter's class operators, working on the run context's value stack. Each
// pops its operands even when it fails; failures log a script error and leave the
// documented default (null, false or nothing changed).

// Stack: constructor (second), object (top). Pushes the object when it is an instance of
// the constructor (interfaces included), else null.
void VAS_Cast(VASRunContext& ctx);
// Stack: constructor (top), count n, then n interface constructors. The constructor's
// prototype lists the interfaces. n is clamped to the values that remain.
void VAS_Implements(VASRunContext& ctx);
// Stack: subclass (second), superclass (top). The subclass gets a new prototype whose
// prototype is the superclass's, and the superclass as its "__constructor__".
void VAS_Extends(VASRunContext& ctx);
// Stack: object (second), constructor (top). Pushes whether the object is an instance.
void VAS_InstanceOf(VASRunContext& ctx);
