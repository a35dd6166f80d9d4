/*
 * Keeps the keyboard focus of a movie, one holder per focus group, and moves it on Tab, arrow keys
 * or script calls. A key move runs in three steps on a QvxFocusMoveRequest: PrepareFocusMove
 * builds or reuses the group's sorted tab list, MoveFocus picks an index in it, and ApplyFocusMove
 * hands the chosen character to SetFocusTo. Controllers map to groups through GroupOf, and the
 * list, the last arrow key and the band rectangle are shared by a group's controllers. Focus
 * events may run scripts, so characters are held by reference across them. DrawFocusRects paints
 * the frame around the focused character.
 */
#include <cfloat>
#include <cmath>

#include "player/QvxScriptCharacter.h"
#include "player/input/QvxImeHandler.h"
#include "player/input/QvxTabOrder.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"

namespace
{
QvxScriptCharacter* AsScript(QvxCharacter* character)
{
    return character ? character->AsScriptCharacter() : nullptr;
}

// A character that is unloading counts as off the list, so it gets no focus events and cannot
// refuse to lose the focus.
bool OnDisplayList(const QvxCharacter* character)
{
    return character && !(character->GetFlags() & kQvxCharacterUnloading);
}

bool IsEditText(const QvxScriptCharacter* character)
{
    return character && character->GetCharacterType() == kQvxCharacterEditText;
}

// Holds a reference for a span in which scripts may run.
class Held
{
public:
    explicit Held(QvxScriptCharacter* character) : m_character(character)
    {
        if (m_character)
            m_character->AddRef();
    }
    ~Held()
    {
        if (m_character)
            m_character->Release();
    }
    // A copy would release a second time the one reference taken by the constructor.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    QvxScriptCharacter* m_character;
};

// The four arrow codes are consecutive, and MoveFocus relies on that when it tests for an arrow
// with a range check.
enum : uint16_t
{
    kKeyTab = 9,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
};

// Rounds towards negative infinity, not towards zero, so the two directions differ: 30 twips give
// 1 pixel, while -30 twips give -2.
int64_t WholePixels(double twips)
{
    return int64_t(std::floor(twips / 20.0));
}
} // namespace

// --- Focus holders -------------------------------------------------------------------------

void QvxMovieRoot::SetFocusedCharacter(uint32_t controller, QvxScriptCharacter* character)
{
    if (controller < kMaxControllers)
        GroupOf(controller).focused.Set(character);
}

bool QvxMovieRoot::IsFocusedCharacter(const QvxScriptCharacter* character, uint32_t controller)
{
    // The null test keeps a group without focus from matching a null character.
    return character && controller < kMaxControllers && GroupOf(controller).focused.Get() == character;
}

bool QvxMovieRoot::IsFocusRectShown(uint32_t controller) const
{
    return controller < kMaxControllers && GroupOf(controller).focusRectShown;
}

void QvxMovieRoot::SetFocusRectShown(uint32_t controller, bool shown)
{
    if (controller < kMaxControllers)
        GroupOf(controller).focusRectShown = shown;
}

// Returns the holder with a reference added, which the caller must release; null when the
// controller is out of range or nothing has the focus.
QvxScriptCharacter* QvxMovieRoot::GetFocusHolder(uint32_t controller)
{
    if (controller >= kMaxControllers)
        return nullptr;
    QvxScriptCharacter* holder = AsScript(GroupOf(controller).focused.Get());
    if (holder)
        holder->AddRef();
    return holder;
}

bool QvxMovieRoot::IsFocused(const QvxScriptCharacter* character)
{
    if (!character)
        return false;
    for (uint32_t g = 0; g < m_focusGroupCount && g < kMaxControllers; ++g)
        if (m_focusGroups[g].focused.Get() == character)
            return true;
    return false;
}

// The modal clip is kept as a path reference and resolved anew on each call, so the result can be
// null although a clip was set. No reference is added here to the character returned.
QvxScriptCharacter* QvxMovieRoot::GetModalClip(uint32_t controller)
{
    if (controller >= kMaxControllers)
        return nullptr;
    QvxCharacterPathRef* ref = GroupOf(controller).modalClip;
    VASScriptTarget* target = ref ? ResolvePathRef(ref) : nullptr;
    return target ? static_cast<QvxScriptCharacter*>(target) : nullptr;
}

