#pragma once

#include "player/QvxDeferredActions.h"
#include "script/vm/VASScriptRoot.h"

// The movie root as the runner of queued script work: what is queued here runs after
// input, after every frame and when a load completes.
class QvxMovieActions
{
public:
    // The action queue of the movie a script runs in; null when its root is no movie root.
    static QvxMovieActions* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieActions*>(root); }

    virtual QvxDeferredActions& GetActionQueue() = 0;

protected:
    ~QvxMovieActions() = default;
};
