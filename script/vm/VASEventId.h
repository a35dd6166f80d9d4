#pragma once

#include <cstdint>

#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// One event that can reach a character or a button: a clip event, a button transition,
// a key press, or a load or socket notification. Codes are single bits (the SWF
// clip-event flags read as one little-endian 32-bit number, and the system's own above
// them) or kLoadStart + n for the load and socket notifications. Handler tables are
// keyed by these records, and each code has its handler's name among the runtime's
// built-in names.
class VASEventId
{
public:
    enum : uint32_t
    {
        kLoad = 0x1,
        kEnterFrame = 0x2,
        kUnload = 0x4,
        kMouseMove = 0x8,
        kMouseDown = 0x10,
        kMouseUp = 0x20,
        kKeyDown = 0x40,
        kKeyUp = 0x80,
        kData = 0x100,
        kInitialize = 0x200,
        kPress = 0x400,
        kRelease = 0x800,
        kReleaseOutside = 0x1000,
        kRollOver = 0x2000,
        kRollOut = 0x4000,
        kDragOver = 0x8000,
        kDragOut = 0x10000,
        kKeyPress = 0x20000, // the key code field names the key
        kConstruct = 0x40000,
        kPressAux = 0x80000,
        kReleaseAux = 0x100000,
        kReleaseOutsideAux = 0x200000,
        kDragOverAux = 0x400000,
        kDragOutAux = 0x800000,
        kLoadStart = 0x1000000,
        kLoadError = kLoadStart + 1,
        kLoadProgress = kLoadStart + 2,
        kLoadInit = kLoadStart + 3,
        kSockClose = kLoadStart + 4,
        kSockConnect = kLoadStart + 5,
        kSockData = kLoadStart + 6,
        kSockXML = kLoadStart + 7,
        kXMLLoad = kLoadStart + 8,
        kXMLData = kLoadStart + 9,
    };

    static constexpr uint8_t kNoController = 255;

    explicit VASEventId(uint32_t eventCode = 0) : code(eventCode) {}

    // The built-in name of the code's handler; "<unknown>" for a code outside the table.
    // A code with several bits set is named after its highest bit.
    VASBuiltin GetHandlerIndex() const;
    // That built-in atom (the handle holds its own reference).
    VASAtom GetHandlerName(const VASBuiltinAtoms& builtins) const { return builtins.Get(GetHandlerIndex()); }
    // The key as SWF button key-press conditions number it: the special keys by their
    // own table, others by their ASCII code from 32 on, anything else 0.
    uint8_t GetButtonKeyCode() const;

    uint32_t code;
    uint32_t charCode = 0;  // the character a key event produced
    int16_t keyCode = 0;
    uint8_t asciiCode = 0;  // key events: the ASCII code; mouse buttons: the button number
    uint8_t controllerIndex = kNoController; // keyboard or mouse index
    uint8_t mouseOver = 0;  // roll and drag events: other mice over the character
    uint8_t flags = 0;      // key events: the modifier byte | 0x80
};