void QvxMovieRoot::SetModalClip(QvxScriptCharacter* clip, uint32_t controller)
{
    if (controller >= kMaxControllers)
        return;
    QvxFocusGroup& group = GroupOf(controller);
    QvxCharacterPathRef* ref = clip ? clip->GetPathRef() : nullptr;
    // The new reference is taken before the old one is released, so setting the same clip again
    // cannot drop its last reference in between.
    if (ref)
        ref->AddRef();
    if (group.modalClip)
        group.modalClip->Release();
    group.modalClip = ref;
    // The cached list was collected under the previous modal clip, so it has to be rebuilt on the
    // next move.
    group.ClearTabList();
}

// Walks the whole m_focusGroups array, not just the first m_focusGroupCount entries, and sends no
// focus events. The input method handler is detached only when the movie is being destroyed.
void QvxMovieRoot::ReleaseInputState(bool destroying)
{
    for (QvxFocusGroup& group : m_focusGroups)
    {
        group.ClearTabList();
        group.focused.Clear();
        if (group.modalClip)
        {
            group.modalClip->Release();
            group.modalClip = nullptr;
        }
        group.focusRectShown = false;
        group.lastKey = 0;
    }
    for (QvxMouseRecord& record : m_mice)
    {
        record.topMost.Clear();
        record.previous.Clear();
        record.active.Clear();
    }
    m_input.Clear();
    if (destroying && m_store)
    {
        if (QvxImeHandler* ime = FetchImeHandler())
        {
            if (ime->IsAttachedTo(this))
                ime->OnMovieDestroyed();
            ime->SetComposingField(nullptr);
            ime->Release();
        }
    }
}

// --- Changing the focus --------------------------------------------------------------------

void QvxMovieRoot::SetFocusTo(QvxScriptCharacter* newFocus, QvxCharacter* clicked, uint32_t controller,
                              uint32_t reason)
{
    // Entry point for changes by key or mouse. The handlers of both characters run at once, but
    // the change itself is queued when the runtime offers a queue, so the group may still name the
    // old holder when this returns.
    if (controller >= kMaxControllers)
        return;
    QvxScriptCharacter* current = AsScript(GroupOf(controller).focused.Get());
    if (newFocus == current)
        return;
    Held holdCurrent(current);
    if (QvxImeHandler* ime = FetchImeHandler())
    {
        // The input method handler may substitute another target, so the comparison with the
        // current holder is repeated, and the reference on the new focus is taken only afterwards.
        newFocus = ime->OnFocusChange(this, current, newFocus, clicked);
        ime->Release();
        if (newFocus == current)
            return;
    }
    Held holdNew(newFocus);
    // The current holder can refuse by returning false, which leaves everything as it was.
    if (current && OnDisplayList(current) && !current->OnKeyboardFocusOut(newFocus, controller, reason))
        return;
    if (newFocus)
        newFocus->OnKeyboardFocusIn(controller);
    // The change runs with the queued actions through Selection; a movie whose runtime
    // has no Selection class still moves its focus.
    if (VAS_GetClassServices().queueFocusEvent && m_runtime)
        VAS_QueueFocusEvent(m_runtime, newFocus, controller, reason);
    else
        ChangeFocus(newFocus, controller, reason);
}

// Makes the change without asking the old holder for consent; callers that want its consent call
// OnKeyboardFocusOut first. The old character is told while the group still names it, the new one
// after the group names it, and the broadcast to script listeners comes last.
void QvxMovieRoot::ChangeFocus(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason)
{
    if (controller >= kMaxControllers)
        return;
    QvxFocusGroup& group = GroupOf(controller);
    QvxScriptCharacter* old = AsScript(group.focused.Get());
    if (newFocus == old)
        return;
    Held holdOld(old);
    Held holdNew(newFocus);
    if (old && OnDisplayList(old))
        old->OnFocusChange(false, newFocus, controller, reason);
    group.focused.Set(newFocus);
    if (newFocus)
        newFocus->OnFocusChange(true, old, controller, reason);
    if (m_runtime)
        VAS_BroadcastSetFocus(m_runtime, old, newFocus, controller);
}

