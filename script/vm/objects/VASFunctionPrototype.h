#pragma once

#include <cstdint>

class VASCallInfo;
struct VASMethodEntry;

// Function.prototype's methods (installed with attribute DontEnum): toString, valueOf,
// call and apply.
extern const VASMethodEntry kVASFunctionPrototypeMethods[];

// The most arguments apply spreads from an array; the rest are dropped so that a sparse
// array of a huge length cannot fill memory with undefined arguments.
constexpr uint32_t kVASMaxApplyArguments = 0x10000;

// Function called or constructed: Function(f) is f (a function or lazily resolved
// class), Function(x) for any other single x is null, and otherwise a new function
// object that does nothing, whose prototype link is Object.prototype.
void VAS_FunctionConstructor(const VASCallInfo& info);
