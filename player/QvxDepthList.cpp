#include "player/QvxDepthList.h"

#include "player/QvxCharacter.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "kernel/heap/VHeapObject.h"

namespace
{
// Lists shorter than this are walked; an index would cost more than it saves.
constexpr uint32_t kIndexedListSize = 16;
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameName(const char* a, const char* b, bool ignoreCase)
{
    for (;; ++a, ++b)
    {
        const char x = ignoreCase ? LowerAscii(*a) : *a;
        const char y = ignoreCase ? LowerAscii(*b) : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// FNV-1a over the name with A to Z folded, so a name and its case variants share a
// slot; never 0, which marks an empty slot.
uint32_t NameHash(const char* text)
{
    uint32_t h = 2166136261u;
    for (; *text; ++text)
        h = (h ^ uint8_t(LowerAscii(*text))) * 16777619u;
    return h ? h : 1;
}

// A script character that was placed without a name gets its generated one the first
// time it is asked for, so a lookup by that name finds it.
const char* NameForLookup(QvxCharacter* child)
{
    if (QvxScriptCharacter* script = child->AsScriptCharacter())
        return script->GetName().GetText();
    return child->GetInstanceName();
}

// The clip a character is, or null.
QvxSprite* AsClip(QvxCharacter* character)
{
    QvxScriptCharacter* script = character->AsScriptCharacter();
    if (!script || character->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(script);
}
} // namespace

uint32_t QvxDepthList::LowerBound(int32_t depth) const
{
    const uint32_t size = m_entries.Size();
    // The bound is the index whose child is not below the depth while the one before is.
    for (uint32_t guess = m_lastBound; guess <= m_lastBound + 1 && guess <= size; ++guess)
    {
        const QvxCharacter* at = guess < size ? m_entries[guess] : nullptr;
        const QvxCharacter* before = guess > 0 ? m_entries[guess - 1] : nullptr;
        if ((guess < size && !at) || (guess > 0 && !before))
            break;
        if ((!at || at->GetDepth() >= depth) && (!before || before->GetDepth() < depth))
            return m_lastBound = guess;
    }
    uint32_t low = 0, high = size;
    while (low < high)
    {
        const uint32_t mid = low + (high - low) / 2;
        if (m_entries[mid]->GetDepth() < depth)
            low = mid + 1;
        else
            high = mid;
    }
    return m_lastBound = low;
}

int32_t QvxDepthList::FindIndexByDepth(int32_t depth) const
{
    const uint32_t index = LowerBound(depth);
    return index < m_entries.Size() && m_entries[index]->GetDepth() == depth ? int32_t(index) : -1;
}

QvxCharacter* QvxDepthList::GetAtDepth(int32_t depth, bool* laterTimeline) const
{
    const int32_t index = FindIndexByDepth(depth);
    QvxCharacter* found = index >= 0 ? m_entries[uint32_t(index)] : nullptr;
    if (laterTimeline)
        *laterTimeline = found && (found->GetFlags() & kQvxCharacterLaterTimeline) != 0;
    return found;
}

int32_t QvxDepthList::GetHighestDepth() const
{
    return m_entries.IsEmpty() ? -1 : m_entries.Back()->GetDepth();
}

// Open addressing by name hash: per hash the number of children whose name has it and,
// while that is one, the child. A slot emptied by removals keeps its hash, so the probe
// sequences of other hashes stay intact; the table is rebuilt when such slots pile up.
struct QvxDepthList::NameIndex : VHeapObject
{
    struct Slot
    {
        uint32_t hash;
        uint32_t count;
        QvxCharacter* only; // not counted; null when count is not 1 or the child is unknown
    };

    Slot* Find(uint32_t hash)
    {
        const uint32_t mask = slots.Size() - 1;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask)
        {
            Slot& slot = slots[i];
            if (slot.hash == hash)
                return &slot;
            if (slot.hash == 0)
                return nullptr;
        }
    }
    // False when the table is too full (the caller rebuilds it larger).
    bool Add(uint32_t hash, QvxCharacter* child)
    {
        const uint32_t mask = slots.Size() - 1;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask)
        {
            Slot& slot = slots[i];
            if (slot.hash == hash)
            {
                slot.only = slot.count == 0 ? child : nullptr;
                ++slot.count;
                return true;
            }
            if (slot.hash == 0)
            {
                if ((used + 1) * 2 > slots.Size())
                    return false;
                slot = Slot{hash, 1, child};
                ++used;
                return true;
            }
        }
    }

    VArray<Slot> slots; // a power of two in size
    uint32_t used = 0;  // slots with a hash, emptied ones included
    bool valid = false;
};

bool QvxDepthList::BuildNameIndex()
{
    // Every script child needs its name already: the index must not hand out names.
    uint32_t named = 0;
    for (QvxCharacter* child : m_entries)
    {
        QvxScriptCharacter* script = child ? child->AsScriptCharacter() : nullptr;
        if (script && !script->GetExistingPathRef())
            return false;
        const char* own = child ? child->GetInstanceName() : nullptr;
        if (own && *own)
            ++named;
    }
    if (!m_names)
    {
        m_names = new (VInOwnerHeap{this}) NameIndex();
        if (!m_names)
            return false;
    }
    uint32_t size = 16;
    while (size < named * 4 && size < (1u << 30))
        size *= 2;
    m_names->valid = false;
    m_names->used = 0;
    if (!m_names->slots.Resize(0) || !m_names->slots.Resize(size))
        return false;
    for (QvxCharacter* child : m_entries)
    {
        const char* own = child ? child->GetInstanceName() : nullptr;
        if (own && *own && !m_names->Add(NameHash(own), child))
            return false;
    }
    m_names->valid = true;
    return true;
}

void QvxDepthList::IndexAdded(QvxCharacter* child)
{
    if (!m_names || !m_names->valid)
        return;
    QvxScriptCharacter* script = child->AsScriptCharacter();
    if (script && !script->GetExistingPathRef())
    {
        // Its name comes on first use, in walk order: the next lookup walks.
        m_names->valid = false;
        return;
    }
    const char* own = child->GetInstanceName();
    if (own && *own && !m_names->Add(NameHash(own), child))
        BuildNameIndex();
}

void QvxDepthList::IndexRemoved(QvxCharacter* child)
{
    if (!m_names || !m_names->valid)
        return;
    const char* own = child->GetInstanceName();
    if (!own || !*own)
        return;
    NameIndex::Slot* slot = m_names->Find(NameHash(own));
    if (!slot || slot->count == 0)
    {
        m_names->valid = false;
        return;
    }
    --slot->count;
    slot->only = nullptr;
}

void QvxDepthList::ForgetNames()
{
    if (m_names)
        m_names->valid = false;
}

QvxCharacter* QvxDepthList::FindByName(const char* name, uint32_t swfVersion)
{
    if (!name || !*name)
        return nullptr;
    const bool ignoreCase = swfVersion < 7;
    if (m_names && m_names->valid)
    {
        const NameIndex::Slot* slot = m_names->Find(NameHash(name));
        if (!slot || slot->count == 0)
        {
            m_cachedHit = nullptr;
            return nullptr;
        }
        if (slot->count == 1 && slot->only)
        {
            // The only child whose name can match: every match shares the hash.
            const char* own = slot->only->GetInstanceName();
            m_cachedHit = own && SameName(own, name, ignoreCase) ? slot->only : nullptr;
            return m_cachedHit;
        }
        // Several children share the hash: the walk decides which comes first.
    }
    if (m_cachedHit)
    {
        const char* cached = NameForLookup(m_cachedHit);
        if (cached && SameName(cached, name, ignoreCase))
            return m_cachedHit;
    }
    for (QvxCharacter* child : m_entries)
    {
        const char* own = NameForLookup(child);
        if (own && *own && SameName(own, name, ignoreCase))
        {
            m_cachedHit = child;
            return child;
        }
    }
    m_cachedHit = nullptr;
    // Every child has its name now: later lookups of a long list need not walk.
    if (m_entries.Size() >= kIndexedListSize && (!m_names || !m_names->valid))
        BuildNameIndex();
    return nullptr;
}

bool QvxDepthList::InsertAt(uint32_t index, QvxCharacter* character)
{
    if (index > m_entries.Size() || !m_entries.Insert(index, character))
        return false;
    character->AddRef();
    IndexAdded(character);
    return true;
}

void QvxDepthList::RemoveAt(uint32_t index)
{
    if (index >= m_entries.Size())
        return;
    QvxCharacter* character = m_entries[index];
    m_entries.RemoveAt(index);
    if (m_cachedHit == character)
        m_cachedHit = nullptr;
    IndexRemoved(character);
    character->Release();
}

void QvxDepthList::ReplaceAt(uint32_t index, QvxCharacter* character)
{
    if (index >= m_entries.Size())
        return;
    character->AddRef();
    m_entries[index]->Release();
    m_entries[index] = character;
    m_cachedHit = nullptr;
    ForgetNames();
}

bool QvxDepthList::AddCharacter(const QvxPlaceParams& placement, QvxCharacter* character, uint32_t flags)
{
    uint32_t index = LowerBound(placement.depth);
    m_cachedHit = nullptr;
    if ((flags & kReplace) && index < m_entries.Size() && m_entries[index]->GetDepth() == placement.depth)
    {
        RemoveEntry(index);
        index = LowerBound(placement.depth);
    }
    character->AddRef();
    character->SetDepth(placement.depth);
    character->SetColorTransform(placement.colorTransform);
    character->ColorTransformChanged();
    character->SetMatrix(placement.matrix);
    character->SetRatio(placement.ratio);
    character->SetClipDepth(placement.clipDepth);
    character->SetBlendMode(placement.blendMode);
    if (!placement.filters.IsEmpty())
        character->SetFilters(placement.filters.Data(), placement.filters.Size());
    const bool inserted = InsertAt(index, character);
    if (inserted)
        character->OnAdded();
    character->Release();
    return inserted;
}

void QvxDepthList::UpdatePlacement(const QvxPlaceParams& placement)
{
    const int32_t index = FindIndexByDepth(placement.depth);
    if (index < 0)
        return;
    QvxCharacter* child = m_entries[uint32_t(index)];
    child->SetFlags(child->GetFlags() & ~kQvxCharacterLaterTimeline);
    if (!child->FollowsTimeline())
    {
        if (!child->IsTimelineReclaimable())
            return;
        child->SetFollowsTimeline(true);
    }
    if (placement.flags & kQvxPlaceColorTransform)
    {
        child->SetColorTransform(placement.colorTransform);
        child->ColorTransformChanged();
    }
    if (placement.flags & kQvxPlaceMatrix)
        child->SetMatrix(placement.matrix);
    if (placement.flags & kQvxPlaceBlendMode)
        child->SetBlendMode(placement.blendMode);
    if (placement.flags & kQvxPlaceFilters)
        child->SetFilters(placement.filters.Data(), placement.filters.Size());
    child->SetRatio(placement.ratio);
}

bool QvxDepthList::ReplacePlacement(const QvxPlaceParams& placement, QvxCharacter* character)
{
    const int32_t index = FindIndexByDepth(placement.depth);
    if (index < 0)
        return AddCharacter(placement, character, kReplace);
    QvxCharacter* old = m_entries[uint32_t(index)];
    old->SetFlags(old->GetFlags() & ~kQvxCharacterLaterTimeline);
    character->SetDepth(placement.depth);
    character->Restart();
    character->SetColorTransform((placement.flags & kQvxPlaceColorTransform) ? placement.colorTransform
                                                                              : old->GetColorTransform());
    character->ColorTransformChanged();
    character->SetMatrix((placement.flags & kQvxPlaceMatrix) ? placement.matrix : old->GetMatrix());
    character->SetBlendMode((placement.flags & kQvxPlaceBlendMode) ? placement.blendMode : old->GetBlendMode());
    character->SetRatio(placement.ratio);
    character->SetClipDepth(placement.clipDepth);
    character->SetFilters(placement.filters.Data(), placement.filters.Size());
    old->AddRef();
    ReplaceAt(uint32_t(index), character);
    old->OnRemoved();
    old->Release();
    return true;
}

bool QvxDepthList::RemoveEntry(uint32_t index)
{
    if (index >= m_entries.Size())
        return false;
    QvxCharacter* child = m_entries[index];
    if (!child)
    {
        m_entries.RemoveAt(index);
        return true;
    }
    if (child->GetFlags() & kQvxCharacterLaterTimeline)
        return false;
    return FinishRemoval(index, child->PrepareUnload());
}

bool QvxDepthList::FinishRemoval(uint32_t index, bool leaves)
{
    QvxCharacter* child = m_entries[index];
    child->SetFlags(child->GetFlags() | kQvxCharacterUnloading);
    if (leaves)
    {
        child->OnRemoved();
        RemoveAt(index);
    }
    else if (child->GetDepth() >= 0)
    {
        // Kept for its unload handler, sorted before every live child.
        child->AddRef();
        RemoveAt(index);
        child->SetDepth(-(child->GetDepth() + 1));
        InsertAt(LowerBound(child->GetDepth()), child);
        child->Release();
    }
    m_cachedHit = nullptr;
    return leaves;
}

void QvxDepthList::RemoveAtDepth(int32_t depth, uint32_t characterId)
{
    uint32_t index = LowerBound(depth);
    if (index >= m_entries.Size() || m_entries[index]->GetDepth() != depth)
        return;
    if (characterId != kAnyCharacter)
    {
        while (index < m_entries.Size() && m_entries[index]->GetDepth() == depth &&
               m_entries[index]->GetId() != characterId)
            ++index;
        if (index >= m_entries.Size() || m_entries[index]->GetDepth() != depth)
            return;
    }
    RemoveEntry(index);
}

bool QvxDepthList::RemoveCharacter(QvxCharacter* character)
{
    for (uint32_t index = LowerBound(character->GetDepth());
         index < m_entries.Size() && m_entries[index]->GetDepth() == character->GetDepth(); ++index)
    {
        if (m_entries[index] == character)
        {
            RemoveAt(index);
            m_cachedHit = nullptr;
            return true;
        }
    }
    return false;
}

bool QvxDepthList::RemoveAll()
{
    // A clip's removal removes its children first (QvxSprite::PrepareUnload), and theirs
    // before them. The clips are gone down here with a list of the lists being worked
    // through instead of a call per level: a chain of thousands of nested clips costs no
    // stack.
    struct Level
    {
        QvxDepthList* list;
        QvxSprite* owner;  // the clip whose children the list holds; null for this list
        uint32_t index;
        bool all;
    };
    VArray<Level> above;
    Level at{this, nullptr, 0, true};
    for (;;)
    {
        QvxDepthList& list = *at.list;
        if (at.index < list.m_entries.Size())
        {
            QvxCharacter* child = list.m_entries[at.index];
            QvxSprite* clip = child && !(child->GetFlags() & kQvxCharacterLaterTimeline) ? AsClip(child) : nullptr;
            if (clip && above.PushBack(at))
            {
                clip->BeginUnload();
                at = Level{&clip->GetChildren(), clip, 0, true};
                continue;
            }
            if (list.RemoveEntry(at.index))
                continue;
            // A child that stayed is at this index, or moved before it to its negative
            // depth: either way the next child is one further on.
            at.all = false;
            ++at.index;
            continue;
        }
        if (!at.owner)
            return at.all;
        const bool leaves = at.owner->FinishUnload(at.all);
        at = above.Back();
        above.PopBack();
        if (at.list->FinishRemoval(at.index, leaves))
            continue;
        at.all = false;
        ++at.index;
    }
}

void QvxDepthList::MarkLaterTimelineObjects(int32_t frame)
{
    for (QvxCharacter* child : m_entries)
        if (uint32_t(child->GetDepth()) <= 0x3FFFu && child->GetCreateFrame() > frame)
            child->SetFlags(child->GetFlags() | kQvxCharacterLaterTimeline);
}

void QvxDepthList::RemoveMarked()
{
    uint32_t index = 0;
    while (index < m_entries.Size())
    {
        QvxCharacter* child = m_entries[index];
        if (child->GetFlags() & kQvxCharacterLaterTimeline)
        {
            child->SetFlags(child->GetFlags() & ~kQvxCharacterLaterTimeline);
            if (RemoveEntry(index))
                continue;
        }
        ++index;
    }
}

bool QvxDepthList::SwapDepths(int32_t a, int32_t b, int32_t currentFrame)
{
    if (a == b)
        return true;
    const int32_t from = FindIndexByDepth(a);
    if (from < 0)
        return false;
    uint32_t to = LowerBound(b);
    m_cachedHit = nullptr;
    QvxCharacter* moving = m_entries[uint32_t(from)];
    if (to < m_entries.Size() && m_entries[to]->GetDepth() == b)
    {
        QvxCharacter* other = m_entries[to];
        m_entries[uint32_t(from)] = other;
        m_entries[to] = moving;
        other->SetDepth(a);
        moving->SetDepth(b);
        other->SetCreateFrame(currentFrame + 1);
        moving->SetCreateFrame(currentFrame + 1);
        return true;
    }
    m_entries.RemoveAt(uint32_t(from));
    if (uint32_t(from) < to)
        --to;
    if (!m_entries.Insert(to, moving))
    {
        // Without memory the child is dropped rather than left half-moved.
        IndexRemoved(moving);
        moving->OnRemoved();
        moving->Release();
        return false;
    }
    moving->SetDepth(b);
    moving->SetCreateFrame(currentFrame + 1);
    return true;
}

void QvxDepthList::Clear()
{
    for (QvxCharacter* child : m_entries)
    {
        child->OnRemoved();
        child->SetParent(nullptr);
    }
    for (uint32_t i = m_entries.Size(); i-- > 0;)
        m_entries[i]->Release();
    if (m_entries.Capacity() > 0)
    {
        m_entries.Clear();
        m_entries.SetCapacity(0);
    }
    m_cachedHit = nullptr;
    delete m_names;
    m_names = nullptr;
}

namespace
{
// Whether the child waits to be drawn after its siblings' subtrees: a character with a 3D
// transform of its own met while everything around it is 2D. Not while a mask or a
// filter target is being drawn, nor in the off-screen pass: what is drawn there must stay
// inside it.
bool DefersChild(QvxDisplayPass* pass, QvxCharacter* child)
{
    return !pass->In3D() && !pass->DrawingDeferred() && pass->DrawingMask() == 0 &&
           !pass->GetFilterRecord().keepTarget && pass->GetFilterRecord().depth == 0 && child->HasOwn3DTransform();
}

// A deferred 3D character, drawn in a layer of its own under its blend mode.
void DisplayInLayer(QvxDisplayPass* pass, QvxCharacter* character)
{
    QvxRenderer* renderer = pass->GetRenderer();
    if (renderer)
    {
        renderer->BeginLayer(kQvxLayerDeferred3D);
        renderer->PushBlendMode(character->GetBlendMode());
    }
    character->Display(pass);
    if (renderer)
    {
        renderer->PopBlendMode();
        renderer->EndLayer(kQvxLayerDeferred3D);
    }
}
}  // namespace

void QvxDepthList::DrawDeferred(QvxDisplayPass* pass, uint32_t floor)
{
    if (pass->DeferredCount() <= floor || pass->DrawingDeferred())
        return;
    pass->SetDrawingDeferred(true);
    while (pass->DeferredCount() > floor)
    {
        // Put there by Display below, with a reference.
        QvxCharacter* character = static_cast<QvxCharacter*>(pass->PopDeferred());
        const QvxCharacterState saved = pass->CurrentCharacterState();

        VMatrix2D matrix;
        VMatrix4x4 matrix3D;
        pass->SelectMatrix(character, &matrix, &matrix3D);
        VColorTransform color;
        if (QvxCharacter* parent = character->GetParent())
            parent->ComputeWorldColorTransform(&color);
        QvxCharacterState here = pass->CurrentCharacterState();
        here.colorTransform = &color;
        here.perspective = saved.perspective;
        here.view = saved.view;
        here.in3D = saved.in3D;
        pass->RestoreCharacterState(here);

        DisplayInLayer(pass, character);
        pass->RestoreCharacterState(saved);
        character->Release();
    }
    pass->SetDrawingDeferred(false);
}

void QvxDepthList::Display(QvxDisplayPass* pass)
{
    QvxRenderer* renderer = pass->GetRenderer();
    const bool outermost = pass->EnterDisplayList() == 0;
    const uint32_t floor = outermost ? 0 : pass->DeferredCount();
    // Clip depths of the masks this list opened, innermost last.
    uint16_t open[QvxDisplayPass::kMaxStoredMasks];
    uint32_t openCount = 0;
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
    {
        QvxCharacter* child = m_entries[i];
        if ((child->GetFlags() & (kQvxCharacterUnloading | kQvxCharacterHidden)) || child->GetDepth() < -1 ||
            !child->IsShown() || child->IsUsedAsMask())
            continue;
        if (openCount > 0 && child->GetDepth() > int32_t(open[openCount - 1]))
        {
            pass->PopMask();
            --openCount;
        }
        // What the previous sibling's subtree put aside comes before this child.
        DrawDeferred(pass, floor);
        if (child->GetClipDepth() != 0)
        {
            // Masks nest only as deep as the pass keeps them; a deeper one is not drawn.
            // Inside a deferred 3D character no mask opens.
            if (!pass->DrawingDeferred() && openCount < QvxDisplayPass::kMaxStoredMasks)
            {
                pass->PushMask(child);
                open[openCount++] = child->GetClipDepth();
            }
            continue;
        }
        if (DefersChild(pass, child))
        {
            child->AddRef();
            if (pass->PushDeferred(child))
                continue;
            // No room to wait: drawn in place, in its own layer all the same.
            child->Release();
            DisplayInLayer(pass, child);
            continue;
        }
        if (renderer)
            renderer->PushBlendMode(child->GetBlendMode());
        child->Display(pass);
        if (renderer)
            renderer->PopBlendMode();
    }
    for (; openCount > 0; --openCount)
        pass->PopMask();
    pass->LeaveDisplayList();
    // Nothing may wait past the outermost list: the pass ends with the frame.
    if (outermost)
        DrawDeferred(pass, 0);
}

void QvxDepthList::PropagateEvent(const VASEventId& event)
{
    for (uint32_t i = m_entries.Size(); i-- > 0;)
    {
        if (i >= m_entries.Size())
        {
            if (m_entries.IsEmpty())
                break;
            i = m_entries.Size() - 1;
        }
        QvxCharacter* child = m_entries[i];
        QvxScriptCharacter* script = child->AsScriptCharacter();
        if (!script || !child->IsShown())
            continue;
        // The handler may remove the child.
        child->AddRef();
        script->PropagateEvent(event);
        child->Release();
    }
}

void QvxDepthList::PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled)
{
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
    {
        QvxCharacter* child = m_entries[i];
        QvxScriptCharacter* script = child->AsScriptCharacter();
        if (!script || !child->IsShown())
            continue;
        child->AddRef();
        script->PropagateKey(key, controller, handled);
        child->Release();
    }
}
