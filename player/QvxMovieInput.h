#pragma once

#include <cstdint>

#include "kernel/math/VPointF.h"
#include "player/input/QvxKeyTracker.h"
#include "script/vm/VASScriptRoot.h"

class QvxCharacter;
class QvxMouseListener;
struct QvxMouseRecord;

// The movie root as the source of input state: where each mouse is and what it is over,
// the key state of each controller, the listeners of the Mouse and Key classes, and the
// cursor requests that go to the host.
class QvxMovieInput
{
public:
    static constexpr uint32_t kMaxMice = 4;
    // Bit of the root's flag word: cursor changes go to the script's Mouse class.
    static constexpr uint32_t kFlagCursorToScript = 0x1000;

    // The input of the movie a script runs in; null when its root is no movie root.
    static QvxMovieInput* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieInput*>(root); }

    // The position of a mouse (twips).
    virtual VPointF GetMousePosition(uint32_t mouse) const = 0;
    virtual QvxMouseRecord& GetMouseRecord(uint32_t mouse) = 0;
    virtual uint32_t GetMouseCount() const = 0;
    virtual uint32_t GetControllerCount() const = 0;
    // The mouse target at the point (twips); `deepest` asks for the deepest character
    // instead of the one that acts as a button.
    virtual QvxCharacter* GetTopMostEntity(const VPointF& point, uint32_t mouse, bool deepest) = 0;
    virtual void RequestCursorType(uint32_t mouse, uint32_t cursorType) = 0;

    // The Mouse class's listener dispatcher (not counted; null removes it).
    virtual void SetMouseListener(QvxMouseListener* listener) = 0;
    virtual QvxMouseListener* GetMouseListener() const = 0;
    // The listener of the four keyboard states; null stops the notifications. Not
    // counted: a listener that goes away clears itself first.
    virtual void SetKeyListener(QvxKeyTracker::Listener* listener) = 0;
    virtual QvxKeyTracker::Listener* GetKeyListener() const = 0;
    // The key state of each controller, which the Key class and key events read.
    virtual QvxKeyTrackerSet& GetKeyTrackers() = 0;

protected:
    ~QvxMovieInput() = default;
};
