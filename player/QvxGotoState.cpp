#include "player/QvxGotoState.h"

#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "player/QvxFrameCommands.h"
#include "script/vm/VASEventId.h"

struct QvxGotoState::Block
{
    Block* next;
    QvxGotoDepthState nodes[kNodesPerBlock];
};

namespace
{
// The has-flag each component source follows (the base and the move have their own rules).
constexpr uint8_t kSourceFlag[QvxGotoDepthState::kSourceCount] = {
    0,                       // base
    kQvxPlaceMatrix,         // matrix
    kQvxPlaceColorTransform, // colour transform
    kQvxPlaceFilters,        // filters
    kQvxPlaceBlendMode,      // blend mode
    kQvxPlaceMove,           // move (with the depth)
    kQvxPlaceClipDepth,      // clip depth
    kQvxPlaceRatio,          // ratio
    kQvxPlaceCharacter,      // character
};

void SetAllSources(QvxGotoDepthState* node, QvxPlaceCommand* command)
{
    for (QvxPlaceCommand*& source : node->sources)
        source = command;
}

void SetFlaggedSources(QvxGotoDepthState* node, QvxPlaceCommand* command, uint8_t placeFlags)
{
    for (uint32_t i = 1; i < QvxGotoDepthState::kSourceCount; ++i)
        if (placeFlags & kSourceFlag[i])
            node->sources[i] = command;
}

// The unload event among a placement's clip-event handlers keeps a character that was
// placed and removed within the skipped frames, so that its handler still runs.
bool HasUnloadHandler(QvxPlaceCommand* command)
{
    const QvxClipEventList* handlers = command ? command->ClipEventHandlers() : nullptr;
    if (!handlers)
        return false;
    for (uint32_t i = 0; i < handlers->Size(); ++i)
        if ((*handlers)[i].event.code & VASEventId::kUnload)
            return true;
    return false;
}
} // namespace

QvxGotoState::QvxGotoState(bool backward, VMemoryHeap* heap)
    : m_heap(heap ? heap : VMemory::GlobalHeap), m_backward(backward)
{
    m_sentinel.next = &m_sentinel;
    m_sentinel.prev = &m_sentinel;
}

QvxGotoState::~QvxGotoState()
{
    Block* block = m_blocks;
    while (block)
    {
        Block* next = block->next;
        VMemory::GlobalHeap->Free(block);
        block = next;
    }
    m_blocks = nullptr;
    m_index.Clear();
    m_sentinel.next = &m_sentinel;
    m_sentinel.prev = &m_sentinel;
}