// Unlike SetFocusTo, this makes the change before it returns and tells the new character of its
// keyboard focus only after the group holds it.
void QvxMovieRoot::SetFocusImmediate(QvxScriptCharacter* newFocus, uint32_t controller)
{
    if (controller >= kMaxControllers)
        return;
    QvxScriptCharacter* old = AsScript(GroupOf(controller).focused.Get());
    if (newFocus == old)
        return;
    Held holdOld(old);
    Held holdNew(newFocus);
    if (old && OnDisplayList(old) &&
        !old->OnKeyboardFocusOut(newFocus, controller, QvxScriptCharacter::kFocusByKeyOrScript))
        return;
    ChangeFocus(newFocus, controller, QvxScriptCharacter::kFocusByKeyOrScript);
    if (newFocus)
        newFocus->OnKeyboardFocusIn(controller);
}

void QvxMovieRoot::SetFocusFromScript(QvxScriptCharacter* newFocus, uint32_t controller)
{
    if (controller >= kMaxControllers)
        return;
    QvxFocusGroup& group = GroupOf(controller);
    QvxScriptCharacter* current = AsScript(group.focused.Get());
    Held holdCurrent(current);
    if (QvxImeHandler* ime = FetchImeHandler())
    {
        newFocus = ime->OnFocusChange(this, current, newFocus, nullptr);
        ime->Release();
    }
    Held holdNew(newFocus);
    // A null focus also counts as not being edit text, so clearing the focus goes through the
    // rectangle handling below. For an edit field the flag is left as it was.
    const bool show = !IsEditText(newFocus);
    if (show)
        group.focusRectShown = true;
    // With no last key, the next arrow move starts a new band from the new character instead of
    // continuing the old run.
    group.lastKey = 0;
    SetFocusImmediate(newFocus, controller);
    if (show)
    {
        // The rectangle stays on only if the character and each of its parents are shown; one
        // hidden ancestor, or a null focus, turns it off.
        bool shown = newFocus != nullptr;
        for (QvxCharacter* c = newFocus; shown && c; c = c->GetParent())
            shown = c->IsShown();
        group.focusRectShown = shown;
    }
}

void QvxMovieRoot::DropFocusOf(QvxScriptCharacter* character)
{
    if (!character)
        return;
    for (uint32_t g = 0; g < m_focusGroupCount && g < kMaxControllers; ++g)
    {
        QvxFocusGroup& group = m_focusGroups[g];
        // Peek is used because Get no longer yields a character that is unloading.
        if (group.focused.Peek() != character)
            continue;
        // The character is already unloading, so the holder reads it as gone and
        // SetFocusImmediate would see no change: the change it would make for a character
        // off the display list is made here (no events to the character, the broadcast
        // for the group's first controller; the others then have no focus to lose).
        Held hold(character);
        group.focused.Clear();
        const uint32_t controllers = GetControllersInFocusGroup(g);
        // Finds the lowest controller bit in the group's mask and stops there: a mask of binary
        // 0110 broadcasts for controller 1 only.
        for (uint32_t c = 0; c < kMaxControllers; ++c)
        {
            if (!(controllers & (1u << c)))
                continue;
            if (m_runtime)
                VAS_BroadcastSetFocus(m_runtime, character, nullptr, c);
            break;
        }
    }
}

// Turns the rectangle off without moving the focus. The holder is asked as if it were losing the
// focus to nothing, and a refusal keeps the rectangle on.
void QvxMovieRoot::ClearFocusRectFlag(uint32_t controller)
{
    if (controller >= kMaxControllers)
        return;
    QvxFocusGroup& group = GroupOf(controller);
    if (!group.focusRectShown)
        return;
    QvxScriptCharacter* focus = AsScript(group.focused.Get());
    Held hold(focus);
    if (focus && OnDisplayList(focus) &&
        !focus->OnKeyboardFocusOut(nullptr, controller, QvxScriptCharacter::kFocusByKeyOrScript))
        return;
    group.focusRectShown = false;
}

// --- Tab order ------------------------------------------------------------------------------

