#pragma once

#include "script/vm/values/VASAtom.h"

class VASCallable;
class VASRunContext;
class VASScriptObject;
class VASVariant;

// What the value conversions ask of objects and characters: their toString and valueOf
// members (called under the run context's nesting limit), their text value, and the
// characters behind path references.
namespace VASVariantObjects
{
enum CallResult
{
    kNotFound,  // no such member: the conversion falls back on the text value
    kCalled,    // the member was called; its result is in out
    kTooDeep,   // the nesting limit was reached; the error has been logged
};

// valueOf's result as it is; the nesting count is back when the result is looked at.
CallResult CallValueOf(const VASVariant& value, VASRunContext& ctx, VASVariant* out);
// toString's result converted to text while the call still counts as nested, so a
// toString that returns an object recurses into the limit instead of past it.
CallResult CallToString(const VASVariant& value, VASRunContext& ctx, VASAtom* out);
// The object's text value, or null.
const char* GetTextValue(const VASVariant& value, VASRunContext& ctx);
// Character values: whether the character lives, its target path while it can be
// resolved (else the empty text), and whether it is gone or a sprite.
bool IsCharacterAlive(const VASVariant& value, VASRunContext& ctx);
VASAtom GetCharacterPath(const VASVariant& value, VASRunContext& ctx);
bool IsSpriteOrGone(const VASVariant& value, VASRunContext& ctx);
// A LazyClass value as a Function value of its constructor; false when it cannot be
// resolved.
bool ResolveLazyClass(const VASVariant& value, VASRunContext& ctx, VASVariant* out);
// What `new` of `function` links its object to: the function's "prototype", else
// Object's prototype (null when neither is an object). *maker gets the function whose
// CreateNewObject makes the object: the prototype's "constructor" (inherited through the
// chain) when that is a function, else `function` itself; the body run is always
// `function`'s own.
VASScriptObject* ConstructionPrototype(VASCallable* function, VASRunContext& ctx, VASCallable** maker);
}
