#pragma once

#include <cstdint>
#include <vector>

#include "player/QvxUserEventHandler.h"

// A host user event handler that keeps every event it is handed, in order, with the
// root it came from. Put it into a root's state set under its id
// (root->PutState(kQvxStateUserEventHandler, handler)).
class RecordingUserEventHandler : public QvxUserEventHandler
{
public:
    struct Event
    {
        uint32_t kind;
        int32_t value;
        uint32_t mouseIndex;
        bool operator==(const Event& o) const
        {
            return kind == o.kind && value == o.value && mouseIndex == o.mouseIndex;
        }
    };

    void HandleEvent(QvxMovieRoot* root, const QvxUserEvent& event) override;

    std::vector<Event> events;
    std::vector<QvxMovieRoot*> roots;

protected:
    ~RecordingUserEventHandler() override = default;
};
