#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class QvxCharacter;
class QvxDisplayPass;
class VASEventId;
struct QvxPlaceParams;

// The children of one sprite, sorted by depth (the depth is kept in each child). Each
// entry holds one reference. Timeline children keep their SWF depth (1 to 0x3FFF),
// script children their script depth + 0x4000; a child whose unload event is still to
// run moves from depth d to -(d + 1), before every live child, until the movie root
// removes it. Only the thread that advances the movie touches a depth list.
class QvxDepthList
{
public:
    static constexpr uint32_t kAnyCharacter = 0x40000;
    static constexpr uint32_t kReplace = 1; // AddCharacter: a child at the depth goes first

    QvxDepthList() = default;
    QvxDepthList(const QvxDepthList&) = delete;
    QvxDepthList& operator=(const QvxDepthList&) = delete;
    ~QvxDepthList() { Clear(); }

    uint32_t Size() const { return m_entries.Size(); }
    QvxCharacter* At(uint32_t index) const { return m_entries[index]; }

    // The first index whose depth is not below `depth`.
    uint32_t LowerBound(int32_t depth) const;
    // The index of the child at exactly `depth`, or -1.
    int32_t FindIndexByDepth(int32_t depth) const;
    // The child at exactly `depth` or null; `laterTimeline` receives its 0x40 mark.
    QvxCharacter* GetAtDepth(int32_t depth, bool* laterTimeline = nullptr) const;
    // The depth of the last child, -1 when empty.
    int32_t GetHighestDepth() const;
    // A child by instance name: below SWF 7 without regard to ASCII case. The last hit is
    // tried first. Unnamed script children get their generated names on the way, as a
    // walk in depth order would give them; a long list whose children all have names
    // answers from an index of name hashes instead of walking.
    QvxCharacter* FindByName(const char* name, uint32_t swfVersion);
    // A child's instance name changed: the name index is rebuilt on the next lookup.
    void ForgetNames();

    // Plain array operations (the tail shifts; references balanced). False without memory.
    bool InsertAt(uint32_t index, QvxCharacter* character);
    void RemoveAt(uint32_t index);
    void ReplaceAt(uint32_t index, QvxCharacter* character);

    // Places the character with the placement's values (whatever its has-flags say).
    bool AddCharacter(const QvxPlaceParams& placement, QvxCharacter* character, uint32_t flags);
    // A timeline move: the child at the depth takes what the placement's has-flags name,
    // unless a script took it over for good.
    void UpdatePlacement(const QvxPlaceParams& placement);
    // The child at the depth replaced by `character`, keeping what the placement does not
    // name; without one the character is added.
    bool ReplacePlacement(const QvxPlaceParams& placement, QvxCharacter* character);
    // True when the child left the list now; false for a child marked for a later
    // timeline (kept) or one waiting for its unload (moved to its negative depth).
    bool RemoveEntry(uint32_t index);
    // What follows the child's own removal: it leaves the list, or moves to its negative
    // depth when it stays for its unload handler. Answers `leaves`.
    bool FinishRemoval(uint32_t index, bool leaves);
    // The child at the depth whose id is `characterId` (kAnyCharacter: the first there).
    void RemoveAtDepth(int32_t depth, uint32_t characterId);
    bool RemoveCharacter(QvxCharacter* character);
    // False when any child stayed.
    bool RemoveAll();
    // Marks the timeline children placed after `frame`; RemoveMarked removes them.
    void MarkLaterTimelineObjects(int32_t frame);
    void RemoveMarked();
    // Moves the child at `a` to `b`, exchanging with a child there; the moved children
    // count as created by frame currentFrame + 1.
    bool SwapDepths(int32_t a, int32_t b, int32_t currentFrame);
    // Tells each child it left, unlinks and releases every one.
    void Clear();

    // An event for every shown script child, the last (topmost) first; a handler that
    // shrinks the list moves the walk to the new end.
    void PropagateEvent(const VASEventId& event);
    // A key for every shown script child, the first first, while the list still reaches.
    void PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled);

    // Draws the children in depth order; a child with a clip depth masks the siblings up
    // to that depth. A child with a 3D transform of its own among 2D characters is put
    // aside and drawn, in a layer of its own, before the next sibling of any list; the
    // outermost list draws what is still waiting when it ends.
    void Display(QvxDisplayPass* pass);
    // Draws the characters put aside on the pass above `floor`, newest first, each under
    // its parent's world transformation and colours, in a layer of its own.
    static void DrawDeferred(QvxDisplayPass* pass, uint32_t floor);

private:
    struct NameIndex;
    bool BuildNameIndex();
    void IndexAdded(QvxCharacter* child);
    void IndexRemoved(QvxCharacter* child);

    VArray<QvxCharacter*> m_entries;
    // Made for a long list on its first lookup that misses; null until then.
    NameIndex* m_names = nullptr;
    QvxCharacter* m_cachedHit = nullptr; // not counted
    // Where the last depth search ended: a timeline places and moves its children in depth
    // order, so the next answer is usually there or one further, and checking that costs
    // two children instead of a search through thousands.
    mutable uint32_t m_lastBound = 0;
};
