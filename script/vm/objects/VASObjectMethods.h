#pragma once

#include "script/vm/VASCallInfo.h"

// The Object function and the methods of Object.prototype: addProperty, hasOwnProperty,
// watch, unwatch, isPropertyEnumerable, isPrototypeOf, toString and valueOf (installed
// DontEnum), and Object.registerClass on the function (installed with attributes 7).

// Object(value) and new Object(value).
void VAS_ObjectConstructor(const VASCallInfo& info);
void VAS_ObjectRegisterClass(const VASCallInfo& info);
void VAS_ObjectAddProperty(const VASCallInfo& info);
void VAS_ObjectHasOwnProperty(const VASCallInfo& info);
void VAS_ObjectWatch(const VASCallInfo& info);
void VAS_ObjectUnwatch(const VASCallInfo& info);
void VAS_ObjectIsPropertyEnumerable(const VASCallInfo& info);
void VAS_ObjectIsPrototypeOf(const VASCallInfo& info);
void VAS_ObjectToString(const VASCallInfo& info);
void VAS_ObjectValueOf(const VASCallInfo& info);

// The rows of Object.prototype, ending with a null name.
extern const VASMethodEntry VAS_ObjectPrototypeMethods[];
