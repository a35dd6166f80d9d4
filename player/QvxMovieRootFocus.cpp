/*
 * Keeps the focus state per focus group, which controllers reach through their index, and resets
 * all groups together.
 */
#include "player/QvxMovieRoot.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxTabOrder.h"
#include "script/vm/QvxCharacterPathRef.h"

void QvxMovieRoot::SetFocusedCharacter(uint32_t controller, QvxScriptCharacter* character)
{
    if (controller < kMaxControllers)
        GroupOf(controller).focused.Set(character);
}

bool QvxMovieRoot::IsFocusedCharacter(const QvxScriptCharacter* character, uint32_t controller)
{
    // The null test matters when nothing has focus: without it a null character would compare
    // equal to the empty focus.
    return character && controller < kMaxControllers && GroupOf(controller).focused.Get() == character;
}

bool QvxMovieRoot::IsFocusRectShown(uint32_t controller) const
{
    return controller < kMaxControllers && GroupOf(controller).focusRectShown;
}

void QvxMovieRoot::ReleaseInputState()
{
    for (QvxFocusGroup& group : m_focusGroups)
    {
        group.ClearTabList();
        group.focused.Clear();
        if (group.modalClip)
        {
            group.modalClip->Release();
            // Cleared after the release so that a second call does not release the clip again.
            group.modalClip = nullptr;
        }
        group.focusRectShown = false;
        group.lastKey = 0;
    }
}
