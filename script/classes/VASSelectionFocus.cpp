/*
 * Answers the member names that Selection gains with extensions on. VAS_GetSelectionExtension
 * matches a name against the switches, modalClip, numFocusGroups and the method table in turn, and
 * VAS_SetSelectionExtension takes assignments to the switches and modalClip. The native methods
 * convert their arguments and pass them to the calling movie's QvxMovieFocus, which keeps the
 * focus, modal clips and focus groups, so no state lives here. The searching methods describe what
 * they want in a ScriptFocusSearch. Characters that come back counted go into HeldCharacter or
 * HeldList, which release them at the end of their scope.
 */
#include "script/classes/VASSelectionFocus.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "player/QvxMovieFocus.h"
#include "player/QvxScriptCharacter.h"
#include "script/classes/VASArrayInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASVariant.h"

namespace
{
QvxScriptCharacter* AsCharacter(VASRunContext& ctx, const VASVariant& value)
{
    return dynamic_cast<QvxScriptCharacter*>(value.ToCharacter(ctx));
}

// An argument that is there and says something: not missing, undefined, null or unset.
bool Given(const VASCallInfo& info, uint32_t i)
{
    return i < info.argCount && !info.Arg(i).IsUndefined() && !info.Arg(i).IsNull();
}

// The optional controller argument of the extension methods (0 when missing); false
// when it names no controller.
bool OptionalController(const VASCallInfo& info, uint32_t i, uint32_t* controller)
{
    *controller = i < info.argCount ? info.Arg(i).ToUInt32(info.ctx) : 0;
    return *controller < QvxMovieFocus::kMaxControllers;
}

// One script key name with the key code and shift state it stands for. Tab and shifttab share code
// 9 and differ only in shift, so both values must reach the search.
struct KeyName
{
    const char* name;
    uint16_t code;
    bool shift;
};

const KeyName kKeyNames[] = {
    {"up", 38, false}, {"down", 40, false}, {"left", 37, false},
    {"right", 39, false}, {"tab", 9, false}, {"shifttab", 9, true},
};

// The converted text is handed back so that the caller can name it in an error message. The
// comparison is exact: "tab" is found, "Tab" is not. The result points into the static table and
// needs no release.
const KeyName* FindKey(VASRunContext& ctx, const VASVariant& value, VASAtom* text)
{
    *text = value.ToAtom(ctx);
    const char* name = text->GetText();
    for (const KeyName& key : kKeyNames)
        if (name && std::strcmp(name, key.name) == 0)
            return &key;
    return nullptr;
}

// Characters held for the span of a call.
class HeldList
{
public:
    // The root's search fills the list with counted references, and the destructor releases each
    // one. Entries must not be null, since they are released without a test.
    HeldList() = default;
    ~HeldList()
    {
        for (QvxScriptCharacter* character : list)
            character->Release();
    }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;
    VArray<QvxScriptCharacter*> list;
};

class HeldCharacter
{
public:
    // Takes over a count the caller already has and adds none of its own, so a borrowed pointer
    // must not be put in here.
    explicit HeldCharacter(QvxScriptCharacter* counted) : character(counted) {}
    ~HeldCharacter()
    {
        if (character)
            character->Release();
    }
    HeldCharacter(const HeldCharacter&) = delete;
    HeldCharacter& operator=(const HeldCharacter&) = delete;
    QvxScriptCharacter* character;
};

// Takes a show flag (true when missing) and a controller. The result is set only when some
// character holds the focus at the end; otherwise it stays as the caller prepared it.
void CaptureFocus(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    uint32_t controller = 0;
    if (!root || !OptionalController(info, 1, &controller))
        return;
    const bool show = info.argCount > 0 ? info.Arg(0).ToBoolean(info.ctx) : true;
    HeldCharacter focus(root->GetFocusHolder(controller));
    if (!focus.character)
    {
        // The character Tab would reach takes the focus now, so the caller gets it back
        // (a key press would make the change wait for the action queue).
        QvxMovieFocus::ScriptFocusSearch search;
        search.keyCode = 9;
        search.controller = controller;
        HeldCharacter next(root->SearchFocusByScript(search, nullptr));
        if (next.character)
            root->SetFocusImmediate(next.character, controller);
        // The holder is read again rather than taken from the search, so the script gets what the
        // root really holds now. The slot was null until here, so no count is lost by overwriting
        // it.
        focus.character = root->GetFocusHolder(controller);
    }
    // Showing hands the present focus to the root once more as a script focus change; not showing
    // only clears the controller's focus rectangle flag and leaves the focus where it is.
    if (show && focus.character && focus.character->IsFocusEnabled())
        root->SetFocusFromScript(focus.character, controller);
    else if (!show)
        root->ClearFocusRectFlag(controller);
    if (focus.character)
        info.result->SetCharacter(focus.character);
}

void MoveFocus(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || info.argCount == 0)
        return;
    QvxMovieFocus::ScriptFocusSearch search;
    // A start that is given but is no character leaves hasStart true with a null start, which the
    // search can tell apart from no start at all.
    search.hasStart = Given(info, 1);
    search.start = search.hasStart ? AsCharacter(info.ctx, info.Arg(1)) : nullptr;
    VASAtom text;
    const KeyName* key = FindKey(info.ctx, info.Arg(0), &text);
    // The key is checked before the controller, so an unknown key name is logged even when the
    // controller argument is out of range.
    if (!key)
    {
        info.ctx.LogScriptError("moveFocus: invalid string id for key: '%s'\n", text.IsEmpty() ? "" : text.GetText());
        return;
    }
    search.includeAll = info.Arg(2).ToBoolean(info.ctx);
    if (!OptionalController(info, 3, &search.controller))
        return;
    search.keyCode = key->code;
    search.shift = key->shift;
    // This sets moveFocus apart from findFocus, which leaves apply at its default and only reports
    // a candidate.
    search.apply = true;
    HeldCharacter chosen(root->SearchFocusByScript(search, nullptr));
    info.result->SetCharacter(chosen.character);
}

