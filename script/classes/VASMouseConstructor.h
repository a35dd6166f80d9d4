#pragma once

#include <cstdint>

#include "player/input/QvxInputListeners.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class QvxCharacter;
class QvxMovieInput;
class VASMouseConstructor;
class VASRuntime;
class VASScriptRoot;

// What the movie root tells the Mouse class of the mouse: each event is broadcast to
// the Mouse listeners in the level-0 run context.
class VASMouseListener : public QvxMouseListener
{
public:
    explicit VASMouseListener(VASMouseConstructor* owner) : m_owner(owner) {}
    void OnMouseMove(VASRunContext& ctx, uint32_t mouse) override;
    void OnMouseDown(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) override;
    void OnMouseUp(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) override;
    void OnMouseWheel(VASRunContext& ctx, uint32_t mouse, int delta, QvxCharacter* target) override;
    // True when the listener array is there and holds nobody (the root then skips the
    // target search the calls would need).
    bool IsEmpty() override;

private:
    VASMouseConstructor* m_owner;
};

// The Mouse class object: a static class (called as a function it answers null) with
// show and hide, the broadcaster members, and the mouse listener of its movie root.
//
// While the extensions switch is on, the object also answers the button constants
// LEFT, RIGHT, MIDDLE, the cursor constants ARROW, HAND, IBEAM (an own member of the
// same name wins), the state queries getPosition, getButtonsState and
// getTopMostEntity, and a replaceable setCursorType: a script function stored there
// receives the cursor requests of the movie root instead of the host. Listeners then
// also get the mouse index and position, and onMouseDown tells double clicks.
class VASMouseConstructor : public VASNativeFunction
{
public:
    // Two presses within this many milliseconds at the same pixel are a double click.
    static constexpr uint64_t kDoubleClickMilliseconds = 300;
    // The millisecond clock double clicks are timed with; null restores the kernel's.
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);

    VASMouseConstructor(const VASLookupContext& lookup, QvxMovieInput* input);
    static VASMouseConstructor* Create(const VASLookupContext& lookup, QvxMovieInput* input);

    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    QvxMovieInput* GetInput() const { return m_input; }
    VASMouseListener& Listener() { return m_listener; }

    // The listener events (kinds of Notify).
    enum Event : uint32_t
    {
        kMove,
        kDown,
        kUp,
        kWheel,
    };
    // Broadcasts one event: `value` is the button (counted from 1, 0 for none) or the
    // wheel delta.
    void Notify(VASRunContext& ctx, Event event, uint32_t mouse, int32_t value, QvxCharacter* target);
    // Whether a press of `mouse` now is the second of a double click; remembers it as
    // the last press. Every mouse shares the memory.
    bool TakeClick(uint32_t mouse);
    bool ListenersEmpty();

protected:
    ~VASMouseConstructor() override;

private:
    // Stops being the root's mouse listener.
    void Detach();

    VASMouseListener m_listener{this};
    QvxMovieInput* m_input;
    VASScriptRoot* m_root;  // the same movie root, for its flag word
    VASRuntime* m_runtime;
    // What setCursorType answers in extension mode (the built-in method at first).
    VASVariant m_cursorFunction;
    int32_t m_lastClickX = 0;
    int32_t m_lastClickY = 0;
    uint64_t m_lastClickTime = 0;
};

// The cursor of a mouse changed: the host's user event handler hears {12, type, mouse};
// false without one.
bool VAS_MouseNotifyCursor(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType);

// The factory of the Mouse class (on _global).
VASClosureRef VAS_MouseClassFactory(VASRuntime* runtime);
