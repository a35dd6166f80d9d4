/*
 * Turns host input into queued entries and later plays them into scripts, focus, buttons and the
 * cursor. HandleEvent and NotifyMouseState convert pixels to twips and queue the result, while key
 * trackers are updated at once. ProcessInput drains the queue through ProcessMouse and
 * ProcessKeyboard, then looks again under mice that stayed still while the display changed. They
 * share the records in m_mice, whose position and buttons follow processed entries, not queued
 * ones. Focus moves asked for by keys gather in one request, applied after the queue is empty.
 */
#include <cstdint>
#include <cfloat>
#include <cmath>

#include "kernel/VCallTimer.h"
#include "kernel/math/VSaturate.h"
#include "player/QvxScriptCharacter.h"
#include "player/button/QvxButtonTracking.h"
#include "player/input/QvxImeHandler.h"
#include "player/input/QvxInputListeners.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// A position in whole twips. Host coordinates are untrusted: NaN counts as 0 and values
// beyond the 32-bit range saturate, where a plain conversion is undefined.
int32_t WholeTwips(float value)
{
    return VSaturate_ToInt32(value);
}

// A wheel delta as the entry keeps it: truncated, and limited to what a signed byte
// holds instead of wrapping (a fast wheel of +200 must not scroll backwards).
int8_t ClampWheel(float delta)
{
    // NaN is the one value unequal to itself. Both range tests below would be false for it, and
    // the conversion would be undefined.
    if (!(delta == delta))
        return 0;
    if (delta >= 127.0f)
        return 127;
    if (delta <= -128.0f)
        return -128;
    // Values here lie strictly between -128 and 127, so the narrowing loses just the fraction: 2.9
    // gives 2 and -0.5 gives 0.
    return int8_t(int32_t(delta));
}

// Key, character and IME events name one of 16 controllers at most.
constexpr uint32_t kMaxKeyboardIndex = 15;
} // namespace

// The state has to be exactly 1; another value, or no runtime yet, counts as off. Button tracking
// then follows one mouse button instead of 16.
bool QvxMovieRoot::AreExtensionsOn() const
{
    return m_runtime && m_runtime->GetExtensionState() == 1;
}

// Scales first, adds the offset in pixels, then multiplies by 20 twips per pixel. With scale 2 and
// offset 10, x = 50 gives (100 + 10) * 20 = 2200. GetMouseState undoes the same steps backwards,
// so the two must change together.
void QvxMovieRoot::PixelsToTwips(float x, float y, float* outX, float* outY) const
{
    float tx = m_viewScaleX * x;
    tx = tx + m_viewOffsetX;
    *outX = tx * 20.0f;
    float ty = m_viewScaleY * y;
    ty = ty + m_viewOffsetY;
    *outY = ty * 20.0f;
}

// Copies the host's lock-key states into the tracker of one keyboard. Keyboards from 4 up have no
// tracker, and a modifiers value of 0 leaves the three toggles as they were instead of switching
// them off.
void QvxMovieRoot::ApplyToggles(uint32_t keyboard, uint8_t modifiers)
{
    QvxKeyTracker* tracker = keyboard < 4 ? m_keys.Get(keyboard) : nullptr;
    if (!tracker || modifiers == 0)
        return;
    tracker->SetToggled(144, (modifiers & QvxInputEvent::kModNumLock) != 0);
    tracker->SetToggled(20, (modifiers & QvxInputEvent::kModCapsLock) != 0);
    tracker->SetToggled(145, (modifiers & QvxInputEvent::kModScrollLock) != 0);
}

// Key and character entries are both pushed as kKey; ProcessKeyboard tells them apart by a nonzero
// keyCode. The code is cut to 16 bits, as it is for the tracker.
void QvxMovieRoot::QueueKeyEntry(const QvxInputEvent::Key& key, bool down)
{
    QvxInputEntry entry;
    entry.kind = QvxInputEntry::kKey;
    entry.charCode = key.charCode;
    entry.keyCode = uint16_t(key.keyCode);
    entry.asciiCode = key.asciiCode;
    entry.modifiers = key.modifiers;
    entry.keyboardIndex = key.keyboardIndex;
    entry.down = down;
    m_input.Push(entry);
}

