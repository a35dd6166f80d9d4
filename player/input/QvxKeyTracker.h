#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class VASRunContext;

// The keyboard state of one controller: which keys are down, the Caps Lock, Num Lock and
// Scroll Lock toggles, the last key transitions, and the key listener (the script Key
// class) to tell about key events. The movie root embeds one per controller and feeds it
// from its input processing; key codes above kMaxKeyCode are not tracked.
class QvxKeyTracker : public VRefCountedPlain
{
public:
    static constexpr uint32_t kControllerCount = 4;
    static constexpr uint32_t kMaxKeyCode = 228;
    static constexpr uint32_t kQueueSize = 100;
    static constexpr uint32_t kCapsLock = 20;
    static constexpr uint32_t kNumLock = 144;
    static constexpr uint32_t kScrollLock = 145;
    // Transition types.
    static constexpr uint32_t kKeyDownEvent = 5;
    static constexpr uint32_t kKeyUpEvent = 6;

    // Who hears about key events. Not counted: the movie root sets it on every tracker
    // and clears it before the listener goes.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void OnKeyDown(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                               uint8_t controller) = 0;
        virtual void OnKeyUp(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                             uint8_t controller) = 0;
        // A character handled a key event.
        virtual void OnKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode, uint8_t controller) = 0;
    };

    struct QueueEntry
    {
        uint32_t keyCode;
        uint32_t eventType;  // kKeyDownEvent or kKeyUpEvent
        uint8_t asciiCode;
        uint8_t modifiers;
    };

    QvxKeyTracker();

    void KeyDown(uint32_t keyCode, uint8_t asciiCode, uint8_t modifiers);
    void KeyUp(uint32_t keyCode, uint8_t asciiCode, uint8_t modifiers);
    bool IsKeyDown(uint32_t keyCode) const;
    // Only the three lock keys keep a toggle; other codes are ignored.
    void SetToggled(uint32_t keyCode, bool state);
    bool IsToggled(uint32_t keyCode) const;

    // With a listener: a key-down (type 5) or key-up (type 6) transition; other types
    // are ignored.
    void NotifyListener(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                        uint32_t eventType);
    void NotifyKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode);
    void SetListener(Listener* listener) { m_listener = listener; }
    Listener* GetListener() const { return m_listener; }

    // Empties the queue and releases every key and toggle (focus lost, movie restarted).
    void ResetAll();

    uint8_t GetControllerIndex() const { return m_controller; }
    void SetControllerIndex(uint8_t index) { m_controller = index; }

    // The queued transitions, oldest first: nothing reads them back but the tests.
    uint32_t GetQueueCount() const { return m_queueCount; }
    const QueueEntry& GetQueueEntry(uint32_t i) const { return m_queue[(m_readIndex + i) % kQueueSize]; }

private:
    void Queue(uint32_t keyCode, uint32_t eventType, uint8_t asciiCode, uint8_t modifiers);

    Listener* m_listener = nullptr;
    QueueEntry m_queue[kQueueSize];
    uint32_t m_writeIndex = 0;
    uint32_t m_readIndex = 0;
    uint32_t m_queueCount = 0;
    uint8_t m_controller = 0;
    uint8_t m_keys[(kMaxKeyCode + 8) / 8];
    uint8_t m_numLock = 0;
    uint8_t m_capsLock = 0;
    uint8_t m_scrollLock = 0;
};

// The movie root's four trackers, one per controller, each knowing its own index.
class QvxKeyTrackerSet
{
public:
    QvxKeyTrackerSet()
    {
        for (uint32_t i = 0; i < QvxKeyTracker::kControllerCount; ++i)
            m_trackers[i].SetControllerIndex(uint8_t(i));
    }
    QvxKeyTrackerSet(const QvxKeyTrackerSet&) = delete;
    QvxKeyTrackerSet& operator=(const QvxKeyTrackerSet&) = delete;

    // The tracker of a controller, or null past the last.
    QvxKeyTracker* Get(uint32_t controller)
    {
        return controller < QvxKeyTracker::kControllerCount ? &m_trackers[controller] : nullptr;
    }
    // The same listener for every controller.
    void SetKeyListener(QvxKeyTracker::Listener* listener)
    {
        for (QvxKeyTracker& tracker : m_trackers)
            tracker.SetListener(listener);
    }
    void ResetAll()
    {
        for (QvxKeyTracker& tracker : m_trackers)
            tracker.ResetAll();
    }

private:
    QvxKeyTracker m_trackers[QvxKeyTracker::kControllerCount];
};
