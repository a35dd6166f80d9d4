#pragma once

#include <cstdint>

#include "script/vm/VASCallInfo.h"

class QvxMovieFocus;
class VASAtom;
class VASRunContext;
class VASRuntime;
class VASVariant;

// What Selection's methods share: the calling movie's root, the extensions switch and
// the controller argument; and the extension members of the class object.

// The movie root of the calling run context as the keeper of focus, or null.
QvxMovieFocus* VAS_SelectionRoot(const VASCallInfo& info);
bool VAS_SelectionExtensionsOn(VASRuntime* runtime);
// The controller: argument `argIndex` as an unsigned integer with extensions on, else 0.
// False when it names no controller of the root (16 or more).
bool VAS_SelectionController(const VASCallInfo& info, uint32_t argIndex, uint32_t* controller);

// The class object's extension members, read and assigned: true when the name is one of
// them (the value is then answered or stored), false to fall through to the ordinary
// members. Callers ask only with extensions on.
bool VAS_GetSelectionExtension(VASRunContext& ctx, const VASAtom& name, VASVariant* out);
bool VAS_SetSelectionExtension(VASRunContext& ctx, const VASAtom& name, const VASVariant& value);
