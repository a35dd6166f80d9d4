#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxMovieRoot;

// What a movie asks of its host outside the picture: the mouse cursor is shown, hidden
// and shaped only through this record. The value is the cursor type for kSetCursorType
// (0 arrow, 1 hand, 2 text cursor) and 0 otherwise; the mouse index is the script's
// number, passed on unchecked (the host decides what a mouse it does not have means).
struct QvxUserEvent
{
    enum : uint32_t
    {
        kShowCursor = 10,
        kHideCursor = 11,
        kSetCursorType = 12,
    };
    uint32_t kind = 0;
    int32_t value = 0;
    uint32_t mouseIndex = 0;
};

// The host's receiver of user events (state 7 of the root's state set). Without one the
// movie cannot change the cursor; Mouse.show, Mouse.hide and Mouse.setCursorType then
// log a warning.
class QvxUserEventHandler : public QvxState
{
public:
    QvxUserEventHandler() : QvxState(kQvxStateUserEventHandler) {}
    virtual void HandleEvent(QvxMovieRoot* root, const QvxUserEvent& event) = 0;

protected:
    ~QvxUserEventHandler() override = default;
};
