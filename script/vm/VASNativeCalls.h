#pragma once

#include <cstdarg>
#include <cstdint>

class VASAtom;
class VASCallInfo;
class VASCollectable;
class VASRunContext;
class VASScriptable;
class VASVariant;

// How native code calls script functions, and the native global functions that sit
// next to the call protocol. Arguments always travel on the run context's value stack:
// argument 0 is the value at the first-argument index, argument k the value k places
// below it.

// Calls a function value (a Function or a lazily resolved class; a super proxy calls
// its constructor closure on the real this) with `argCount` arguments already on the
// stack. The result starts undefined. A value that is not a
// function logs "Invoked method ... is not a function" (naming `name`, "<unknown>"
// when null, after the character's name when `this` is a character) and answers false.
bool VAS_Invoke(const VASVariant& function, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                uint32_t argCount, uint32_t firstArg, const char* name);

// The lean call of a function value that a caller found and holds for the call (a method
// read from an object, a function read from a variable), with `argCount` arguments on
// the stack below `firstArg`. A native function runs straight off the caller's stack:
// no closure is taken (the caller's value keeps the function alive) and the method is
// called without the general invocation. Answers false, having done nothing, for any
// other value and for a `this` reached through super, whose natives must see the real
// object: the caller then takes its general call path.
bool VAS_CallNative(VASRunContext& ctx, const VASVariant& function, VASScriptable* thisObject, uint32_t argCount,
                    uint32_t firstArg, VASVariant* result);

// A shortcut for method calls on the built-in classes' own objects, which know their
// member reads without running anything. Given the object of an Object value, the
// method's name and the arguments on the stack, it either makes the whole call exactly
// as reading the member and calling what it holds would, and answers true, or answers
// false having changed nothing and run nothing, for the general path to take the call.
using VASMethodShortcut = bool (*)(VASRunContext& ctx, VASCollectable* object, const VASAtom& name,
                                   uint32_t argCount, uint32_t firstArg, VASVariant* result);
// Installs the shortcut (one for the process; the classes install it as they are built)
// and answers the one it replaces.
VASMethodShortcut VAS_SetMethodShortcut(VASMethodShortcut shortcut);

// CallMethod's first try, reading its operands where they lie on the stack (name on top,
// then the object, the argument count and the arguments): when the name is a non-empty
// text, the object an Object value, the count an integer within the values below and the
// shortcut takes the call, the operands are replaced by the result and the answer is
// true. Otherwise nothing is touched and CallMethod goes the general way.
bool VAS_TryMethodShortcut(VASRunContext& ctx);

// Pushes the arguments a format describes, calls, and pops them. Items are '%' and a
// letter, separated by blanks, tabs and commas: %b and %d take an int (boolean,
// integer), %f and %hf a double, %ls a char16_t string, %s a UTF-8 string, %n and %u
// push null and undefined without taking an argument. A faulty item logs its error,
// pushes nothing and takes no argument; the walk goes on after it.
bool VAS_InvokeParsed(const VASVariant& function, VASVariant* result, VASScriptable* thisObject,
                      VASRunContext& ctx, const char* name, const char* format, ...);

bool VAS_InvokeParsedV(const VASVariant& function, VASVariant* result, VASScriptable* thisObject,
                       VASRunContext& ctx, const char* name, const char* format, va_list args);

// Calls a method by name: the name (a plain name or a path) is read as a variable of the
// run context; the call's this is the object or character it was found on, else the
// character the path named, else `thisObject`. A name that is missing or not a function
// logs its error and answers false, as does an empty name (without a message).
bool VAS_InvokeMethod(const char* name, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                      uint32_t argCount, uint32_t firstArg);
bool VAS_InvokeMethodParsed(const char* name, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                            const char* format, ...);

// The longest text trace writes before it cuts.
constexpr uint32_t kVASTraceMaxBytes = 1999;

// Global functions (each takes the call record of a native method).
void VAS_Trace(const VASCallInfo& info);
void VAS_ASSetPropFlags(const VASCallInfo& info);
void VAS_ASnative(const VASCallInfo& info);
// screenToWorld(point): maps the point's "x" and "y" from the view into the world and
// sets "x", "y" and "z" to the world coordinates.
void VAS_ScreenToWorld(const VASCallInfo& info);
// The IME candidate-list style: the colours come back masked to 24 bits.
void VAS_SetIMECandidateListStyle(const VASCallInfo& info);
void VAS_GetIMECandidateListStyle(const VASCallInfo& info);
