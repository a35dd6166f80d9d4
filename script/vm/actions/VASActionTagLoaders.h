#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// The action tags: each loader reads the tag's action records into a frame command
// (DoAction into the frame being loaded, DoInitAction into its init actions). A
// DoInitAction too short to hold its sprite id gives no command and a warning.
void Qvx_DoActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);     // 12
void Qvx_DoInitActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 59

// Installs the loaders above in the loader's tag tables; called once at start-up.
void VAS_RegisterActionTagLoaders();
