#pragma once

#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The class object of TextSnapshot: a function that answers undefined when called and
// makes no instance for `new` (the machine then makes a plain object, which is no
// snapshot). Snapshots come only from MovieClip.getTextSnapshot.
VASClosureRef VAS_TextSnapshotClassFactory(VASRuntime* runtime);