void QvxMovieRoot::FocusRectInRoot(QvxScriptCharacter* character, VRectF* out)
{
    // Bounds are brought into one common space, so that characters under different parents can be
    // sorted and compared by position.
    VRectF local;
    character->GetFocusBounds(&local);
    VMatrix2D world;
    character->ComputeWorldMatrix(&world);
    world.TransformRectBounds(*out, local);
}

void QvxMovieRoot::PrepareFocusMove(QvxFocusMoveRequest* request, const QvxInputEntry& key, bool includeAll)
{
    // Preparing again does nothing. SearchFocusByScript depends on this: it prepares with its own
    // options and start, and the call inside MoveFocus must not overwrite them.
    if (request->prepared)
        return;
    const uint32_t controller = key.keyboardIndex < kMaxControllers ? key.keyboardIndex : 0;
    QvxFocusGroup& group = GroupOf(controller);
    request->group = &group;
    // The request works on copies of the group's last key and band. ApplyFocusMove writes them
    // back, so a search that is not applied leaves the current arrow run untouched.
    request->lastKey = group.lastKey;
    request->rect = group.lastRect;
    request->includeAll = includeAll;
    request->forced = false;
    request->controller = uint8_t(controller);
    BuildTabList(request);
    QvxScriptCharacter* current = AsScript(group.focused.Get());
    if (current)
        current->AddRef();
    // The request owns a reference to its current character, so an earlier one is released before
    // it is replaced.
    if (request->current)
        request->current->Release();
    request->current = current;
    // An index of -1 means the current character is not in the list, and the search then starts
    // from one end of it.
    request->index = -1;
    for (uint32_t i = 0; current && i < group.tabList.Size(); ++i)
        if (group.tabList[i] == current)
            request->index = int32_t(i);
    request->prepared = true;
}

void QvxMovieRoot::BuildTabList(QvxFocusMoveRequest* request)
{
    QvxFocusGroup& group = *request->group;
    // A list built without includeAll may lack stops and cannot serve a request that wants them
    // all. The reverse is fine: a complete list also serves ordinary moves, because MoveFocus
    // checks IsTabEnabled for each candidate. ClearTabList has to drop the built flag here, or the
    // next test would keep the shorter list.
    if (request->includeAll && !(group.flags & QvxFocusGroup::kTabListComplete))
        group.ClearTabList();
    if (group.flags & QvxFocusGroup::kTabListBuilt)
        return;
    QvxTabRecord record;
    record.includeAll = request->includeAll;
    // A scope set by SearchFocusByScript takes precedence over the modal clip; without either, the
    // stops come from all levels, last entry of m_levels first.
    QvxScriptCharacter* modal = m_focusScope ? m_focusScope : GetModalClip(request->controller);
    if (modal)
    {
        Held hold(modal);
        modal->CollectTabStops(&record);
    }
    else
    {
        // The levels are collected from a copy with references, so the walk does not depend on
        // m_levels staying unchanged. A sprite is referenced only if PushBack succeeded, which
        // keeps the releases below in balance.
        VArray<QvxSprite*> levels;
        for (uint32_t i = m_levels.Size(); i-- > 0;)
            if (m_levels[i].sprite && levels.PushBack(m_levels[i].sprite))
                m_levels[i].sprite->QvxCharacter::AddRef();
        for (QvxSprite* sprite : levels)
        {
            sprite->CollectTabStops(&record);
            sprite->QvxCharacter::Release();
        }
    }
    VArray<QvxTabOrder::Entry> entries;
    if (entries.Reserve(record.list.Size()))
    {
        for (QvxScriptCharacter* character : record.list)
        {
            QvxTabOrder::Entry entry{character, VRectF(), character->GetTabIndex()};
            FocusRectInRoot(character, &entry.rect);
            entries.PushBack(entry);
        }
    }
    QvxTabOrder::Sort(entries.Data(), entries.Size(), record.tabIndexMode);
    group.ClearTabList();
    if (group.tabList.Reserve(entries.Size()))
    {
        for (const QvxTabOrder::Entry& entry : entries)
        {
            // The group's list owns one reference per entry.
            entry.character->AddRef();
            group.tabList.PushBack(entry.character);
        }
    }
    group.flags = uint8_t(QvxFocusGroup::kTabListBuilt | (request->includeAll ? QvxFocusGroup::kTabListComplete : 0));
}