// The wrap-around choice of an arrow key: the candidate at the far side of the movie.
QvxScriptCharacter* WrapAroundCandidate(const VArray<QvxScriptCharacter*>& candidates, uint16_t keyCode,
                                        bool includeAll, uint32_t controller)
{
    // The first candidate that passes the filter is taken whatever its edge, so the starting value
    // of bestEdge is not compared with anything.
    QvxScriptCharacter* best = nullptr;
    float bestEdge = 0.0f;
    for (QvxScriptCharacter* candidate : candidates)
    {
        // Without includeAll a candidate must be tab enabled. The focus group test holds in both
        // cases.
        if (!(includeAll || candidate->IsTabEnabled()) || !candidate->AllowsFocusGroup(controller))
            continue;
        // Candidates may sit under different parents, so their bounds are compared in world space.
        VMatrix2D world;
        candidate->ComputeWorldMatrix(&world);
        VRectF bounds;
        candidate->GetBounds(&bounds, world);
        float edge = 0.0f;
        bool smaller = true;
        switch (keyCode)
        {
        case 39:  // right: the smallest left edge
            edge = bounds.left;
            break;
        case 40:  // down: the smallest top edge
            edge = bounds.top;
            break;
        case 37:  // left: the largest right edge
            edge = bounds.right;
            smaller = false;
            break;
        default:  // up: the largest bottom edge
            edge = bounds.bottom;
            smaller = false;
            break;
        }
        // For the right arrow with left edges 200, 10 and 400, 200 is taken first, 10 replaces it
        // and 400 does not. The comparison is strict, so of equal edges the earlier candidate
        // stays.
        if (!best || (smaller ? edge < bestEdge : edge > bestEdge))
        {
            best = candidate;
            bestEdge = edge;
        }
    }
    // When the filter turns down every candidate the first one is used, so the list must not be
    // empty; FindFocus tests that before calling.
    return best ? best : candidates[0];
}

// Arguments are key, scope, loop, start, includeAll and controller. An unknown key or controller
// returns without setting the result, while a search that finds nothing new answers null or, with
// loop, wraps around.
void FindFocus(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || info.argCount == 0)
        return;
    VASAtom text;
    const KeyName* key = FindKey(info.ctx, info.Arg(0), &text);
    if (!key)
        return;
    QvxMovieFocus::ScriptFocusSearch search;
    if (!OptionalController(info, 5, &search.controller))
        return;
    search.keyCode = key->code;
    search.shift = key->shift;
    // With the key alone the scope keeps its default. A second argument that is null or undefined
    // selects the controller's modal clip, and any other value is converted to a character.
    if (info.argCount >= 2)
        search.scope = Given(info, 1) ? AsCharacter(info.ctx, info.Arg(1)) : root->GetModalClip(search.controller);
    const bool loop = info.Arg(2).ToBoolean(info.ctx);
    search.hasStart = Given(info, 3);
    search.start = search.hasStart ? AsCharacter(info.ctx, info.Arg(3)) : nullptr;
    search.includeAll = info.Arg(4).ToBoolean(info.ctx);

    // The current focus is needed only when no start is given. It is held through the search
    // because the outcome is compared with it below.
    HeldCharacter focus(search.hasStart ? nullptr : root->GetFocusHolder(search.controller));
    QvxScriptCharacter* start = search.hasStart ? search.start : focus.character;
    HeldList candidates;
    HeldCharacter chosen(root->SearchFocusByScript(search, &candidates.list));
    // A search that comes back to its own starting point has found nothing new and is treated like
    // an empty one.
    if (chosen.character && chosen.character != start)
    {
        info.result->SetCharacter(chosen.character);
        return;
    }
    if (!loop || candidates.list.IsEmpty())
    {
        info.result->SetNull();
        return;
    }
    QvxScriptCharacter* wrapped = nullptr;
    // Tab wraps to the first candidate in the order the search listed them and shifttab to the
    // last: of three, index 0 or index 2. Arrow keys choose by position instead.
    if (key->code == 9)
        wrapped = key->shift ? candidates.list[candidates.list.Size() - 1] : candidates.list[0];
    else
        wrapped = WrapAroundCandidate(candidates.list, key->code, search.includeAll, search.controller);
    info.result->SetCharacter(wrapped);
}

