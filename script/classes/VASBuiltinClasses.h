#pragma once

#include <cstdint>

#include "script/vm/VASRuntime.h"

// The entry points of the built-in classes library for the layers below it.
//
// VAS_RegisterBuiltinClassServices fills the script machine's table of class services
// (VASClassServices.h) with the operations of the classes built so far, keeping the
// entries it does not provide. The SDK start calls it once.
void VAS_RegisterBuiltinClassServices();

// The factory of a built-in class by its built-in id (Array 2, AsBroadcaster 19 ...);
// null for classes that do not exist here.
VASClassFactory VAS_GetBuiltinClassFactory(uint32_t builtinId);
