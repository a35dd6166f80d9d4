#pragma once

#include <cstdint>

#include "player/input/QvxKeyTracker.h"
#include "script/vm/objects/VASCallable.h"

class QvxMovieInput;
class VASKeyConstructor;
class VASRuntime;

// What the movie root's keyboard states tell the Key class: a key went down or up (the
// last key of the keyboard is stored and onKeyDown / onKeyUp broadcast to the Key
// listeners), or a character's key handler ran (the last key is stored).
class VASKeyListener : public QvxKeyTracker::Listener
{
public:
    explicit VASKeyListener(VASKeyConstructor* owner) : m_owner(owner) {}
    void OnKeyDown(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                   uint8_t controller) override;
    void OnKeyUp(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                 uint8_t controller) override;
    void OnKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode, uint8_t controller) override;

private:
    VASKeyConstructor* m_owner;
};

// The Key object: a function object (its native answers null) made eagerly when the
// runtime starts, carrying the key-code constants, getAscii, getCode, isDown and
// isToggled, and the broadcaster members. It keeps the last key of each of 16
// keyboards and is the key listener of its movie root until it dies.
class VASKeyConstructor : public VASNativeFunction
{
public:
    static constexpr uint32_t kLastKeyCount = 16;
    struct LastKey
    {
        int32_t keyCode = 0;
        uint8_t asciiCode = 0;
        int32_t charCode = 0;
    };

    VASKeyConstructor(const VASLookupContext& lookup, QvxMovieInput* input);
    static VASKeyConstructor* Create(const VASLookupContext& lookup, QvxMovieInput* input);

    // The last key of a keyboard; keyboards from kLastKeyCount on have none (all 0).
    LastKey GetLastKey(uint32_t keyboard) const;
    void SetLastKey(int32_t keyCode, uint8_t asciiCode, int32_t charCode, uint32_t keyboard);
    // Stores the last key, then broadcasts the event to the listeners in the level-0
    // movie's run context (with the keyboard index as the argument when extensions are
    // on); nothing is broadcast without a level-0 movie.
    void NotifyKey(bool down, int32_t keyCode, uint8_t asciiCode, int32_t charCode, uint32_t keyboard);

    QvxMovieInput* GetInput() const { return m_input; }
    VASRuntime* GetRuntime() const { return m_runtime; }
    VASKeyListener& Listener() { return m_listener; }

    void Finalize() override;

protected:
    ~VASKeyConstructor() override;

private:
    // Stops being the root's key listener.
    void Detach();

    VASKeyListener m_listener{this};
    LastKey m_lastKeys[kLastKeyCount];
    QvxMovieInput* m_input;
    VASRuntime* m_runtime;
};

// Makes the runtime's Key object and its prototype (object type 22, filed under Key's
// built-in id, linked to the Key object) and makes the object the key listener of the
// runtime's movie root; answers it with one reference, or null.
VASScriptObject* VAS_MakeKey(VASRuntime* runtime);