void QvxMovieRoot::ResetTabLists()
{
    for (QvxFocusGroup& group : m_focusGroups)
        group.ClearTabList();
}

void QvxMovieRoot::MoveFocus(uint32_t eventCode, const QvxInputEntry& key, QvxFocusMoveRequest* request)
{
    // Chooses a target and records it in the request; the focus itself does not move until
    // ApplyFocusMove.
    if (eventCode != 5)
        return;
    const uint16_t code = key.keyCode;
    const bool isTab = code == kKeyTab;
    const bool isArrow = code >= kKeyLeft && code <= kKeyDown;
    if (!isTab && !isArrow)
        return;
    const uint32_t controller = key.keyboardIndex < kMaxControllers ? key.keyboardIndex : 0;
    // Arrow keys move the focus only while the rectangle is shown, unless a script search forces
    // it. Tab has no such condition.
    if (isArrow && !(GroupOf(controller).focusRectShown || request->forced))
        return;
    PrepareFocusMove(request, key, false);
    const VArray<QvxScriptCharacter*>& list = request->group->tabList;
    const int32_t count = int32_t(list.Size());
    if (isTab)
    {
        const int32_t start = request->index;
        // If no stop qualifies, the index stays -1 and ApplyFocusMove does nothing.
        request->index = -1;
        const bool backwards = (key.modifiers & QvxInputEvent::kModShift) != 0;
        for (int32_t step = 1; step <= count; ++step)
        {
            int32_t i;
            if (start < 0)
                i = backwards ? count - step : step - 1;
            else
                i = ((start + (backwards ? -step : step)) % count + count) % count;
            QvxScriptCharacter* candidate = list[uint32_t(i)];
            if ((request->includeAll || candidate->IsTabEnabled()) && candidate->AllowsFocusGroup(controller))
            {
                request->index = i;
                break;
            }
        }
        m_flags |= kFlagDisplayChanged;
        return;
    }
    QvxScriptCharacter* current = request->current;
    // An arrow move needs a character to start from, and that character must use a focus rectangle
    // unless the switch lifts the condition.
    if (!current || !(current->GetFocusRect() || FocusSwitch(kSwitchAlwaysEnableArrowKeys)))
        return;
    FindArrowTarget(code, request);
}

