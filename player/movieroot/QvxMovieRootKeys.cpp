// The movie root's side of the script Key class: the one listener its keyboard states
// tell about key events.

#include "player/movieroot/QvxMovieRoot.h"

void QvxMovieRoot::SetKeyListener(QvxKeyTracker::Listener* listener)
{
    m_keyListener = listener;
    m_keys.SetKeyListener(listener);
}

bool QvxMovieRoot::EndKeyPropagation(uint32_t keyboard, bool down)
{
    const bool taken = down && m_keyPressTaken;
    m_keyPressTaken = false;
    if (keyboard < 16 && down)
    {
        const uint16_t bit = uint16_t(1u << keyboard);
        m_swallowCharMask = taken ? uint16_t(m_swallowCharMask | bit) : uint16_t(m_swallowCharMask & ~bit);
    }
    return taken;
}

bool QvxMovieRoot::TakeSwallowedChar(uint32_t keyboard)
{
    if (keyboard >= 16)
        return false;
    const uint16_t bit = uint16_t(1u << keyboard);
    if (!(m_swallowCharMask & bit))
        return false;
    m_swallowCharMask = uint16_t(m_swallowCharMask & ~bit);
    return true;
}
