/*
 * Keeps two records of key activity: a bitmap of the keys held now, which IsKeyDown reads, and a
 * ring buffer of transitions, which Queue fills. Both sit behind the check against kMaxKeyCode, so
 * a code out of range changes neither. The lock toggles do not follow the bitmap, and KeyDown and
 * KeyUp do not call the listener: that takes a separate NotifyListener call.
 */
#include "player/input/QvxKeyTracker.h"

#include <cstring>

QvxKeyTracker::QvxKeyTracker()
{
    std::memset(m_queue, 0, sizeof m_queue);
    std::memset(m_keys, 0, sizeof m_keys);
}

void QvxKeyTracker::KeyDown(uint32_t keyCode, uint8_t asciiCode, uint8_t modifiers)
{
    if (keyCode > kMaxKeyCode)
        return;
    // The byte comes from the upper bits of the code, the bit from its low three: key 20 is byte
    // 2, mask 0x10. A repeated key-down leaves the bit set but still queues another entry.
    m_keys[keyCode >> 3] |= uint8_t(1u << (keyCode & 7));
    Queue(keyCode, kKeyDownEvent, asciiCode, modifiers);
}

void QvxKeyTracker::KeyUp(uint32_t keyCode, uint8_t asciiCode, uint8_t modifiers)
{
    if (keyCode > kMaxKeyCode)
        return;
    m_keys[keyCode >> 3] &= uint8_t(~(1u << (keyCode & 7)));
    Queue(keyCode, kKeyUpEvent, asciiCode, modifiers);
}

bool QvxKeyTracker::IsKeyDown(uint32_t keyCode) const
{
    return keyCode <= kMaxKeyCode && (m_keys[keyCode >> 3] & (1u << (keyCode & 7))) != 0;
}

void QvxKeyTracker::SetToggled(uint32_t keyCode, bool state)
{
    switch (keyCode)
    {
    case kCapsLock: m_capsLock = state; break;
    case kNumLock: m_numLock = state; break;
    case kScrollLock: m_scrollLock = state; break;
    default: break;
    }
}

bool QvxKeyTracker::IsToggled(uint32_t keyCode) const
{
    switch (keyCode)
    {
    case kCapsLock: return m_capsLock != 0;
    case kNumLock: return m_numLock != 0;
    case kScrollLock: return m_scrollLock != 0;
    default: return false;
    }
}

void QvxKeyTracker::NotifyListener(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                                   uint32_t eventType)
{
    if (!m_listener)
        return;
    if (eventType == kKeyDownEvent)
        m_listener->OnKeyDown(ctx, keyCode, asciiCode, charCode, m_controller);
    else if (eventType == kKeyUpEvent)
        m_listener->OnKeyUp(ctx, keyCode, asciiCode, charCode, m_controller);
}

void QvxKeyTracker::NotifyKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode)
{
    if (m_listener)
        m_listener->OnKeyEventHandled(keyCode, asciiCode, charCode, m_controller);
}

// Held keys are let go silently: no key-up is queued and the listener hears nothing. The listener
// and controller index stay.
void QvxKeyTracker::ResetAll()
{
    std::memset(m_queue, 0, sizeof m_queue);
    m_writeIndex = m_readIndex = m_queueCount = 0;
    std::memset(m_keys, 0, sizeof m_keys);
    m_numLock = m_capsLock = m_scrollLock = 0;
}

void QvxKeyTracker::Queue(uint32_t keyCode, uint32_t eventType, uint8_t asciiCode, uint8_t modifiers)
{
    // A full queue keeps its oldest transitions.
    if (m_queueCount >= kQueueSize)
        return;
    m_queue[m_writeIndex] = QueueEntry{keyCode, eventType, asciiCode, modifiers};
    m_writeIndex = (m_writeIndex + 1) % kQueueSize;
    ++m_queueCount;
}