void QvxMovieRoot::FindArrowTarget(uint16_t key, QvxFocusMoveRequest* request)
{
    const uint32_t controller = request->controller;
    VRectF rect;
    FocusRectInRoot(request->current, &rect);
    const bool horizontal = key == kKeyLeft || key == kKeyRight;
    const bool forward = key == kKeyRight || key == kKeyDown;
    // For example, moving right from a character spanning 100 to 300 vertically onto one spanning
    // 200 to 600, a second press of the same key still searches the band 100 to 300, so the run
    // does not drift.
    if (key == request->lastKey)
    {
        // A run of moves in one direction keeps the band of its first move.
        if (horizontal)
        {
            rect.top = request->rect.top;
            rect.bottom = request->rect.bottom;
        }
        else
        {
            rect.left = request->rect.left;
            rect.right = request->rect.right;
        }
    }
    else
    {
        request->rect = rect;
        request->lastKey = key;
    }
    m_flags |= kFlagDisplayChanged;

    // Along the movement: the region beyond the leading edge; across it: the band.
    const float lead = horizontal ? (forward ? rect.right : rect.left) : (forward ? rect.bottom : rect.top);
    const float regionMin = forward ? lead + 1.0f : FLT_MIN;
    const float regionMax = forward ? FLT_MAX : lead - 1.0f;
    const float bandMin = horizontal ? rect.top : rect.left;
    const float bandMax = horizontal ? rect.bottom : rect.right;
    const double bandCentre = (double(bandMin) + double(bandMax)) / 2.0;

    const VArray<QvxScriptCharacter*>& list = request->group->tabList;
    const int32_t count = int32_t(list.Size());
    const int32_t start = request->index;
    int32_t best = -1;
    bool bestInLine = false;
    // Starts at 107374182 pixels for both gap and offset, so that an ordinary candidate beats it.
    int64_t bestGap = WholePixels(2147483648.0);
    int64_t bestOffset = bestGap;
    for (int32_t step = 1; step <= count; ++step)
    {
        int32_t i;
        if (start < 0)
            i = forward ? step - 1 : count - step;
        else
            i = ((start + (forward ? step : -step)) % count + count) % count;
        QvxScriptCharacter* candidate = list[uint32_t(i)];
        if (candidate == request->current)
            continue;
        if (!(request->includeAll || candidate->IsTabEnabled()) || !candidate->AllowsFocusGroup(controller))
            continue;
        VRectF other;
        FocusRectInRoot(candidate, &other);
        const float alongMin = horizontal ? other.left : other.top;
        const float alongMax = horizontal ? other.right : other.bottom;
        const float acrossMin = horizontal ? other.top : other.left;
        const float acrossMax = horizontal ? other.bottom : other.right;
        // Candidates that miss the band are dropped; the comparisons are strict, so merely
        // touching its edge is enough to stay.
        if (acrossMax < bandMin || acrossMin > bandMax || alongMax < regionMin || alongMin > regionMax)
            continue;
        const float clippedAcross = (acrossMax < bandMax ? acrossMax : bandMax) - (acrossMin > bandMin ? acrossMin : bandMin);
        // In line means sharing at least 40 twips, or 2 pixels, with the band. For a band of 100
        // to 300, a candidate from 250 to 500 shares 50 and qualifies; one from 270 to 500 shares
        // 30 and does not.
        const bool inLine = clippedAcross >= 40.0f;
        // The gap from the leading edge to the candidate's near edge, and the offset of
        // its centre from the band's.
        float nearEdge = forward ? alongMin : alongMax;
        // A candidate that starts behind the leading edge but reaches past it is treated as
        // starting at that edge, which makes its gap 0.
        if (forward ? nearEdge < lead : nearEdge > lead)
            nearEdge = lead;
        const int64_t gap = WholePixels(double(nearEdge) - double(lead));
        const int64_t offset = WholePixels((double(acrossMin) + double(acrossMax)) / 2.0 - bandCentre);
        // The first candidate in line replaces any best that is not, however near that was, and
        // skips the depth test below. From then on only candidates in line compete.
        if (inLine && !bestInLine)
        {
            best = i;
            bestInLine = true;
            bestGap = gap;
            bestOffset = offset;
            continue;
        }
        if (bestInLine && !inLine)
            continue;
        const double depth = forward ? double(alongMax) - double(lead) : double(lead) - double(alongMin);
        // The candidate must reach at least 4 rounded pixels past the leading edge: 70 twips give
        // 3.5, rounded to 4, and pass; 69 twips round to 3 and fail.
        if (std::lround(depth / 20.0) < 4 || (forward ? gap < 0 : gap > 0))
            continue;
        bool wins;
        if (bestInLine)
        {
            const int64_t absGap = gap < 0 ? -gap : gap;
            const int64_t absBestGap = bestGap < 0 ? -bestGap : bestGap;
            const int64_t absOffset = offset < 0 ? -offset : offset;
            const int64_t absBestOffset = bestOffset < 0 ? -bestOffset : bestOffset;
            // In line, the smaller gap wins and the offset only breaks ties: at equal gaps, an
            // offset of -3 beats one of 5. On a full tie the candidate met first stays.
            wins = absGap < absBestGap || (absGap == absBestGap && absOffset < absBestOffset);
        }
        else
        {
            const double distance = double(gap) * double(gap) + double(offset) * double(offset);
            const double bestDistance = double(bestGap) * double(bestGap) + double(bestOffset) * double(bestOffset);
            // Out of line, the squared distance decides: gap 3 with offset 4 gives 25 and beats
            // gap 6 with offset 0, which gives 36.
            wins = distance < bestDistance;
        }
        if (wins)
        {
            best = i;
            bestGap = gap;
            bestOffset = offset;
        }
    }
    // Without a match the index keeps pointing at the start, so applying the request changes
    // nothing when the start already has the focus.
    if (best >= 0)
        request->index = best;
}