// Sets no keyCode, because a keyCode of 0 is what leads an entry into the character branch of
// ProcessKeyboard.
void QvxMovieRoot::QueueCharEntry(uint32_t charCode, uint8_t keyboard)
{
    QvxInputEntry entry;
    entry.kind = QvxInputEntry::kKey;
    entry.charCode = charCode;
    entry.modifiers = QvxInputEntry::kCharOnly;
    entry.keyboardIndex = keyboard;
    entry.down = true;
    m_input.Push(entry);
}

uint32_t QvxMovieRoot::HandleEvent(const QvxInputEvent& event)
{
    // Without focus kSetFocus is the one event let through. Even kKillFocus stops here, so a
    // second loss of focus does nothing.
    if (!(m_flags & kFlagFocused) && event.type != QvxInputEvent::kSetFocus)
        return kInputIgnored;
    switch (event.type)
    {
    case QvxInputEvent::kMouseMove:
    case QvxInputEvent::kMouseDown:
    case QvxInputEvent::kMouseUp:
    case QvxInputEvent::kMouseWheel:
    {
        // The index later selects a record in m_mice, so it is held to the array size as well as
        // to the number of mice in use.
        const uint32_t mouse = event.mouse.mouseIndex;
        if (mouse >= m_mouseCount || mouse >= kMaxMice)
            return kInputIgnored;
        float x = 0.0f;
        float y = 0.0f;
        PixelsToTwips(event.mouse.x, event.mouse.y, &x, &y);
        // A move is not pushed as an entry of its own; it is handed over as the mouse's pending
        // move, which a later button or wheel event can cancel.
        if (event.type == QvxInputEvent::kMouseMove)
        {
            m_input.SetPendingMove(mouse, x, y);
            return kInputQueued;
        }
        QvxInputEntry entry;
        entry.kind = QvxInputEntry::kMouse;
        entry.x = x;
        entry.y = y;
        entry.mouseIndex = uint8_t(mouse);
        if (event.type == QvxInputEvent::kMouseWheel)
        {
            entry.wheelDelta = ClampWheel(event.mouse.wheelDelta);
            entry.mouseFlags = QvxInputEntry::kWheel;
        }
        else
        {
            // The entry's button mask has 16 bits: button 2 becomes the value 4, while button 16
            // would be cut off and leave an entry without a button.
            if (event.mouse.button >= 16)
                return kInputIgnored;
            entry.buttons = uint16_t(1u << event.mouse.button);
            entry.mouseFlags = event.type == QvxInputEvent::kMouseDown ? QvxInputEntry::kButtonDown
                                                                      : QvxInputEntry::kButtonUp;
        }
        // The entry carries its own position; a host that passes the smallest normal
        // float as x keeps the pending move.
        if (event.mouse.x != FLT_MIN)
            m_input.CancelPendingMove(mouse);
        m_input.Push(entry);
        return kInputQueued;
    }
    case QvxInputEvent::kKeyDown:
    case QvxInputEvent::kKeyUp:
    {
        const QvxInputEvent::Key& key = event.key;
        if (key.keyboardIndex > kMaxKeyboardIndex)
            return kInputIgnored;
        ApplyToggles(key.keyboardIndex, key.modifiers);
        QvxKeyTracker* tracker = key.keyboardIndex < 4 ? m_keys.Get(key.keyboardIndex) : nullptr;
        const bool down = event.type == QvxInputEvent::kKeyDown;
        // The tracker changes now, but scripts get the key event when ProcessInput reaches the
        // entry, so a polled key state can run ahead of the events.
        if (tracker)
        {
            if (down)
                tracker->KeyDown(key.keyCode & 0xFFFF, key.asciiCode, key.modifiers);
            else
                tracker->KeyUp(key.keyCode & 0xFFFF, key.asciiCode, key.modifiers);
        }
        QueueKeyEntry(key, down);
        // The character goes in right behind its key, because EndKeyPropagation remembers what a
        // taken key types and the next character entry is matched against it. Control codes type
        // nothing: Enter (13) queues the key entry alone.
        if (down && key.charCode > 31 && key.charCode != 127)
            QueueCharEntry(key.charCode, key.keyboardIndex);
        return kInputQueued;
    }
    case QvxInputEvent::kChar:
        if (event.character.keyboardIndex > kMaxKeyboardIndex)
            return kInputIgnored;
        QueueCharEntry(event.character.charCode, event.character.keyboardIndex);
        return kInputQueued;
    case QvxInputEvent::kSetFocus:
    {
        // The lock keys may have changed while the movie had no focus and key events were dropped,
        // so the host's states are taken over here.
        for (uint32_t keyboard = 0; keyboard < 4; ++keyboard)
            ApplyToggles(keyboard, event.focus.modifiers[keyboard]);
        m_flags |= kFlagFocused;
        // FetchImeHandler gives a counted reference or null, which is why a successful fetch is
        // paired with a Release.
        if (QvxImeHandler* ime = FetchImeHandler())
        {
            ime->OnMovieFocusChange(this);
            ime->Release();
        }
        return kInputFocusTaken;
    }
    case QvxInputEvent::kKillFocus:
        SetMovieFocus(false);
        return kInputIgnored;
    case QvxInputEvent::kImeMessage:
    {
        // An installed handler decides the return value alone; the built-in handling runs just
        // when there is none.
        if (QvxImeHandler* ime = FetchImeHandler())
        {
            const uint32_t result = ime->HandleImeEvent(this, event);
            ime->Release();
            return result;
        }
        return HandleImeBuiltIn(event);
    }
    default:
        return kInputIgnored;
    }
}