void SetModalClip(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    uint32_t controller = 0;
    if (!root || info.argCount == 0 || !OptionalController(info, 1, &controller))
        return;
    QvxScriptCharacter* clip = AsCharacter(info.ctx, info.Arg(0));
    // A character that is not a sprite is passed on as null, so the call still reaches the root
    // instead of being ignored.
    if (clip && clip->GetCharacterType() != kQvxCharacterSprite)
        clip = nullptr;
    root->SetModalClip(clip, controller);
}

void GetModalClip(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    uint32_t controller = 0;
    if (!root || !OptionalController(info, 0, &controller))
        return;
    info.result->SetCharacter(root->GetModalClip(controller));
}

void SetControllerFocusGroup(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || info.argCount < 2)
        return;
    const uint32_t controller = info.Arg(0).ToUInt32(info.ctx);
    const uint32_t group = info.Arg(1).ToUInt32(info.ctx);
    // Both numbers go to the root as they were converted, and its answer becomes the script's
    // result.
    info.result->SetBool(root->SetControllerFocusGroup(controller, group));
}

void GetControllerFocusGroup(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    uint32_t controller = 0;
    if (!root || !OptionalController(info, 0, &controller))
        return;
    info.result->SetNumber(double(root->GetControllerFocusGroup(controller)));
}

void GetControllerMaskByFocusGroup(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root)
        return;
    // A missing group argument means group 0.
    const uint32_t group = info.argCount > 0 ? info.Arg(0).ToUInt32(info.ctx) : 0;
    info.result->SetNumber(double(root->GetControllersInFocusGroup(group)));
}

// Bit i: controller i (0-3) has the character as its focus; a value that is no live
// character matches the controllers without focus.
uint32_t FocusMask(QvxMovieFocus* root, QvxScriptCharacter* character)
{
    // If controllers 0 and 2 both focus the character, the mask is 1 + 4 = 5. A null character
    // equals the null holder of a controller without focus, which is how those are matched.
    uint32_t mask = 0;
    for (uint32_t controller = 0; controller < 4; ++controller)
    {
        HeldCharacter focus(root->GetFocusHolder(controller));
        if (focus.character == character)
            mask |= 1u << controller;
    }
    return mask;
}

void GetFocusBitmask(const VASCallInfo& info)
{
    info.result->SetNull();
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    // The switch is asked again because a script can keep the function object from an earlier read
    // and call it after the extensions' state has changed.
    if (!root || info.argCount == 0 || !VAS_SelectionExtensionsOn(info.ctx.GetRuntime()))
        return;
    info.result->SetNumber(double(FocusMask(root, AsCharacter(info.ctx, info.Arg(0)))));
}

void GetFocusArray(const VASCallInfo& info)
{
    info.result->SetNull();
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || info.argCount == 0)
        return;
    const uint32_t mask = FocusMask(root, AsCharacter(info.ctx, info.Arg(0)));
    VASArrayInstance* array = VASArrayInstance::Create(info.ctx);
    if (!array)
        return;
    // Counts stored elements, not controllers, so the array has no gaps: mask 5 gives [0, 2]. An
    // element that cannot be stored does not advance it.
    uint32_t length = 0;
    for (uint32_t controller = 0; controller < 4; ++controller)
        if ((mask & (1u << controller)) && array->SetElementGrow(length, VASVariant(int32_t(controller))))
            ++length;
    // The result takes the array before the count from Create is given up; in the other order the
    // array could be gone before it is stored.
    info.result->SetObject(array);
    array->ReleaseChecked();
}