uint32_t QvxGotoState::SearchDepth(int32_t depth) const
{
    uint32_t low = 0;
    uint32_t high = m_index.Size();
    while (low < high)
    {
        const uint32_t mid = low + (high - low) / 2;
        if (depth < m_index[mid]->depth)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

QvxGotoDepthState* QvxGotoState::Find(int32_t depth) const
{
    const uint32_t at = SearchDepth(depth);
    if (at == 0 || m_index[at - 1]->depth != depth)
        return nullptr;
    return m_index[at - 1];
}

QvxGotoDepthState* QvxGotoState::FindLive(int32_t depth) const
{
    QvxGotoDepthState* node = Find(depth);
    return node && node->IsLive() ? node : nullptr;
}

QvxGotoDepthState* QvxGotoState::TakeNode()
{
    if (m_freeList)
    {
        QvxGotoDepthState* node = m_freeList;
        m_freeList = node->next;
        return node;
    }
    if (m_usedInNewest == kNodesPerBlock)
    {
        void* memory = m_heap->Alloc(sizeof(Block), nullptr);
        if (!memory)
            return nullptr;
        Block* block = new (memory) Block;
        block->next = m_blocks;
        m_blocks = block;
        m_usedInNewest = 0;
        ++m_blockCount;
    }
    return &m_blocks->nodes[m_usedInNewest++];
}

QvxGotoDepthState* QvxGotoState::CreateNode(int32_t depth)
{
    const uint32_t at = SearchDepth(depth);
    QvxGotoDepthState* node = TakeNode();
    if (!node)
        return nullptr;
    *node = QvxGotoDepthState();
    node->depth = depth;
    if (!m_index.Insert(at, node))
    {
        node->next = m_freeList;
        m_freeList = node;
        return nullptr;
    }
    // Linked in at the head: the newest node follows the sentinel.
    node->next = m_sentinel.next;
    node->prev = &m_sentinel;
    m_sentinel.next->prev = node;
    m_sentinel.next = node;
    return node;
}

uint32_t QvxGotoState::IndexPositionOf(const QvxGotoDepthState* node) const
{
    // Nodes of one depth sit together, ending right before the search position.
    uint32_t at = SearchDepth(node->depth);
    while (at > 0)
    {
        --at;
        if (m_index[at] == node)
            return at;
        if (m_index[at]->depth != node->depth)
            break;
    }
    return m_index.Size();
}

void QvxGotoState::DropNode(QvxGotoDepthState* node)
{
    if (!node)
        return;
    const uint32_t at = IndexPositionOf(node);
    if (at < m_index.Size())
        m_index.RemoveAt(at);
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = m_freeList;
    m_freeList = node;
}

const QvxGotoDepthState* QvxGotoState::Oldest() const
{
    return m_sentinel.prev == &m_sentinel ? nullptr : m_sentinel.prev;
}

const QvxGotoDepthState* QvxGotoState::NewerThan(const QvxGotoDepthState* node) const
{
    return !node || node->prev == &m_sentinel ? nullptr : node->prev;
}

uint32_t QvxGotoState::FreeNodeCount() const
{
    uint32_t count = 0;
    for (const QvxGotoDepthState* node = m_freeList; node; node = node->next)
        ++count;
    return count;
}

void QvxGotoState::AddPlace(QvxPlaceCommand* command, int32_t depth, uint8_t placeFlags, uint32_t mode,
                            bool firstVersion, int32_t frame)
{
    if (!command)
        return;
    QvxGotoDepthState* node = FindLive(depth);
    if (!node)
    {
        node = CreateNode(depth);
        if (!node)
            return;
        SetAllSources(node, command);
        node->frame = frame;
        node->kind = firstVersion ? uint8_t(QvxGotoDepthState::kKindPlace) : uint8_t(mode);
        if (firstVersion)
            node->flags |= QvxGotoDepthState::kUpdatedByPlace;
        return;
    }
    if (firstVersion)
    {
        SetAllSources(node, command);
        node->frame = frame;
        node->flags |= QvxGotoDepthState::kUpdatedByPlace;
        return;
    }
    switch (mode)
    {
    case kQvxPlaceMoveOnly:
        SetFlaggedSources(node, command, placeFlags);
        break;
    case kQvxPlaceReplace:
        // A character placed within the skipped frames stays a placement: it never
        // existed before the goto, so there is nothing to replace.
        if (node->kind != QvxGotoDepthState::kKindPlace)
            node->kind = QvxGotoDepthState::kKindReplace;
        SetFlaggedSources(node, command, placeFlags);
        node->frame = frame;
        break;
    default:
        SetAllSources(node, command);
        node->frame = frame;
        break;
    }
}

void QvxGotoState::AddRemove(int32_t depth)
{
    bool recordRemoval = true;
    if (QvxGotoDepthState* node = Find(depth))
    {
        if (node->kind == QvxGotoDepthState::kKindPlace)
        {
            if (!m_backward && HasUnloadHandler(node->sources[QvxGotoDepthState::kBase]))
                node->flags |= QvxGotoDepthState::kRemoved;
            else
            {
                DropNode(node);
                recordRemoval = false; // that character never existed
            }
        }
        else
            DropNode(node);
    }
    if (m_backward || !recordRemoval)
        return;
    QvxGotoDepthState* removal = CreateNode(depth);
    if (!removal)
        return;
    removal->kind = QvxGotoDepthState::kKindRemove;
    removal->flags = QvxGotoDepthState::kRemoved;
}

namespace
{
// The unpacked commands of one node, each distinct command once.
class UnpackedSources
{
public:
    ~UnpackedSources()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            m_data[i].params.filters.Clear();
    }

    const QvxPlaceCommandData* Get(QvxPlaceCommand* command)
    {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_commands[i] == command)
                return &m_data[i];
        if (m_count == QvxGotoDepthState::kSourceCount)
            return nullptr;
        m_commands[m_count] = command;
        command->DecodeBody(&m_data[m_count]);
        return &m_data[m_count++];
    }

private:
    QvxPlaceCommand* m_commands[QvxGotoDepthState::kSourceCount] = {};
    QvxPlaceCommandData m_data[QvxGotoDepthState::kSourceCount];
    uint32_t m_count = 0;
};

// The placement of a node: the base command unpacked, each component taken from the
// command that set it last.
void AssemblePlacement(const QvxGotoDepthState& node, UnpackedSources& unpacked, QvxPlaceCommandData* out)
{
    QvxPlaceCommand* base = node.sources[QvxGotoDepthState::kBase];
    const QvxPlaceCommandData* baseData = unpacked.Get(base);
    out->params.filters.Clear();
    out->params = baseData->params;
    out->clipEvents = baseData->clipEvents;
    out->name = baseData->name;
    out->kind = baseData->kind;
    out->allEventFlags = baseData->allEventFlags;
    QvxPlaceParams& params = out->params;
    for (uint32_t i = 1; i < QvxGotoDepthState::kSourceCount; ++i)
    {
        QvxPlaceCommand* source = node.sources[i];
        if (!source || source == base)
            continue;
        const QvxPlaceCommandData* data = unpacked.Get(source);
        if (!data)
            continue;
        const QvxPlaceParams& from = data->params;
        switch (i)
        {
        case QvxGotoDepthState::kMatrix:
            params.matrix = from.matrix;
            break;
        case QvxGotoDepthState::kColorTransform:
            params.colorTransform = from.colorTransform;
            break;
        case QvxGotoDepthState::kFilters:
            if (!params.filters.Assign(from.filters))
                params.filters.Clear();
            break;
        case QvxGotoDepthState::kBlendMode:
            params.blendMode = from.blendMode;
            break;
        case QvxGotoDepthState::kMove:
            params.depth = from.depth;
            break;
        case QvxGotoDepthState::kClipDepth:
            params.clipDepth = from.clipDepth;
            break;
        case QvxGotoDepthState::kRatio:
            params.ratio = from.ratio;
            break;
        case QvxGotoDepthState::kCharacter:
            params.characterId = from.characterId;
            break;
        default:
            break;
        }
        params.flags |= kSourceFlag[i];
    }
}
} // namespace

