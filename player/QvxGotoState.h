#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "loader/QvxFrameCommand.h"

class QvxClipEventList;
class QvxPlaceCommand;
class VMemoryHeap;
struct QvxPlaceParams;

// The goto replay. When a sprite jumps to a frame that is not the next one, the frames in
// between are not run one by one: every place, move, replace and remove command of the
// skipped frames is folded into one node per depth, each component of a placement
// (matrix, colour transform, ...) remembering only the command that set it last. The
// nodes are then applied once, in the order in which their depths were first touched,
// and the target frame itself runs normally afterwards.
//
// Use: construct on the stack (backward, heap); call AddToGotoState (this, frame) of
// every command of every skipped frame in frame and command order; Apply (target);
// destroy. Nodes come from pooled blocks of 50 so that a goto over many frames allocates
// little; each lookup is a binary search of the depth index.

// What the replay does to the jumping sprite. The sprite implements it.
class QvxGotoTarget
{
public:
    // A character created by the replay as the timeline would create it. `name` is the
    // placement's instance name (null: the empty name), `clipEvents` the base command's
    // clip-event handlers (or null), `creationFrame` the frame of the command that
    // placed it and `placeFlags` 4 (placed by the timeline).
    virtual void GotoAddDisplayObject(const QvxPlaceParams& placement, const char* name,
                                      const QvxClipEventList* clipEvents, int32_t creationFrame,
                                      uint32_t placeFlags) = 0;
    // The character at placement.depth moved or re-coloured (the depth list's update).
    virtual void GotoUpdatePlacement(const QvxPlaceParams& placement) = 0;
    // The character at placement.depth replaced by another.
    virtual void GotoReplaceDisplayObject(const QvxPlaceParams& placement, const char* name) = 0;
    // Removes the character at the depth; kQvxNoCharacterId removes whatever is there.
    virtual void GotoRemoveAtDepth(int32_t depth, uint32_t characterId) = 0;
    // The movie root's display-changed mark.
    virtual void GotoDisplayChanged() = 0;

protected:
    ~QvxGotoTarget() = default;
};

// The net effect of the skipped frames at one depth.
struct QvxGotoDepthState
{
    // Which command set each component last, in this order.
    enum Source : uint32_t
    {
        kBase = 0, // unpacked first; the name and clip events come from it
        kMatrix,
        kColorTransform,
        kFilters,
        kBlendMode,
        kMove, // the move flag together with the depth
        kClipDepth,
        kRatio,
        kCharacter,
        kSourceCount
    };
    enum Kind : uint8_t
    {
        kKindPlace = 0,
        kKindMove = 1,
        kKindReplace = 2,
        kKindRemove = 3,
        kKindFresh = 255
    };
    enum Flag : uint8_t
    {
        kUpdatedByPlace = 1,
        kRemoved = 2
    };

    QvxGotoDepthState* next = nullptr; // towards older nodes (from the head)
    QvxGotoDepthState* prev = nullptr; // towards newer nodes
    int32_t frame = -1;                // the frame of the command that made or last replaced it
    int32_t depth = 0;
    QvxPlaceCommand* sources[kSourceCount] = {};
    uint8_t kind = kKindFresh;
    uint8_t flags = 0;

    bool IsLive() const { return (flags & kRemoved) == 0; }
};

class QvxGotoState final : public QvxFrameGotoState
{
public:
    static constexpr uint32_t kNodesPerBlock = 50;

    // `heap` gives the node blocks (the movie's heap; null: the global heap).
    QvxGotoState(bool backward, VMemoryHeap* heap);
    QvxGotoState(const QvxGotoState&) = delete;
    QvxGotoState& operator=(const QvxGotoState&) = delete;
    // Returns every block to the heap.
    ~QvxGotoState();

    bool IsBackward() const { return m_backward; }

    // The collection operations behind the commands' AddToGotoState. `mode` is the place
    // kind of the command's flag byte (new, move, replace); `firstVersion` marks the
    // PlaceObject of the first version, which always places all its components.
    void AddPlace(QvxPlaceCommand* command, int32_t depth, uint8_t placeFlags, uint32_t mode, bool firstVersion, int32_t frame);
    // A removal of whatever is at the depth. A character placed within the skipped frames
    // simply vanishes, unless going forward its placement carries an unload handler.
    void AddRemove(int32_t depth);

    // The position in the depth index after the last node of depth not above `depth`.
    uint32_t SearchDepth(int32_t depth) const;
    // The newest node of the depth, or null.
    QvxGotoDepthState* Find(int32_t depth) const;
    // The newest node of the depth when it is not flagged removed, or null.
    QvxGotoDepthState* FindLive(int32_t depth) const;
    // A fresh node for the depth, after the depth's other nodes in the index and at the
    // head of the creation list; null without memory.
    QvxGotoDepthState* CreateNode(int32_t depth);
    // Unlinks the node, takes it out of the index and puts it on the free list.
    void DropNode(QvxGotoDepthState* node);

    // Creates, moves, replaces and removes characters of the target so that it shows
    // the net effect of the collected commands, oldest node first.
    void Apply(QvxGotoTarget* target);

    // Inspection: the nodes in creation order and the index in depth order.
    uint32_t NodeCount() const { return m_index.Size(); }
    const QvxGotoDepthState* NodeAt(uint32_t indexPosition) const { return m_index[indexPosition]; }
    // Oldest node, or null; walk on with NewerThan.
    const QvxGotoDepthState* Oldest() const;
    const QvxGotoDepthState* NewerThan(const QvxGotoDepthState* node) const;
    // Pool figures: blocks taken from the heap and nodes waiting on the free list.
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t FreeNodeCount() const;

private:
    struct Block;

    QvxGotoDepthState* TakeNode();
    uint32_t IndexPositionOf(const QvxGotoDepthState* node) const;

    VMemoryHeap* m_heap;
    Block* m_blocks = nullptr; // newest first
    uint32_t m_usedInNewest = kNodesPerBlock;
    uint32_t m_blockCount = 0;
    QvxGotoDepthState* m_freeList = nullptr; // linked through `next`
    VArray<QvxGotoDepthState*> m_index;      // sorted by depth, ascending
    // The circular creation list: the sentinel's `next` is the newest node, its `prev`
    // the oldest.
    QvxGotoDepthState m_sentinel;
    bool m_backward;
};
