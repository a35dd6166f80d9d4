/*
 * Translates an event id into the built-in name of its handler and a key event into a button key
 * code. Handler lookup turns the code into a row of one fixed table, by bit position or by offset
 * from kLoadStart, so the order of the rows is part of the contract.
 */
#include "script/vm/VASEventId.h"

namespace
{

// Row n of the handler table (n = 1 + the highest bit for bit codes, 25 + i for
// kLoadStart + i); row 0 is no code at all.
const VASBuiltin kHandlerNames[] = {
    kVASBuiltinUnknownText,
    kVASBuiltinOnLoad,
    kVASBuiltinOnEnterFrame,
    kVASBuiltinOnUnload,
    kVASBuiltinOnMouseMove,
    kVASBuiltinOnMouseDown,
    kVASBuiltinOnMouseUp,
    kVASBuiltinOnKeyDown,
    kVASBuiltinOnKeyUp,
    kVASBuiltinOnData,
    kVASBuiltinInitializeEvent,
    kVASBuiltinOnPress,
    kVASBuiltinOnRelease,
    kVASBuiltinOnReleaseOutside,
    kVASBuiltinOnRollOver,
    kVASBuiltinOnRollOut,
    kVASBuiltinOnDragOver,
    kVASBuiltinOnDragOut,
    kVASBuiltinKeyPressEvent,
    kVASBuiltinOnConstruct,
    kVASBuiltinOnPressAux,
    kVASBuiltinOnReleaseAux,
    kVASBuiltinOnReleaseOutsideAux,
    kVASBuiltinOnDragOverAux,
    kVASBuiltinOnDragOutAux,
    kVASBuiltinOnLoadStart,
    kVASBuiltinOnLoadError,
    kVASBuiltinOnLoadProgress,
    kVASBuiltinOnLoadInit,
    kVASBuiltinOnSockClose,
    kVASBuiltinOnSockConnect,
    kVASBuiltinOnSockData,
    kVASBuiltinOnSockXML,
    kVASBuiltinOnXMLLoad,
    kVASBuiltinOnXMLData,
};
// 35 rows: row 0, 24 for bit codes and 10 for the load and socket group. A row inserted before row
// 25 shifts that group and breaks the literal 25 below.
constexpr uint32_t kRows = sizeof(kHandlerNames) / sizeof(kHandlerNames[0]);

} // namespace

VASBuiltin VASEventId::GetHandlerIndex() const
{
    uint32_t row = 0;
    if (code >= kLoadStart)
    {
        uint32_t n = code - kLoadStart;
        // Accepts n from 0 to 9. Testing before the addition keeps a huge n from wrapping 25 + n
        // back into the table.
        if (n >= kRows - 25)
            return kVASBuiltinUnknownText;
        row = 25 + n;
    }
    else
    {
        // Counts shifts until no bit is left, so the highest bit decides: 0x10 gives row 5,
        // onMouseDown, and so does 0x11. Code 0 stays at row 0.
        for (uint32_t bits = code; bits; bits >>= 1)
            ++row;
    }
    return row > 0 && row < kRows ? kHandlerNames[row] : kVASBuiltinUnknownText;
}

uint8_t VASEventId::GetButtonKeyCode() const
{
    // The key code is tested first, so a listed key ignores asciiCode.
    switch (uint16_t(keyCode))
    {
    case 8: return 8;    // backspace
    case 9: return 18;   // tab
    case 13: return 13;  // enter
    case 27: return 19;  // escape
    case 33: return 16;  // page up
    case 34: return 17;  // page down
    case 35: return 4;   // end
    case 36: return 3;   // home
    case 37: return 1;   // left
    case 38: return 14;  // up
    case 39: return 2;   // right
    case 40: return 15;  // down
    case 45: return 5;   // insert
    case 46: return 6;   // delete
    // Other keys use their character: 65 returns 65, while a control character such as 10 returns
    // 0, meaning no button key.
    default: return asciiCode >= 32 ? asciiCode : 0;
    }
}