// This table has no closing null row: it is walked by its size, and a null name would end up in
// strcmp.
const VASMethodEntry kExtensionMethods[] = {
    {"captureFocus", CaptureFocus},
    {"moveFocus", MoveFocus},
    {"findFocus", FindFocus},
    {"setModalClip", SetModalClip},
    {"getModalClip", GetModalClip},
    {"setControllerFocusGroup", SetControllerFocusGroup},
    {"getControllerFocusGroup", GetControllerFocusGroup},
    {"getFocusBitmask", GetFocusBitmask},
    {"getControllerMaskByFocusGroup", GetControllerMaskByFocusGroup},
    {"getFocusArray", GetFocusArray},
};

// The focus switches: two bits each of the root's flag word.
const struct
{
    const char* name;
    // Position of the lower of the switch's two bits in the flag word.
    uint32_t shift;
} kSwitches[] = {
    {"disableFocusAutoRelease", QvxMovieFocus::kSwitchDisableFocusAutoRelease},
    {"alwaysEnableArrowKeys", QvxMovieFocus::kSwitchAlwaysEnableArrowKeys},
    {"alwaysEnableKeyboardPress", QvxMovieFocus::kSwitchAlwaysEnableKeyboardPress},
    {"disableFocusRolloverEvent", QvxMovieFocus::kSwitchDisableFocusRolloverEvent},
    {"disableFocusKeys", QvxMovieFocus::kSwitchDisableFocusKeys},
};

bool Named(const VASAtom& name, const char* text)
{
    return !name.IsEmpty() && std::strcmp(name.GetText(), text) == 0;
}
}  // namespace

// A recognised name answers true even without a movie root. The value is then undefined for the
// switches, modalClip and numFocusGroups, and the ordinary members are not asked.
bool VAS_GetSelectionExtension(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    if (name.IsEmpty())
        return false;
    VASScriptRoot* movieRoot = ctx.GetMovieRoot();
    QvxMovieFocus* root = QvxMovieFocus::Of(movieRoot);
    for (const auto& entry : kSwitches)
    {
        if (!Named(name, entry.name))
            continue;
        out->SetUndefined();
        // Two bits give three answers: 1 reads as true, 2 and 3 as false, and 0 as undefined. With
        // a shift of 4, flags of 0x10 give 1 and so true.
        const uint32_t bits = root ? (movieRoot->GetFlags() >> entry.shift) & 3u : 0u;
        if (bits == 1)
            out->SetBool(true);
        else if (bits != 0)
            out->SetBool(false);
        return true;
    }
    if (Named(name, "modalClip"))
    {
        out->SetUndefined();
        // The property stands for controller 0 only; getModalClip reaches the others.
        if (root)
            out->SetCharacter(root->GetModalClip(0));
        return true;
    }
    if (Named(name, "numFocusGroups"))
    {
        out->SetUndefined();
        if (root)
            out->SetInt(int32_t(root->GetFocusGroupCount()));
        return true;
    }
    for (const VASMethodEntry& method : kExtensionMethods)
    {
        if (!Named(name, method.name))
            continue;
        // Each read makes a function object of its own.
        if (!out->InitNativeFunction(ctx.GetLookup(), method.method))
            out->SetUndefined();
        return true;
    }
    return false;
}

// Answers false for numFocusGroups and the method names, so assigning to them goes to the ordinary
// members. For a switch or modalClip without a movie root the assignment is accepted and has no
// effect.
bool VAS_SetSelectionExtension(VASRunContext& ctx, const VASAtom& name, const VASVariant& value)
{
    if (name.IsEmpty())
        return false;
    VASScriptRoot* movieRoot = ctx.GetMovieRoot();
    QvxMovieFocus* root = QvxMovieFocus::Of(movieRoot);
    for (const auto& entry : kSwitches)
    {
        if (!Named(name, entry.name))
            continue;
        if (root)
        {
            const bool on = value.ToBoolean(ctx);
            movieRoot->ClearFlags(3u << entry.shift);
            movieRoot->SetFlags(uint32_t(on ? 1u : 0u) << entry.shift);
        }
        return true;
    }
    if (Named(name, "modalClip"))
    {
        if (root)
        {
            QvxScriptCharacter* clip = AsCharacter(ctx, value);
            // Follows the same rule as setModalClip: anything but a sprite reaches the root as
            // null, here for controller 0.
            if (clip && clip->GetCharacterType() != kQvxCharacterSprite)
                clip = nullptr;
            root->SetModalClip(clip, 0);
        }
        return true;
    }
    return false;
}
