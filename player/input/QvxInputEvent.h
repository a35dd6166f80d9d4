#pragma once

#include <cstdint>

// One input event as the host hands it to QvxMovieRoot::HandleEvent. The type decides
// which of the member records is meant; positions are viewport pixels.
struct QvxInputEvent
{
    enum : uint32_t
    {
        kMouseMove = 1,
        kMouseDown = 2,
        kMouseUp = 3,
        kMouseWheel = 4,
        kKeyDown = 5,
        kKeyUp = 6,
        kSetFocus = 8,    // the movie gains the input focus
        kKillFocus = 9,
        kChar = 13,
        kImeMessage = 14,
    };
    // Bits of a modifier byte that carry toggle states.
    enum : uint8_t
    {
        kModShift = 0x01,
        kModCapsLock = 0x08,
        kModNumLock = 0x10,
        kModScrollLock = 0x20,
    };

    struct Mouse
    {
        float x;
        float y;
        float wheelDelta;  // kMouseWheel
        uint32_t button;   // kMouseDown, kMouseUp: 0 is the primary button
        uint32_t mouseIndex;
    };
    struct Key
    {
        uint32_t keyCode;  // 16 bits are kept
        uint8_t asciiCode;
        uint32_t charCode; // 0 when the key produces no character
        uint8_t modifiers;
        uint8_t keyboardIndex;
    };
    struct Focus
    {
        uint8_t modifiers[4];  // one per keyboard; 0 leaves its toggle states alone
    };
    struct Char
    {
        uint32_t charCode;
        uint8_t keyboardIndex;
    };
    // The words of an IME message; what they mean belongs to the IME handler.
    struct Ime
    {
        uint32_t subKind;
        uint32_t message;
        uint32_t wParam;
        uint32_t lParam;
        uintptr_t window;
    };

    uint32_t type = 0;
    union
    {
        Mouse mouse;
        Key key;
        Focus focus;
        Char character;
        Ime ime;
    };

    QvxInputEvent() : ime{0, 0, 0, 0, 0} {}

    static QvxInputEvent MakeMouse(uint32_t type, float x, float y, uint32_t button = 0, uint32_t mouseIndex = 0,
                                   float wheelDelta = 0.0f)
    {
        QvxInputEvent e;
        e.type = type;
        e.mouse = Mouse{x, y, wheelDelta, button, mouseIndex};
        return e;
    }
    static QvxInputEvent MakeKey(uint32_t type, uint32_t keyCode, uint8_t asciiCode, uint32_t charCode,
                                 uint8_t modifiers = 0, uint8_t keyboardIndex = 0)
    {
        QvxInputEvent e;
        e.type = type;
        e.key = Key{keyCode, asciiCode, charCode, modifiers, keyboardIndex};
        return e;
    }
    static QvxInputEvent MakeChar(uint32_t charCode, uint8_t keyboardIndex = 0)
    {
        QvxInputEvent e;
        e.type = kChar;
        e.character = Char{charCode, keyboardIndex};
        return e;
    }
    static QvxInputEvent MakeIme(uint32_t message, uint32_t wParam, uint32_t lParam, uint32_t subKind = 0,
                                 uintptr_t window = 0)
    {
        QvxInputEvent e;
        e.type = kImeMessage;
        e.ime = Ime{subKind, message, wParam, lParam, window};
        return e;
    }
};
