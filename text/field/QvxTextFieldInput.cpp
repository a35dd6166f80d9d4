// What a text field does with the movie root's input: mouse events (editor, link
// styles, cursor), keys and typed characters (queued to run in the action phase of the
// same frame), the wheel, focus changes, and the "onChanged" and "onScroller"
// broadcasts. Typed characters pass the field's restrict set first.

#include <cstring>

#include "kernel/text/VUTF8.h"
#include "kernel/text/VUnicode.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxMovieActions.h"
#include "player/QvxMovieFocus.h"
#include "player/QvxMovieInput.h"
#include "player/input/QvxInputQueue.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/QvxCharRangeSet.h"
#include "text/QvxTextLinkState.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxTextFieldInstance.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
// Kinds of the deferred key work.
constexpr int kKeyDownAction = 0;
// The kind travels as a number in the action's arguments. RunKeyAction turns anything outside 0 to
// 2 into -1, so a further kind needs that range widened too.
constexpr int kKeyUpAction = 1;
constexpr int kCharAction = 2;
constexpr uint32_t kInsertKey = 45;

// The character type is checked before the cast to a text field, since the cast itself checks
// nothing. Null, an object that is no character and another kind of character all give null.
QvxTextFieldInstance* FieldOf(VASScriptable* object)
{
    VASScriptTarget* target = object ? object->ToCharacter() : nullptr;
    if (!target)
        return nullptr;
    QvxScriptCharacter* character = static_cast<QvxScriptCharacter*>(target);
    if (character->GetCharacterType() != kQvxCharacterEditText)
        return nullptr;
    return static_cast<QvxTextFieldInstance*>(character);
}

// The deferred "onScroller" of a field.
void BroadcastScroller(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = FieldOf(info.thisObject);
    if (!field)
        return;
    VASVariant self;
    self.SetCharacter(field);
    field->BroadcastEvent("onScroller", &self, 1);
}

bool IsMouseCode(uint32_t code)
{
    return code == VASEventId::kMouseMove || code == VASEventId::kMouseDown || code == VASEventId::kMouseUp;
}
} // namespace

// --- Restrict -------------------------------------------------------------------------------

void QvxTextFieldInstance::SetRestrict(const char* text)
{
    // With null no set is left, and FilterTypedChar then accepts every character. A set that
    // exists but is empty is different: it contains nothing to accept.
    delete m_restrict;
    m_restrict = nullptr;
    if (!text)
        return;
    m_restrict = new (VInOwnerHeap{this}) QvxCharRangeSet();
    if (!m_restrict)
        return;
    // The parse keeps the last character seen and, after a hyphen, the start of an open range. For
    // "a-z^m", `a` is added alone, the hyphen opens a range at 97, `z` adds 26 characters from 97
    // to 122, and `m` is removed.
    bool excluding = false;
    bool havePrevious = false;
    uint32_t previous = 0;
    bool pending = false;
    uint32_t pendingStart = 0;
    const char* cursor = text;
    for (uint32_t c = VUTF8::NextChar(&cursor); c != 0; c = VUTF8::NextChar(&cursor))
    {
        // The caret switches direction each time, so "a-z^m^0-9" goes back to adding for the
        // digits.
        if (c == '^')
        {
            excluding = !excluding;
            continue;
        }
        // The character after a backslash is taken as it stands and skips the tests for caret and
        // hyphen, so "\-" and "\^" name those characters. A backslash at the very end stops the
        // parse.
        if (c == '\\')
        {
            c = VUTF8::NextChar(&cursor);
            if (c == 0)
                break;
        }
        else if (c == '-' && havePrevious)
        {
            // A hyphen opens a range only when a character came before it; at the start of the
            // text it is an ordinary character and is added.
            pending = true;
            pendingStart = previous;
            continue;
        }
        uint32_t first = c;
        uint32_t last = c;
        if (pending)
        {
            first = pendingStart;
            // A range written backwards shrinks to its start, so "z-a" covers `z` alone. This also
            // keeps the count below from wrapping around.
            last = pendingStart <= c ? c : pendingStart;
        }
        const uint32_t count = last - first + 1;
        if (excluding)
        {
            // Excluding from nothing means excluding from everything typable.
            if (m_restrict->IsEmpty())
                m_restrict->Add(0, 0x10000);
            m_restrict->Remove(first, count);
        }
        else
            m_restrict->Add(first, count);
        // After a range this is its end, so in "a-c-e" the second hyphen runs on from `c` and the
        // whole covers `a` to `e`.
        previous = last;
        havePrevious = true;
        pending = false;
    }
}

