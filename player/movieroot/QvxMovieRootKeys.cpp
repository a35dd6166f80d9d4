// The movie root's side of the script Key class: the one listener its keyboard states
// tell about key events.

#include "player/movieroot/QvxMovieRoot.h"

void QvxMovieRoot::SetKeyListener(QvxKeyTracker::Listener* listener)
{
    m_keyListener = listener;
    m_keys.SetKeyListener(listener);
}

bool QvxMovieRoot::EndKeyPropagation(const QvxInputEntry& key)
{
    const bool taken = key.down && m_keyPressTaken;
    m_keyPressTaken = false;
    // The character a key types follows its key-down entry before any other key entry
    // of the keyboard (its own key up included); after that nothing is swallowed.
    if (key.keyboardIndex < kSwallowKeyboards)
        m_swallowChar[key.keyboardIndex] = taken ? TypedCharOf(key) : 0;
    return taken;
}

uint32_t QvxMovieRoot::TypedCharOf(const QvxInputEntry& key)
{
    // A host that types through the key event hands its character in; one that sends the
    // character on its own leaves only the key's ASCII code to know it by.
    return key.charCode != 0 ? key.charCode : key.asciiCode;
}

bool QvxMovieRoot::TakeSwallowedChar(uint32_t keyboard, uint32_t charCode)
{
    if (keyboard >= kSwallowKeyboards)
        return false;
    const uint32_t typed = m_swallowChar[keyboard];
    m_swallowChar[keyboard] = 0;
    if (typed == 0)
        return false;
    // The key's ASCII code may not tell the case the shift and lock keys gave the letter.
    auto fold = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return fold(typed) == fold(charCode);
}
