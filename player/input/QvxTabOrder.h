#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VRectF.h"
#include "player/input/QvxInputQueue.h"

class QvxCharacterPathRef;
class QvxScriptCharacter;

// Keyboard focus state of one focus group. Every controller (keyboard and mouse pair)
// belongs to a group; a group has at most one focused character, an optional modal clip
// that confines tab navigation to its descendants, a tab order built on demand and a
// focus rectangle that is either shown or not.
struct QvxFocusGroup
{
    enum : uint8_t
    {
        kTabListBuilt = 0x1,
        kTabListComplete = 0x2,  // built with the characters that are not tab-enabled
    };

    QvxFocusGroup() = default;
    ~QvxFocusGroup();
    QvxFocusGroup(const QvxFocusGroup&) = delete;
    QvxFocusGroup& operator=(const QvxFocusGroup&) = delete;

    // Releases the tab list and marks it unbuilt.
    void ClearTabList();

    uint8_t flags = 0;
    VArray<QvxScriptCharacter*> tabList;  // counted
    QvxHeldCharacter focused;
    QvxCharacterPathRef* modalClip = nullptr;  // counted
    uint16_t lastKey = 0;
    VRectF lastRect;
    bool focusRectShown = false;
};

// One focus move being worked out during an input pass.
struct QvxFocusMoveRequest
{
    QvxFocusMoveRequest() = default;
    ~QvxFocusMoveRequest();
    QvxFocusMoveRequest(const QvxFocusMoveRequest&) = delete;
    QvxFocusMoveRequest& operator=(const QvxFocusMoveRequest&) = delete;

    QvxFocusGroup* group = nullptr;
    QvxScriptCharacter* current = nullptr;  // counted
    int32_t index = -1;                     // the chosen entry of the tab list
    VRectF rect;
    uint16_t lastKey = 0;
    uint8_t controller = 0;
    bool forced = false;
    bool includeAll = false;
    bool prepared = false;
};

// The tab order of a list of characters, each with its focus rectangle in root
// coordinates. With tab indexes the list sorts by index; otherwise by position: two
// characters whose tops, bottoms or vertical centres lie within 20 twips of each other
// are one row and go left to right, else top to bottom. That row test is not a strict
// weak ordering (a ~ b and b ~ c do not make a ~ c), which std::sort may turn into reads
// outside the array; the sort here is a quicksort whose partition never leaves its
// range, whatever the comparison answers. Characters that tie (one tab index, or one
// place in a row) keep the order in which they were collected, depth first in depth
// order, so that equal tab indexes walk the display list as a user sees it.
class QvxTabOrder
{
public:
    struct Entry
    {
        QvxScriptCharacter* character;
        VRectF rect;
        int16_t tabIndex;
        uint32_t order = 0;  // position in the collected list; Sort numbers it
    };
    // Whether `a` goes before `b`.
    static bool ByTabIndex(const Entry& a, const Entry& b)
    {
        return a.tabIndex < b.tabIndex || (a.tabIndex == b.tabIndex && a.order < b.order);
    }
    static bool ByPosition(const Entry& a, const Entry& b);
    static void Sort(Entry* entries, uint32_t count, bool byTabIndex);
};