// Losing focus forgets held keys and buttons, because HandleEvent drops the releases that arrive
// afterwards and a held key would stay down. The flag changes before the IME handler is told, so
// the handler can already read the new state. Gaining focus here leaves the lock toggles alone,
// unlike the kSetFocus event.
void QvxMovieRoot::SetMovieFocus(bool focused)
{
    if (focused)
        m_flags |= kFlagFocused;
    else
    {
        m_keys.ResetAll();
        for (uint32_t mouse = 0; mouse < kMaxMice; ++mouse)
        {
            m_mice[mouse].Reset();
            m_mouseButtons[mouse] = 0;
        }
        m_flags &= ~kFlagFocused;
    }
    if (QvxImeHandler* ime = FetchImeHandler())
    {
        ime->OnMovieFocusChange(this);
        ime->Release();
    }
}

// Reports the processed record, so events still in the queue do not show. A bad mouse index leaves
// the outputs untouched, and null outputs are skipped.
void QvxMovieRoot::GetMouseState(uint32_t mouse, float* x, float* y, uint32_t* buttons)
{
    if (mouse >= m_mouseCount || mouse >= kMaxMice)
        return;
    const QvxMouseRecord& record = m_mice[mouse];
    // A zero scale cannot be inverted; 1 stands in to avoid the division by zero.
    const float scaleX = m_viewScaleX != 0.0f ? m_viewScaleX : 1.0f;
    const float scaleY = m_viewScaleY != 0.0f ? m_viewScaleY : 1.0f;
    // With 2200 twips, offset 10 and scale 2 this gives (110 - 10) / 2 = 50 pixels.
    if (x)
        *x = (record.x / 20.0f - m_viewOffsetX) / scaleX;
    if (y)
        *y = (record.y / 20.0f - m_viewOffsetY) / scaleY;
    if (buttons)
        *buttons = record.buttons;
}

// Serves a host that polls the mouse: it gets the full button state and derives the presses and
// releases itself. The position is set as a pending move and also copied into the button entries.
void QvxMovieRoot::NotifyMouseState(float x, float y, uint32_t buttons, uint32_t mouse)
{
    if (mouse >= m_mouseCount || mouse >= kMaxMice)
        return;
    float tx = 0.0f;
    float ty = 0.0f;
    PixelsToTwips(x, y, &tx, &ty);
    m_input.SetPendingMove(mouse, tx, ty);
    // The XOR keeps the buttons that differ from the processed record. With 1 recorded and 2
    // passed in it is 3, so the loop pushes an up for bit 0 and then a down for bit 1.
    const uint32_t changed = (buttons ^ m_mice[mouse].buttons) & 0xFFFF;
    for (uint32_t b = 0; b < 16; ++b)
    {
        if (!(changed & (1u << b)))
            continue;
        QvxInputEntry entry;
        entry.kind = QvxInputEntry::kMouse;
        entry.x = tx;
        entry.y = ty;
        entry.mouseIndex = uint8_t(mouse);
        entry.buttons = uint16_t(1u << b);
        entry.mouseFlags = (buttons & (1u << b)) ? QvxInputEntry::kButtonDown : QvxInputEntry::kButtonUp;
        m_input.Push(entry);
    }
}