bool QvxTextFieldInstance::FilterTypedChar(uint32_t charCode, uint32_t* out) const
{
    *out = charCode;
    if (!m_restrict || m_restrict->Contains(charCode))
        return true;
    // A character refused as typed is tried in its other case: with the set "A-Z", a typed `a` is
    // accepted and `*out` becomes `A`. A digit has no other case and is refused at once.
    const uint32_t other = VUnicode::IsLower(charCode) ? VUnicode::ToUpper(charCode) : VUnicode::ToLower(charCode);
    if (other == charCode || !m_restrict->Contains(other))
        return false;
    *out = other;
    return true;
}

// --- Broadcasts ------------------------------------------------------------------------------

void QvxTextFieldInstance::BroadcastEvent(const char* name, const VASVariant* args, uint32_t count)
{
    QvxCharacterHold hold(this);
    VASScriptObject* object = GetOwnObject();
    VASRunContext* ctx = GetEnvironment();
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (!object || !runtime)
        return;
    // The field is the first of its own listeners; a field whose object has no listener
    // list hears the event through its own handler alone.
    VASVariant listeners;
    // The event reaches the field's own handler in one way only: a broadcast that succeeds returns
    // here, and the direct call below is for when there is no list or the broadcast reports false.
    if (object->GetMemberRaw(ctx->GetLookup(), runtime->GetBuiltin(kVASBuiltinListeners), &listeners) &&
        listeners.GetObject() && VAS_BroadcastEvent(*ctx, object, name, args, count))
        return;
    VASVariant handler;
    const VASAtom atom = ctx->GetLookup().Intern(name);
    if (atom.IsNull() || !object->FindMember(ctx->GetLookup(), atom, &handler))
        return;
    CallFunction(handler, args, count);
}

// A field has at most one such action waiting, so scrolling several times before the queue runs
// yields a single "onScroller".
void QvxTextFieldInstance::QueueScroller()
{
    QvxMovieActions* root = QvxMovieActions::Of(GetScriptRoot());
    if (!root || (GetFlags() & kQvxCharacterUnloaded))
        return;
    QvxDeferredActions& queue = root->GetActionQueue();
    // The probe describes the action only for comparison. Its character is assigned directly, not
    // through SetCharacter, and is cleared again before the probe is destroyed, so that it makes
    // no claim on the field.
    QvxDeferredAction probe;
    probe.kind = QvxDeferredAction::kNative;
    probe.character = this;
    probe.native = BroadcastScroller;
    const bool queued = queue.FindEquivalent(4, probe) != nullptr;
    probe.character = nullptr;
    if (queued)
        return;
    // The level has to be the same 4 that was searched above, or the search would miss an entry
    // that is already waiting.
    QvxDeferredAction* entry = queue.InsertEntry(4);
    if (!entry)
        return;
    entry->kind = QvxDeferredAction::kNative;
    entry->SetCharacter(this);
    entry->native = BroadcastScroller;
}

// --- Keys and characters ---------------------------------------------------------------------

bool QvxTextFieldInstance::QueueKeyAction(int kind, uint32_t value)
{
    QvxMovieActions* root = QvxMovieActions::Of(GetScriptRoot());
    QvxDeferredAction* entry = root ? root->GetActionQueue().InsertEntry(4) : nullptr;
    if (!entry)
        return false;
    entry->kind = QvxDeferredAction::kNative;
    entry->SetCharacter(this);
    entry->native = RunKeyAction;
    // RunKeyAction reads these by position: kind first, then value. The value goes as a double
    // because that holds every uint32_t exactly, while int32_t would turn anything from 2147483648
    // up negative.
    entry->arguments.PushBack(VASVariant(int32_t(kind)));
    entry->arguments.PushBack(VASVariant(double(value)));
    return true;
}