void QvxGotoState::Apply(QvxGotoTarget* target)
{
    if (!target)
        return;
    for (const QvxGotoDepthState* node = Oldest(); node; node = NewerThan(node))
    {
        if (node->kind == QvxGotoDepthState::kKindRemove)
        {
            target->GotoRemoveAtDepth(node->depth, kQvxNoCharacterId);
            target->GotoDisplayChanged();
            continue;
        }
        if (node->kind > QvxGotoDepthState::kKindReplace || !node->sources[QvxGotoDepthState::kBase])
            continue;
        UnpackedSources unpacked;
        QvxPlaceCommandData placement;
        AssemblePlacement(*node, unpacked, &placement);
        switch (node->kind)
        {
        case QvxGotoDepthState::kKindPlace:
            target->GotoAddDisplayObject(placement.params, placement.name, placement.clipEvents, node->frame, 4);
            break;
        case QvxGotoDepthState::kKindMove:
            target->GotoUpdatePlacement(placement.params);
            target->GotoDisplayChanged();
            break;
        default:
            target->GotoReplaceDisplayObject(placement.params, placement.name);
            break;
        }
        placement.params.filters.Clear();
    }
}

// --- The commands' part ---------------------------------------------------------------

namespace
{
// The depth of a kept body without unpacking it: a u16 at `offset`, 0 when cut.
int32_t PeekDepth(const uint8_t* body, uint32_t size, uint32_t offset)
{
    if (uint64_t(offset) + 2 > size)
        return 0;
    return int32_t(body[offset] | (uint32_t(body[offset + 1]) << 8));
}
} // namespace

void QvxPlaceObjectTag::AddToGotoState(QvxFrameGotoState* state, int32_t frame)
{
    if (state)
        static_cast<QvxGotoState*>(state)->AddPlace(this, PeekDepth(Body(), BodySize(), 2), GetPlaceFlags(),
                                                    kQvxPlaceNew, true, frame);
}

void QvxPlaceObject2Tag::AddToGotoState(QvxFrameGotoState* state, int32_t frame)
{
    if (!state)
        return;
    const uint8_t first = BodySize() > 0 ? Body()[0] : 0;
    uint32_t mode = kQvxPlaceNew;
    if ((first & 0x03) == 0x03)
        mode = kQvxPlaceReplace;
    else if (first & 0x01)
        mode = kQvxPlaceMoveOnly;
    const int32_t depth = PeekDepth(Body(), BodySize(), IsPlaceObject3() ? 2 : 1);
    static_cast<QvxGotoState*>(state)->AddPlace(this, depth, GetPlaceFlags(), mode, false, frame);
}

void QvxRemoveObjectTag::AddToGotoState(QvxFrameGotoState* state, int32_t frame)
{
    (void)frame;
    if (state)
        static_cast<QvxGotoState*>(state)->AddRemove(Depth());
}