// The result carries no added reference. A caller that runs handlers while using it needs its own,
// as ProcessMouse takes.
QvxCharacter* QvxMovieRoot::GetTopMostEntity(const VPointF& point, uint32_t mouse, bool deepest, QvxCharacter* skip)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallGetTopMostEntity);
    ++m_hitTestCount;
    const float width = m_visibleFrame.right - m_visibleFrame.left;
    const float height = m_visibleFrame.bottom - m_visibleFrame.top;
    // Maps the point to the range -1 to 1 with y pointing up. In a frame 11000 twips wide without
    // offset, x = 2750 gives 0.25 * 2 - 1 = -0.5. An empty frame keeps the earlier values instead
    // of dividing by zero.
    if (width != 0.0f && height != 0.0f)
    {
        m_screenToWorld.screenX = (point.x - m_viewOffsetX * 20.0f) / width * 2.0f - 1.0f;
        m_screenToWorld.screenY = -((point.y - m_viewOffsetY * 20.0f) / height * 2.0f - 1.0f);
    }
    return FindMouseTarget(point, mouse, deepest, skip);
}

// Tests a host pixel against the levels, highest first, and stops at the first hit. Type 2 looks
// for a mouse target, types 0, 1 and 3 are passed on to PointTest, and another type hits nothing.
bool QvxMovieRoot::HitTest(float x, float y, uint32_t type)
{
    float tx = 0.0f;
    float ty = 0.0f;
    PixelsToTwips(x, y, &tx, &ty);
    const VPointF point{tx, ty};
    const float width = m_visibleFrame.right - m_visibleFrame.left;
    const float height = m_visibleFrame.bottom - m_visibleFrame.top;
    if (width != 0.0f && height != 0.0f)
    {
        m_screenToWorld.screenX = (tx - m_viewOffsetX * 20.0f) / width * 2.0f - 1.0f;
        m_screenToWorld.screenY = -((ty - m_viewOffsetY * 20.0f) / height * 2.0f - 1.0f);
    }
    for (uint32_t i = m_levels.Size(); i-- > 0;)
    {
        QvxSprite* sprite = m_levels[i].sprite;
        if (!sprite)
            continue;
        VMatrix2D world;
        sprite->ComputeWorldMatrix(&world);
        VPointF local;
        world.InverseTransformPoint(local, point);
        // A cheap rejection before the real test. The comparison is negated so that a NaN
        // coordinate also skips the level. A sprite with its own 3D transform goes straight to the
        // test.
        if (!sprite->HasOwn3DTransform())
        {
            VRectF bounds;
            sprite->GetBounds(&bounds, VMatrix2D());
            if (!(local.x >= bounds.left && local.x <= bounds.right && local.y >= bounds.top &&
                  local.y <= bounds.bottom))
                continue;
        }
        bool hit = false;
        if (type == 0 || type == 1 || type == 3)
            hit = sprite->PointTest(local, type);
        else if (type == 2)
        {
            // The target search takes the untransformed point, whereas PointTest takes the level's
            // local one.
            QvxMouseSearch search;
            hit = sprite->FindTopMostMouseTarget(point, search) != nullptr;
        }
        if (hit)
            return true;
    }
    return false;
}

void QvxMovieRoot::RequestCursorType(uint32_t mouse, uint32_t cursorType)
{
    if (mouse >= kMaxMice)
        return;
    QvxMouseRecord& record = m_mice[mouse];
    // The script route calls the method on every request, even for an unchanged type. If the
    // context, the global object or the Mouse object cannot be had, control falls through to the
    // host notice below.
    if ((m_flags & kFlagCursorToScript) && AreExtensionsOn() && m_level0)
    {
        // Mouse.setCursorType(type, mouse) in the level-0 context.
        VASRunContext* ctx = m_level0->GetOwnRunContext();
        VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
        VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
        const VASAtom mouseName = global ? ctx->GetLookup().Intern("Mouse") : VASAtom();
        VASVariant mouseClass;
        if (global && !mouseName.IsNull() && global->GetMember(*ctx, mouseName, &mouseClass) &&
            mouseClass.GetObject())
        {
            VASVariant result;
            VAS_InvokeMethodParsed("Mouse.setCursorType", &result, nullptr, *ctx, "%d %d", int(cursorType),
                                   int(mouse));
            record.cursorType = cursorType;
            return;
        }
    }
    // The host hears of changes only, so the record has to hold the last type sent on either
    // route.
    if (cursorType != record.cursorType)
        VAS_NotifyMouseCursor(this, mouse, cursorType);
    record.cursorType = cursorType;
}

