#pragma once

class VASRuntime;
class VASScriptObject;

// The "System" package on _global that holds capabilities and IME: the one start-up
// made, or a new one when a script removed it. Held by _global; null without _global or
// memory.
VASScriptObject* VAS_SystemPackage(VASRuntime* runtime);
