#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// The action tags. Until the script machine reads them, each loader skips its tag (the
// frame loop leaves it at its end; the tag observer has seen it), so the tag tables
// already answer for every code the system handles.
void Qvx_DoActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);     // 12
void Qvx_DoInitActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 59

// Installs the loaders above in the loader's tag tables; called once at start-up.
void VAS_RegisterActionTagLoaders();