namespace
{
// The level sprites, last level first, each with a reference: a handler may unload a
// level while the event travels.
class HeldLevels
{
public:
    explicit HeldLevels(QvxMovieRoot* root)
    {
        // A sprite is referenced once the array has stored it, so the destructor's releases match
        // even when the array could not grow.
        for (uint32_t i = root->GetLevelCount(); i-- > 0;)
            if (QvxSprite* sprite = root->GetLevelSpriteAt(i))
                if (m_sprites.PushBack(sprite))
                    sprite->QvxCharacter::AddRef();
    }
    ~HeldLevels()
    {
        for (QvxSprite* sprite : m_sprites)
            sprite->QvxCharacter::Release();
    }
    // A copy would release the same references a second time.
    HeldLevels(const HeldLevels&) = delete;
    HeldLevels& operator=(const HeldLevels&) = delete;
    const VArray<QvxSprite*>& Get() const { return m_sprites; }

private:
    VArray<QvxSprite*> m_sprites;
};
} // namespace

// Level 0 is required before anything is popped, so without it the entries stay queued.
void QvxMovieRoot::ProcessInput()
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallProcessInput);
    if (!m_level0)
        return;
    // Handlers run during the drain may unload level 0; the hold keeps the sprite alive until the
    // method returns.
    QvxCharacterHold holdLevel0(m_level0);
    QvxFocusMoveRequest request;
    // One bit per mouse that had an entry in this pass; mouse 2 sets the value 4. Those mice have
    // been looked up already and are skipped below.
    uint32_t touched = 0;
    QvxInputEntry entry;
    while (m_input.Pop(&entry))
    {
        if (entry.kind == QvxInputEntry::kKey)
            ProcessKeyboard(entry, &request);
        else if (entry.mouseIndex < kMaxMice)
        {
            touched |= 1u << entry.mouseIndex;
            ProcessMouse(entry);
        }
    }
    if (m_flags & kFlagFramePlayed)
    {
        // A still mouse over a display that moved under it.
        const bool extensions = AreExtensionsOn();
        for (uint32_t mouse = 0; mouse < m_mouseCount && mouse < kMaxMice; ++mouse)
        {
            QvxMouseRecord& record = m_mice[mouse];
            if ((touched & (1u << mouse)) || !(record.flags & QvxMouseRecord::kPositionKnown))
                continue;
            // Making both button states equal keeps the tracking from seeing a press or release
            // again; just the character under the pointer can differ.
            record.previousButtons = record.buttons;
            QvxCharacter* before = record.topMost.Get();
            QvxCharacter* now = GetTopMostEntity(VPointF{record.x, record.y}, mouse, false);
            if (now != before)
            {
                record.previous.Set(before);
                record.topMost.Set(now);
                QvxScriptCharacter* script = now ? now->AsScriptCharacter() : nullptr;
                RequestCursorType(mouse, script ? script->GetCursorType() : QvxScriptCharacter::kCursorArrow);
            }
            QvxButtonTracking::Update(this, mouse, &record, extensions ? 16 : 1);
        }
    }
    // All key entries of the pass wrote into the same request, which is applied once, after the
    // last handler.
    ApplyFocusMove(&request);
    m_flags &= ~kFlagFramePlayed;
}