bool QvxTextFieldInstance::OnKeyEvent(const VASEventId& event, uint32_t* handled)
{
    QvxMovieFocus* root = QvxMovieFocus::Of(GetScriptRoot());
    if (!root)
        return false;
    const uint32_t controller = event.controllerIndex;
    const uint32_t group = root->GetControllerFocusGroup(controller);
    // Each focus group has a bit in `*handled`: group 2 uses the value 4. From group 16 on the bit
    // is 0, which avoids an oversized shift and means the event is neither blocked by the mask nor
    // marked in it.
    const uint32_t bit = group < 16 ? 1u << group : 0u;
    if ((handled && (*handled & bit)) || !root->IsFocusedCharacter(this, controller))
        return false;
    if (event.code != VASEventId::kKeyDown && event.code != VASEventId::kKeyUp)
        return false;
    // The key is packed in the low 16 bits and the flags above it: key 65 with flags 1 gives
    // 65601, which RunKeyAction takes apart. The focused field claims the event even when nothing
    // is queued.
    if (GetEditor() && (!IsReadOnly() || IsSelectable()))
        QueueKeyAction(event.code == VASEventId::kKeyDown ? kKeyDownAction : kKeyUpAction,
                       (uint32_t(uint16_t(event.keyCode)) | (uint32_t(event.flags) << 16)));
    if (handled)
        *handled |= bit;
    return true;
}

bool QvxTextFieldInstance::OnCharEvent(uint32_t charCode, uint32_t controller)
{
    // True here means only that the field did not refuse the character; false is kept for one its
    // restrict set turns away. The sign is tested before the cast, as -1 stands for no focus.
    if (!GetMovieRoot() || !GetEditor() || (IsReadOnly() && !IsSelectable()) ||
        m_focusController < 0 || uint32_t(m_focusController) != controller)
        return true;
    uint32_t typed = charCode;
    // The filter runs when the character is typed, not when the queued action runs, so a later
    // change of the restrict set does not affect characters already waiting.
    if (!FilterTypedChar(charCode, &typed))
        return false;
    QueueKeyAction(kCharAction, typed);
    return true;
}

void QvxTextFieldInstance::RunKeyAction(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = FieldOf(info.thisObject);
    QvxTextEditor* editor = field ? field->GetEditor() : nullptr;
    // The conditions checked at queuing are checked again, because the action runs later and the
    // editor may have gone or changed mode by then.
    if (!editor || (editor->IsReadOnly() && !editor->IsSelectable()))
        return;
    QvxCharacterHold hold(field);
    // The editor is kept alive by its own reference until the end, in case handling the key makes
    // the field drop it. Any new exit below has to pass the matching release.
    editor->AddRef();
    const double kindValue = info.Arg(0).ToNumber(info.ctx);
    const double wordValue = info.Arg(1).ToNumber(info.ctx);
    // The ranges are tested before the casts because converting NaN or an out-of-range double to
    // an integer is undefined. NaN fails both comparisons, so it gives -1 here and 0 for the word.
    const int kind = kindValue >= 0.0 && kindValue <= 2.0 ? int(kindValue) : -1;
    const uint32_t word = wordValue >= 0.0 && wordValue <= 4294967295.0 ? uint32_t(wordValue) : 0;
    const uint32_t key = word & 0xFFFF;
    const uint32_t modifiers = ((word >> 16) & 0xFF) | 0x80;
    switch (kind)
    {
    case kKeyDownAction:
        editor->OnKeyDown(key, modifiers);
        // The mode flips after the editor has seen the key, and it is set through the field rather
        // than on the editor directly.
        if (key == kInsertKey)
            field->SetOverwriteMode(!editor->IsOverwriteMode());
        break;
    case kKeyUpAction:
        editor->OnKeyUp(key, modifiers);
        break;
    case kCharAction:
    {
        // A host may give a character above U+FFFF whole: the text holds its pair.
        char16_t units[2];
        // U+1F600, for example, becomes the units D83D and DE00. The second is offered only when
        // the editor took the first, so a refused first half never leaves the other half alone in
        // the text.
        const unsigned count = VUTF8::PutWideChar(units, word);
        if (editor->InsertChar(units[0]) && count == 2)
            editor->InsertChar(units[1]);
        break;
    }
    default:
        break;
    }
    editor->Release();
    field->InvalidateRoot();
}

// --- Mouse -------------------------------------------------------------------------------------

void QvxTextFieldInstance::PropagateEvent(const VASEventId& event)
{
    // Mouse events go through even when the field is hidden, because OnMouseEvent still has to end
    // link states and a drag; it checks visibility itself later on.
    if (IsMouseCode(event.code))
        OnMouseEvent(event);
    else if (IsShown())
        OnEvent(event);
}

