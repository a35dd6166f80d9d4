#pragma once

#include <cstdint>

class VASAtom;
class VASCallInfo;
class VASRuntime;
class VASScriptObject;
class VASVariant;

// What the script machine asks of the built-in classes. The machine does not link the
// classes library: the library fills this table when the SDK starts, and until an entry
// is filled the machine's call answers the neutral result (no object, nothing done).
// Tests of the machine fill it with stand-ins.
struct VASClassServices
{
    // A new Array holding the call's arguments (argument 0 = element 0), stored as the
    // call's result.
    void (*newArrayFromArgs)(const VASCallInfo& info) = nullptr;
    // Splits the text at the delimiter into a new Array stored in `result`; at most
    // `limit` elements when limit is not negative.
    void (*stringSplit)(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                        int32_t limit) = nullptr;
    // Makes the runtime's Key object (it keeps the runtime's movie root) and its
    // prototype, filing the prototype under Key's built-in id; answers the Key object
    // with one reference for the caller, or null.
    VASScriptObject* (*makeKeyObject)(VASRuntime* runtime) = nullptr;
};

const VASClassServices& VAS_GetClassServices();
// Replaces the table (a copy is kept).
void VAS_SetClassServices(const VASClassServices& services);

// The machine's calls of the table.
void VAS_NewArrayFromArgs(const VASCallInfo& info);
void VAS_StringSplit(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                     int32_t limit);
VASScriptObject* VAS_MakeKeyObject(VASRuntime* runtime);