// Plays one entry in a fixed order: the record is brought up to date first, so handlers already
// see the new position and buttons, and button tracking comes last.
void QvxMovieRoot::ProcessMouse(const QvxInputEntry& entry)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallProcessMouse);
    const uint32_t mouse = entry.mouseIndex;
    QvxMouseRecord& record = m_mice[mouse];
    const bool isUp = entry.mouseFlags == QvxInputEntry::kButtonUp;
    const bool isDown = entry.mouseFlags == QvxInputEntry::kButtonDown && entry.buttons != 0;
    const bool isWheel = entry.mouseFlags == QvxInputEntry::kWheel;

    // 1. The record.
    record.flags |= QvxMouseRecord::kPositionKnown;
    // Saved before the change, so that button tracking can compare the old state with the new one.
    record.previousButtons = record.buttons;
    // With 1 held, a press of 2 gives 3, and a release of 1 then leaves 2. Other held buttons are
    // untouched.
    if (entry.buttons)
    {
        if (isUp)
            record.buttons &= ~uint32_t(entry.buttons);
        else
            record.buttons |= entry.buttons;
    }
    // Drift that stays within the same whole twip is not a move, so it sends no move events and
    // leaves the focus rectangle alone.
    const bool moved = WholeTwips(entry.x) != WholeTwips(record.x) || WholeTwips(entry.y) != WholeTwips(record.y);
    if (moved)
        record.flags |= QvxMouseRecord::kMoved;
    else
        record.flags &= uint8_t(~QvxMouseRecord::kMoved);
    record.x = entry.x;
    record.y = entry.y;
    m_mousePosition[mouse] = VPointF{entry.x, entry.y};
    m_mouseButtons[mouse] = record.buttons;
    // A dragged clip goes where the mouse went before anything is looked up under the
    // pointer: it stays under it, so a release after moves is its own release.
    VASScriptable* dragged = m_drag.character;
    // Dragging follows mouse 0, and the type check guards the cast to a sprite.
    if (moved && mouse == 0 && dragged && dragged->GetObjectType() == kVASObjectSprite)
        static_cast<QvxSprite*>(m_drag.character)->FollowMouseDrag();

    // 2. The character under the pointer.
    const VPointF point{entry.x, entry.y};
    QvxCharacter* before = record.topMost.Get();
    QvxCharacter* target = GetTopMostEntity(point, mouse, false);
    // Handlers in the steps below may remove the target, so it is held until the end of the
    // method.
    if (target)
        target->AddRef();
    record.previous.Set(before);
    record.topMost.Set(target);
    record.flags = uint8_t((record.flags & ~(QvxMouseRecord::kHasTopMost | QvxMouseRecord::kHadTopMost)) |
                           (before ? QvxMouseRecord::kHadTopMost : 0) | (target ? QvxMouseRecord::kHasTopMost : 0));

    // 3. A click may finish the IME's composition.
    if (isDown)
    {
        if (QvxImeHandler* ime = FetchImeHandler())
        {
            if (ime->IsAttachedTo(this))
                ime->OnMouseDown(this, record.buttons, target);
            ime->Release();
        }
    }

    // 4. Clip events.
    uint32_t code = 0;
    // Clip events exist for the primary button. Another button leaves code at 0 and goes on to the
    // listeners and button tracking.
    if (entry.buttons & 1)
        code = isUp ? uint32_t(VASEventId::kMouseUp) : (isDown ? uint32_t(VASEventId::kMouseDown) : 0u);
    if (code || moved)
    {
        // Press and move travel over the same held list, so a level unloaded by the first stays
        // valid for the second.
        HeldLevels levels(this);
        for (QvxSprite* sprite : levels.Get())
        {
            if (code)
            {
                VASEventId event(code);
                event.controllerIndex = uint8_t(mouse);
                sprite->PropagateEvent(event);
            }
            if (moved)
            {
                VASEventId event(VASEventId::kMouseMove);
                event.controllerIndex = uint8_t(mouse);
                sprite->PropagateEvent(event);
            }
        }
    }

    // 5. Moving the mouse hides the focus rectangle.
    if (moved && !FocusSwitch(kSwitchDisableFocusAutoRelease))
        ClearFocusRectFlag(mouse);

    // 6. The wheel.
    QvxScriptCharacter* script = target ? target->AsScriptCharacter() : nullptr;
    if (isWheel && script)
        script->OnMouseWheel(entry.wheelDelta);

    // 7. Mouse listeners.
    if (m_mouseListener && !m_mouseListener->IsEmpty() && (moved || entry.buttons || isWheel) && m_level0)
    {
        VASRunContext* ctx = m_level0->GetOwnRunContext();
        if (ctx)
        {
            if (moved)
                m_mouseListener->OnMouseMove(*ctx, mouse);
            if (isWheel || entry.buttons)
            {
                // Looked up anew, since clip handlers may have changed the display, and in the
                // deepest mode instead of the one used for target.
                QvxCharacter* deepest = GetTopMostEntity(point, mouse, true);
                if (deepest)
                    deepest->AddRef();
                if (isWheel)
                    m_mouseListener->OnMouseWheel(*ctx, mouse, entry.wheelDelta, deepest);
                else
                {
                    // Without extensions just the primary button is reported. Listeners count
                    // buttons from 1: bit 0 arrives as 1 and bit 2 as 3.
                    const uint32_t mask = AreExtensionsOn() ? entry.buttons : (entry.buttons & 1u);
                    // The listener is checked on every pass because a handler may take it away.
                    for (uint32_t b = 0; b < 16 && m_mouseListener; ++b)
                    {
                        if (!(mask & (1u << b)))
                            continue;
                        if (isDown)
                            m_mouseListener->OnMouseDown(*ctx, mouse, b + 1, deepest);
                        else
                            m_mouseListener->OnMouseUp(*ctx, mouse, b + 1, deepest);
                    }
                }
                if (deepest)
                    deepest->Release();
            }
        }
    }

    // 8. The cursor.
    if (target != before)
        RequestCursorType(mouse, script ? script->GetCursorType() : QvxScriptCharacter::kCursorArrow);

    // 9. A primary press moves the keyboard focus of the mouse's group.
    if (isDown && (entry.buttons & 1))
    {
        QvxScriptCharacter* focus = GetFocusHolder(mouse);
        if (script != focus)
        {
            // A holder that releases focus on click loses it even when the click meets nothing
            // focusable. Another holder keeps it until a character that can take focus is clicked.
            const bool canTake = script && script->IsFocusEnabled();
            if (focus && focus->ReleasesFocusOnClick())
                SetFocusTo(canTake ? script : nullptr, target, mouse, QvxScriptCharacter::kFocusByMouse);
            else if (canTake)
                SetFocusTo(script, target, mouse, QvxScriptCharacter::kFocusByMouse);
        }
        if (focus)
            focus->Release();
    }

    // 10. The buttons.
    QvxButtonTracking::Update(this, mouse, &record, AreExtensionsOn() ? 16 : 1);
    if (target)
        target->Release();
}

