#pragma once

#include <cstdint>

#include "script/vm/values/VASVariant.h"

class VASRunContext;

// The interpreter's comparison and equality operators, and the character helper the
// string actions share. Like the arithmetic operators of VASVariant they work in place:
// `a` is the left operand (the second value on the stack), `b` the right one (the top),
// and the result replaces `a`. Conversions follow the run context's SWF version.

// a < b: a Boolean, or Undefined when the comparison has no answer (NaN, or undefined
// from SWF 7 on). Two strings compare by their bytes.
void VAS_OpLess(VASVariant& a, const VASVariant& b, VASRunContext& ctx);
// a > b, with the same rules.
void VAS_OpGreater(VASVariant& a, const VASVariant& b, VASRunContext& ctx);
// Loose equality (==) as a Boolean.
void VAS_OpEquals(VASVariant& a, const VASVariant& b, VASRunContext& ctx);
// Strict equality (===): the same type (number and integer counting as one), then equal.
void VAS_OpStrictEquals(VASVariant& a, const VASVariant& b, VASRunContext& ctx);
bool VAS_StrictEquals(const VASVariant& a, const VASVariant& b, VASRunContext& ctx);

// 'a' to 'z' become 'A' to 'Z'; every other code is answered unchanged.
uint32_t VAS_ToUpperAscii(uint32_t code);