void QvxMovieRoot::ApplyFocusMove(QvxFocusMoveRequest* request)
{
    // The index is meaningful only against a built list; if the list was cleared after the search,
    // the move is dropped.
    if (!request->prepared || !request->group || !(request->group->flags & QvxFocusGroup::kTabListBuilt))
        return;
    QvxFocusGroup& group = *request->group;
    if (request->index < 0 || uint32_t(request->index) >= group.tabList.Size())
        return;
    QvxScriptCharacter* chosen = group.tabList[uint32_t(request->index)];
    if (chosen == AsScript(group.focused.Get()))
        return;
    // The focus change may run scripts that clear the tab list and with it the list's reference to
    // this character.
    Held hold(chosen);
    group.lastKey = request->lastKey;
    group.lastRect = request->rect;
    SetFocusTo(chosen, nullptr, request->controller, QvxScriptCharacter::kFocusByKeyOrScript);
    if (!IsEditText(chosen))
        group.focusRectShown = true;
    m_flags |= kFlagDisplayChanged;
}

// Behaves like pressing Tab on the given controller, going through the same search and apply
// steps.
void QvxMovieRoot::TabToNextFocus(uint32_t controller)
{
    if (controller >= kMaxControllers)
        return;
    QvxInputEntry key;
    key.kind = QvxInputEntry::kKey;
    key.keyCode = kKeyTab;
    key.keyboardIndex = uint8_t(controller);
    key.down = true;
    QvxFocusMoveRequest request;
    MoveFocus(5, key, &request);
    ApplyFocusMove(&request);
}

// The result and each character added to candidates carry a reference the caller must release.
// Candidates are appended after what the array already holds, in tab order.
QvxScriptCharacter* QvxMovieRoot::SearchFocusByScript(const ScriptFocusSearch& search,
                                                      VArray<QvxScriptCharacter*>* candidates)
{
    if (search.controller >= kMaxControllers)
        return nullptr;
    QvxFocusGroup& group = GroupOf(search.controller);
    Held holdScope(search.scope);
    Held holdStart(search.start);
    // A scoped search builds a list of its own: the group's cached one is set aside.
    if (search.scope)
    {
        // Without this, BuildTabList could return the cached list and ignore the scope.
        group.ClearTabList();
        m_focusScope = search.scope;
    }
    QvxInputEntry key;
    key.kind = QvxInputEntry::kKey;
    key.keyCode = search.keyCode;
    key.keyboardIndex = uint8_t(search.controller);
    key.down = true;
    if (search.shift)
        key.modifiers = QvxInputEvent::kModShift;
    QvxFocusMoveRequest request;
    PrepareFocusMove(&request, key, search.includeAll);
    // An explicit start replaces the focused character, even when it is null. With a null start,
    // Tab begins at an end of the list and an arrow key finds no target.
    if (search.hasStart)
    {
        if (search.start)
            search.start->AddRef();
        if (request.current)
            request.current->Release();
        request.current = search.start;
        request.index = -1;
        for (uint32_t i = 0; search.start && i < group.tabList.Size(); ++i)
            if (group.tabList[i] == search.start)
                request.index = int32_t(i);
    }
    request.forced = true;
    MoveFocus(5, key, &request);
    QvxScriptCharacter* chosen = nullptr;
    if (request.index >= 0 && uint32_t(request.index) < group.tabList.Size())
    {
        chosen = group.tabList[uint32_t(request.index)];
        chosen->AddRef();
    }
    if (candidates && candidates->Reserve(candidates->Size() + group.tabList.Size()))
    {
        for (QvxScriptCharacter* candidate : group.tabList)
        {
            candidate->AddRef();
            candidates->PushBack(candidate);
        }
    }
    // Must come before the scope is taken down, since ApplyFocusMove looks the index up in the
    // group's list.
    if (search.apply)
        ApplyFocusMove(&request);
    if (search.scope)
    {
        // The scoped list must not outlive the search, or later key moves would be confined to
        // this scope.
        m_focusScope = nullptr;
        group.ClearTabList();
    }
    return chosen;
}

// --- Focus rectangles ----------------------------------------------------------------------

const uint16_t QvxMovieRoot::kFocusFrameIndices[24] = {0, 1, 2, 2, 1, 3, 2, 4, 5,  5,  4, 6,
                                                       7, 3, 8, 8, 3, 9, 5, 9, 10, 10, 9, 11};