// Plays one key or character entry. A key entry visits the levels, then the key listener, then
// focus movement; a character entry goes to the focus holder alone.
void QvxMovieRoot::ProcessKeyboard(const QvxInputEntry& entry, QvxFocusMoveRequest* request)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallProcessKeyboard);
    const uint32_t keyboard = entry.keyboardIndex;
    if (entry.keyCode != 0)
    {
        VASEventId event(entry.down ? VASEventId::kKeyDown : VASEventId::kKeyUp);
        event.charCode = entry.charCode;
        event.keyCode = int16_t(entry.keyCode);
        event.asciiCode = entry.asciiCode;
        event.controllerIndex = uint8_t(keyboard);
        event.mouseOver = 0;
        event.flags = uint8_t(entry.modifiers | 0x80);
        // Has to be paired with EndKeyPropagation, which reads and clears the note that a handler
        // took the key.
        BeginKeyPropagation();
        {
            // One flags word for the whole walk: the first key-press handler that takes
            // the key stops the others, on every level.
            uint32_t handled = 0;
            HeldLevels levels(this);
            for (QvxSprite* sprite : levels.Get())
                sprite->PropagateKey(event, keyboard, &handled);
        }
        // For a taken key-down this also stores the character the key types, so that the entry
        // following it is dropped below. With 65 stored, a character 97 matches, because letter
        // case is folded.
        const bool taken = EndKeyPropagation(entry);
        QvxKeyTracker* tracker = keyboard < 4 ? m_keys.Get(keyboard) : nullptr;
        // The listener is told even when a handler took the key; 5 stands for down and 6 for up,
        // here and in MoveFocus.
        if (tracker && m_level0)
            tracker->NotifyListener(m_level0->GetOwnRunContext(), entry.keyCode, entry.asciiCode, entry.charCode,
                                    entry.down ? 5 : 6);
        // A key taken by a handler must not move the focus too. The wish is noted in the request
        // and carried out by ProcessInput.
        if (!FocusSwitch(kSwitchDisableFocusKeys) && !taken)
            MoveFocus(entry.down ? 5 : 6, entry, request);
    }
    else if (entry.charCode != 0 && !TakeSwallowedChar(keyboard, entry.charCode))
    {
        // The holder comes with a reference, because its handler may remove it. Without a holder
        // the character is dropped.
        if (QvxScriptCharacter* focus = GetFocusHolder(keyboard))
        {
            focus->OnCharEvent(entry.charCode, keyboard);
            focus->Release();
        }
    }
}