void QvxTextFieldInstance::OnMouseEvent(const VASEventId& event)
{
    QvxMovieInput* root = QvxMovieInput::Of(GetScriptRoot());
    if (!root || !m_view)
        return;
    QvxCharacterHold hold(this);
    // An index beyond the supported mice is treated as mouse 0, which keeps the record lookups
    // below in range.
    const uint32_t mouse = event.controllerIndex < QvxMovieInput::kMaxMice ? event.controllerIndex : 0;
    if (event.code == VASEventId::kMouseMove)
        FollowMouseDrag();
    QvxViewDocument* document = m_view->GetDocument();
    // Plain links only affect the cursor. Link states are followed only with a style sheet, and
    // `m_linkState` is used below only when `styledLinks` holds.
    const bool links = (m_fieldFlags & kHtml) && document->HoldsLinks();
    const bool styledLinks = links && HasStyleSheet();
    QvxTextEditor* editor = GetEditor();
    if (root->GetMouseRecord(mouse).topMost.Get() != this)
    {
        if (styledLinks)
        {
            // With the mouse no longer on this field, a pressed link is released first and then
            // rolled out, the same order used wherever a link is left.
            OnLinkEvent(QvxTextLinkState::kRelease, mouse, nullptr);
            OnLinkEvent(QvxTextLinkState::kRollOut, mouse, nullptr);
        }
        // A selection drag keeps the mouse after it left the field.
        if (!editor || !editor->IsMouseSelecting())
        {
            ExecuteEvent(event);
            return;
        }
    }
    // A hidden field stops here without running its event handlers, unlike the branch above, which
    // runs them before leaving.
    if (!IsShown())
        return;
    const VPointF local = MouseInField(mouse);
    const VRectF rect = m_view->GetViewRect();
    // The editor takes field coordinates, while the link test wants them relative to the view's
    // rectangle: a local x of 2000 with the left edge at 40 gives 1960.
    const float vx = local.x - rect.left;
    const float vy = local.y - rect.top;
    const uint32_t buttons = root->GetMouseRecord(mouse).buttons;
    int32_t range[2] = {-1, -1};
    if (event.code == VASEventId::kMouseMove)
    {
        if (editor)
            editor->OnMouseMove(local.x, local.y);
        if (styledLinks)
        {
            const bool over = m_view->GetLinkAtPoint(vx, vy, range);
            if (over)
            {
                // The current link is numbered from 1, with 0 for none, hence the subtraction when
                // its run is fetched.
                const uint32_t current = m_linkState->GetCurrentLink(mouse);
                if (current)
                {
                    const QvxTextLinkRun& run = m_linkState->RunAt(current - 1);
                    // The two overlap test treats ends as exclusive. A run at 10 of length 5
                    // matches the range 12 to 15, but not 15 to 20, since 15 is not below 15. The
                    // sum is taken in 64 bits so that it cannot overflow.
                    const bool same = int64_t(run.start) < range[1] && range[0] < int64_t(run.start) + run.length;
                    if (!same)
                    {
                        // Two links can touch with no gap between them, so the mouse may never be
                        // seen off a link. The old one is therefore left here before the new one
                        // is entered.
                        OnLinkEvent(QvxTextLinkState::kRelease, mouse, nullptr);
                        OnLinkEvent(QvxTextLinkState::kRollOut, mouse, nullptr);
                    }
                }
                OnLinkEvent((buttons & 1) ? QvxTextLinkState::kPress : QvxTextLinkState::kHover, mouse, range);
            }
            else
            {
                OnLinkEvent(QvxTextLinkState::kRelease, mouse, nullptr);
                OnLinkEvent(QvxTextLinkState::kRollOut, mouse, nullptr);
            }
            // The flag has to be set before the cursor is requested, because GetCursorType reads
            // it.
            SetFieldFlag(kOverLink, over);
            root->RequestCursorType(mouse, GetCursorType());
        }
        else if (links)
        {
            SetFieldFlag(kOverLink, m_view->GetLinkAtPoint(vx, vy, nullptr));
            root->RequestCursorType(mouse, GetCursorType());
        }
        else if (m_fieldFlags & kOverLink)
        {
            // Reached when the text no longer holds links but the flag remains from when it did;
            // otherwise the hand cursor would stay.
            SetFieldFlag(kOverLink, false);
            root->RequestCursorType(mouse, GetCursorType());
        }
    }
    else if (event.code == VASEventId::kMouseDown)
    {
        if (styledLinks && (buttons & 1) && m_view->GetLinkAtPoint(vx, vy, range))
            OnLinkEvent(QvxTextLinkState::kPress, mouse, range);
        if (editor)
        {
            // The playlist membership is brought up to date after the editor has handled the
            // button, as the press may change what the editor is doing.
            editor->OnMouseDown(local.x, local.y, buttons);
            UpdatePlayListMembership();
        }
    }
    else
    {
        // Of the three codes PropagateEvent sends here, only the button's release is left. The
        // link under the mouse is released by its range first, then a release without a range
        // follows.
        if (styledLinks && m_view->GetLinkAtPoint(vx, vy, range))
        {
            OnLinkEvent(QvxTextLinkState::kRelease, mouse, range);
            OnLinkEvent(QvxTextLinkState::kRelease, mouse, nullptr);
        }
        if (editor)
        {
            editor->OnMouseUp(local.x, local.y, buttons);
            UpdatePlayListMembership();
        }
    }
    ExecuteEvent(event);
}

