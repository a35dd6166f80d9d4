#pragma once

#include "kernel/text/VString.h"

// Export names come from the movie, so they are untrusted: one becomes a file name only
// when it cannot leave the output directory or upset the file system.
constexpr size_t kMaxExportFileNameBytes = 200;

// True when `name` can be a file name as it is: not empty, at most
// kMaxExportFileNameBytes bytes, without '/' or '\', without "..", not beginning with a
// drive letter ("c:"), and without control characters (below 0x20, and 0x7F).
bool IsSafeExportFileName(const char* name);

// The name of a resource's file without its extension: the export name when one is
// given, -ne is off and the name is safe; otherwise the prefix (or, when it is empty, the
// input file's base name), "_" and the resource id's text. `refused` (when not null) tells
// whether an export name was set aside as unsafe, which the caller reports as a warning.
VString ResourceFileName(const char* exportName, bool noExportNames, const char* prefix, const char* baseName,
                         const char* idText, bool* refused = nullptr);
