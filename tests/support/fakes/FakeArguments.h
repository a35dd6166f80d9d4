#pragma once

#include "script/vm/VASCallInfo.h"

// A stand-in for the Array class's arguments array, for tests that run functions without
// the built-in classes: a plain object holding the call's arguments as "0", "1"... Filled
// into the class services' newArrayFromArgs entry.
void MakeFakeArguments(const VASCallInfo& info);
