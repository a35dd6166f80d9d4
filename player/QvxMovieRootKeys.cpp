// The movie root's side of the script Key class: the one listener its keyboard states
// tell about key events.

#include "player/QvxMovieRoot.h"

void QvxMovieRoot::SetKeyListener(QvxKeyTracker::Listener* listener)
{
    m_keyListener = listener;
    m_keys.SetKeyListener(listener);
}