// Fills 12 corner points as x, y pairs and a colour. Each group's frame is 20 twips wider on every
// side than the one before, and the colour differs too: group 0 gets 0xFFFFFF00, group 1 gets
// 0xFFEF7FD0. The final OR keeps the top byte at 0xFF.
void QvxMovieRoot::MakeFocusFrame(const VRectF& rect, uint32_t group, int16_t (&vertices)[24], uint32_t* argb)
{
    const float widen = float(group) * 20.0f;
    const float x0 = rect.left - widen;
    const float y0 = rect.top - widen;
    const float x1 = rect.right + widen;
    const float y1 = rect.bottom + widen;
    // Bar thickness: 40 twips, or 2 pixels, measured inwards from the widened edge.
    const float t = 40.0f;
    // Top bar (0-3), left bar (2, 4, 5, 6), right bar (7, 3, 8, 9), bottom bar (5, 9, 10, 11).
    const float points[24] = {x0,     y0,     x1, y0,     x0,     y0 + t, x1,     y0 + t, x0 + t, y0 + t, x0, y1 - t,
                              x0 + t, y1 - t, x1 - t, y0 + t, x1 - t, y1 - t, x1, y1 - t, x0,     y1,     x1, y1};
    for (uint32_t i = 0; i < 24; ++i)
    {
        float v = points[i];
        // Written as a negated test so that a NaN is caught as well; converting a value outside
        // the 16-bit range to an integer would be undefined.
        if (!(v >= -32768.0f))
            v = -32768.0f;
        if (v > 32767.0f)
            v = 32767.0f;
        vertices[i] = int16_t(v);
    }
    *argb = ((group * 0x1080D0u) ^ 0xFFFFFF00u) | 0xFF000000u;
}

// Draws at most one frame per call: the first group whose rectangle is on and whose holder wants
// one settles it, and later groups are not looked at.
void QvxMovieRoot::DrawFocusRects(QvxDisplayPass* pass)
{
    QvxRenderer* renderer = pass ? pass->GetRenderer() : nullptr;
    if (!renderer)
        return;
    for (uint32_t g = 0; g < m_focusGroupCount && g < kMaxControllers; ++g)
    {
        QvxFocusGroup& group = m_focusGroups[g];
        if (!group.focusRectShown)
            continue;
        QvxScriptCharacter* focus = AsScript(group.focused.Get());
        if (!focus || !focus->GetFocusRect())
            continue;
        VRectF rect;
        FocusRectInRoot(focus, &rect);
        if (rect.right - rect.left == 0.0f && rect.bottom - rect.top == 0.0f)
            return;
        const VRectF& frame = m_visibleFrame;
        // An empty visible frame switches the test off; otherwise the rectangle must lie entirely
        // inside it.
        const bool frameSet = frame.right > frame.left && frame.bottom > frame.top;
        if (frameSet && !(rect.left >= frame.left && rect.right <= frame.right && rect.top >= frame.top &&
                          rect.bottom <= frame.bottom))
            return;
        int16_t vertices[24];
        uint32_t argb = 0;
        MakeFocusFrame(rect, g, vertices, &argb);
        // The points are already in root space, so only the view matrix applies, and the colour
        // transform is reset to keep the frame's own colour.
        renderer->SetWorldMatrix3D(nullptr);
        renderer->SetMatrix(m_viewMatrix);
        renderer->SetColorTransform(VColorTransform());
        renderer->SetSolidFill(VColor{argb});
        renderer->SetVertexData(vertices, 12, kQvxVertexXY16, QvxCachedDataRef());
        renderer->SetIndexData(kFocusFrameIndices, 24, kQvxIndex16, QvxCachedDataRef());
        // 12 vertices and 8 triangles, two for each of the four bars, which use up the 24 indices.
        renderer->DrawIndexedTriangleList(0, 0, 12, 0, 8);
        // The vertices live in a local array, so the renderer must let go of the pointer before
        // this function returns.
        renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef());
        renderer->SetIndexData(nullptr, 0, 0, QvxCachedDataRef());
        return;
    }
}