bool QvxTextFieldInstance::OnMouseWheel(int delta)
{
    if (!m_view || !(m_fieldFlags & kMouseWheelEnabled) || !IsSelectable())
        return false;
    // The scroll position is unsigned, so the sum is done in signed 64 bits and then held in
    // range. At 2 a delta of 3 gives -1 and so 0; at 9 of 10 a delta of -3 gives 12 and so 10.
    const int64_t wanted = int64_t(m_view->GetScroll()) - delta;
    const int64_t most = int64_t(m_view->GetMaxScroll());
    m_view->SetScroll(uint32_t(wanted < 0 ? 0 : (wanted > most ? most : wanted)));
    InvalidateRoot();
    return true;
}

uint32_t QvxTextFieldInstance::GetCursorType()
{
    if (m_fieldFlags & kOverLink)
        return kCursorHand;
    return IsSelectable() ? kCursorIBeam : kCursorArrow;
}

// --- Focus -----------------------------------------------------------------------------------

bool QvxTextFieldInstance::IsTabable()
{
    if (!IsShown() || IsReadOnly())
        return false;
    // One bit holds the value and the other says that a script set it. With neither, the
    // prototype's "tabEnabled" decides, and if that is undefined the field can be tabbed to. A
    // value set to false gives false.
    const uint32_t flags = GetScriptFlags() & (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
    if (flags == 0)
    {
        VASScriptObject* prototype = GetPrototype();
        VASRunContext* ctx = GetEnvironment();
        if (prototype && ctx)
        {
            const VASAtom name = ctx->GetLookup().Intern("tabEnabled");
            VASVariant value;
            if (!name.IsNull() && prototype->GetMemberRaw(ctx->GetLookup(), name, &value) && !value.IsUndefined())
                return value.ToBoolean(*ctx);
        }
    }
    return flags == 0 || flags == (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
}

void QvxTextFieldInstance::AutoSelectAll()
{
    if (IsSelectable() && !(m_fieldFlags & kNoAutoSelection))
        SetSelection(0, int32_t(m_view ? m_view->GetDocument()->GetLength() : 0));
}

void QvxTextFieldInstance::OnFocusChange(bool gained, VASScriptTarget* other, uint32_t controller, uint32_t reason)
{
    QvxCharacterHold hold(this);
    if (IsSelectable())
    {
        if (gained)
        {
            // Focus gained by the mouse leaves the selection alone, since the click itself places
            // it; selecting everything would override that.
            if (reason != kFocusByMouse)
                AutoSelectAll();
            // OnCharEvent compares this with the controller of each typed character, so it must be
            // set on gain and go back to -1 on loss, or characters would be refused or taken
            // wrongly.
            m_focusController = int32_t(controller);
            if (QvxTextEditor* editor = GetEditor())
            {
                editor->UseFocusedSelectionColors();
                editor->ShowCaret(true, true);
            }
        }
        else
        {
            m_focusController = -1;
            if (QvxTextEditor* editor = GetEditor())
            {
                if (!(m_fieldFlags & kAlwaysShowSelection))
                    editor->SetSelection(0, 0);
                editor->UseUnfocusedSelectionColors();
                editor->ShowCaret(false, false);
            }
        }
        InvalidateRoot();
    }
    // A field that can be neither edited nor selected leaves before the base class is told of the
    // change.
    if (IsReadOnly() && !IsSelectable())
        return;
    QvxTextEditor* editor = GetEditor();
    if (gained && editor)
    {
        // For a field that is editable but not selectable this is the only place that shows the
        // caret, because the block above is skipped for it.
        editor->ShowCaret(true, true);
        InvalidateRoot();
    }
    QvxScriptCharacter::OnFocusChange(gained, other, controller, reason);
    if (editor && !editor->IsReadOnly())
    {
        // The flag is raised just before the membership is updated, so that this update already
        // sees it.
        m_fieldFlags |= kCheckPlayList;
        UpdatePlayListMembership();
    }
}
