/*
 * Appends each event and its root to two lists that share indices.
 */
#include "tests/support/recording/RecordingUserEventHandler.h"

void RecordingUserEventHandler::HandleEvent(QvxMovieRoot* root, const QvxUserEvent& event)
{
    events.push_back(Event{event.kind, event.value, event.mouseIndex});
    roots.push_back(root);
}
