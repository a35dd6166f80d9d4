/*
 * Builds and tears down the script side of a movie and answers what running scripts ask of their
 * root. Create allocates the root and Init makes the state store, the atom table, the cycle
 * collector and the runtime, in that order; the destructor takes them down with the runtime first.
 * Two lists steer drawing: the topmost list is sorted by drawing order and counts its characters,
 * while the pre-pass list puts descendants before ancestors and takes no references. The log and
 * renderer states come from the store and are lent to callers without a reference.
 */
#include "player/QvxMovieRoot.h"

#include <cstdio>
#include <new>

#include "loader/QvxLogState.h"
#include "platform/VPlatformClock.h"
#include "player/QvxCharacter.h"
#include "player/QvxScriptCharacter.h"
#include "render/QvxRendererState.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASCycleCollector.h"
#include "script/vm/VASRuntime.h"

QvxMovieRoot* QvxMovieRoot::Create(VMemoryHeap* heap)
{
    if (!heap)
        return nullptr;
    void* memory = heap->Alloc(sizeof(QvxMovieRoot), &VAllocInfo::MV_Other);
    if (!memory)
        return nullptr;
    QvxMovieRoot* root = new (memory) QvxMovieRoot(heap);
    if (!root->Init())
    {
        // Release runs the destructor on a half-built root, which is why the destructor tests the
        // runtime, collector and atoms for null before using them.
        root->Release();
        return nullptr;
    }
    return root;
}

QvxMovieRoot::QvxMovieRoot(VMemoryHeap* heap) : m_heap(heap)
{
    m_startTime = VPlatformClock::Milliseconds();
}

bool QvxMovieRoot::Init()
{
    // What is made here stays in the members even when a later step fails, so the destructor can
    // free it. The runtime comes last because it is built on the atoms and the collector.
    m_store = new (m_heap) QvxStateStore(nullptr);
    m_atoms = VASAtomTable::Create(m_heap);
    m_collector = new (m_heap) VASCycleCollector();
    if (!m_store || !m_atoms || !m_collector)
        return false;
    void* memory = m_heap->Alloc(sizeof(VASRuntime), &VAllocInfo::ActionScript);
    if (!memory)
        return false;
    m_runtime = new (memory) VASRuntime(m_heap, m_atoms, m_collector);
    m_runtime->SetRoot(this);
    return m_runtime->Init(this);
}

QvxMovieRoot::~QvxMovieRoot()
{
    for (QvxCharacter* character : m_topMost)
        character->Release();
    m_topMost.Resize(0);
    m_prePass.Resize(0);
    // The lists are threaded through the characters, which the levels own; a root going
    // away only forgets them.
    m_characterList = nullptr;
    m_playList = nullptr;
    if (m_runtime)
    {
        // Clearing comes first and the collection after it, while the runtime, the collector and
        // the atoms all still exist.
        m_runtime->Clear(false);
        if (m_collector)
            m_collector->CollectNow();
        // The runtime was constructed in place in raw heap memory, so its destructor is called by
        // hand before the memory is freed.
        m_runtime->~VASRuntime();
        VMemory::GlobalHeap->Free(m_runtime);
    }
    if (m_collector)
        m_collector->Release();
    if (m_atoms)
        m_atoms->Release();
    delete m_store;
}

VASScriptTarget* QvxMovieRoot::GetLevel(int level)
{
    (void)level;
    return nullptr;
}

VASScriptTarget* QvxMovieRoot::ResolvePathRef(QvxCharacterPathRef* ref)
{
    // Without level 0 there is nothing to resolve a path from.
    return ref ? ref->character : nullptr;
}

uint32_t QvxMovieRoot::GetTimerValue()
{
    const uint64_t now = (m_flags & kFlagPaused) ? m_startTime : VPlatformClock::Milliseconds();
    // The cast keeps the low 32 bits, so a millisecond count starts again from 0 after about 49.7
    // days.
    return uint32_t(now - m_startTime);
}

uint32_t QvxMovieRoot::RandomInt(uint32_t range)
{
    // The result lies in 0 to range - 1, so a range of 6 gives 0 to 5; the test for 0 avoids a
    // division by zero.
    return range ? VAS_GenerateRandom(this) % range : 0;
}

void QvxMovieRoot::FSCommand(VASScriptTarget* character, const char* command, const char* argument)
{
    // The FSCommand handler state comes with the movie's advance.
    (void)character;
    (void)command;
    (void)argument;
}

void QvxMovieRoot::QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables)
{
    // Loads need the load queue, which comes with the movie's advance.
    (void)target;
    (void)level;
    (void)url;
    (void)method;
    (void)variables;
}

void QvxMovieRoot::StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds)
{
    // Filled as a fresh record and stored whole, so the bounds of an earlier drag don't carry over
    // into one without bounds.
    QvxDragInfo drag;
    drag.character = character;
    drag.lockCenter = lockCenter;
    if (bounds)
    {
        drag.constrain = true;
        drag.left = bounds[0];
        drag.top = bounds[1];
        drag.right = bounds[2];
        drag.bottom = bounds[3];
    }
    m_drag = drag;
}

void QvxMovieRoot::InitCharacterMemberTable(VASRuntime* runtime)
{
    QvxScriptCharacter::InitBuiltinMemberTable(runtime);
}

QvxLogState* QvxMovieRoot::GetCachedLog()
{
    // During an advance the log found earlier is reused, which saves a store lookup per message.
    // Outside an advance, or while none has been found, the store is asked again, so a changed log
    // state is picked up.
    if ((m_flags & kFlagInAdvance) && m_cachedLog)
        return m_cachedLog;
    QvxLogState* log = m_store ? m_store->Fetch<QvxLogState>(kQvxStateLog) : nullptr;
    // The store holds the state; the root keeps no reference of its own.
    if (log)
        log->Release();
    m_cachedLog = log;
    return log;
}

QvxRendererState* QvxMovieRoot::GetRendererState()
{
    // Borrowed like the log but looked up on every call; the caller must not release it.
    QvxRendererState* state = m_store ? m_store->Fetch<QvxRendererState>(kQvxStateRenderer) : nullptr;
    if (state)
        state->Release();
    return state;
}

VASAtom QvxMovieRoot::GenerateInstanceName()
{
    ++m_instanceCounter;
    // The longest name is 8 letters, 10 digits and the ending zero, 19 bytes, so it is never cut.
    char name[48];
    std::snprintf(name, sizeof(name), "instance%u", m_instanceCounter);
    return VASAtom(m_atoms->InternCStr(name));
}

namespace
{
// The chain from the top of the hierarchy down to the character.
uint32_t Chain(QvxCharacter* character, QvxCharacter** out, uint32_t max)
{
    uint32_t n = 0;
    for (QvxCharacter* c = character; c; c = c->GetParent())
        ++n;
    // Filled from the back, since parents are walked upwards: for a chain of 3 the character goes
    // to index 2 and its top ancestor to 0. When the chain is longer than `max`, the entries
    // nearest the top are kept.
    uint32_t i = n;
    for (QvxCharacter* c = character; c; c = c->GetParent())
    {
        --i;
        if (i < max)
            out[i] = c;
    }
    return n < max ? n : max;
}

// Whether `a` is drawn before `b`: at the first ancestors where their chains part, the
// one of lower depth; characters of different levels by their level numbers.
bool Precedes(QvxCharacter* a, QvxCharacter* b)
{
    constexpr uint32_t kMax = 256;
    QvxCharacter* chainA[kMax];
    QvxCharacter* chainB[kMax];
    const uint32_t na = Chain(a, chainA, kMax);
    const uint32_t nb = Chain(b, chainB, kMax);
    if (na == 0 || nb == 0)
        return false;
    if (chainA[0] != chainB[0])
    {
        QvxScriptCharacter* la = chainA[0]->AsScriptCharacter();
        QvxScriptCharacter* lb = chainB[0]->AsScriptCharacter();
        return la && lb && la->GetLevelNumber() < lb->GetLevelNumber();
    }
    for (uint32_t i = 1; i < na && i < nb; ++i)
        if (chainA[i] != chainB[i])
            return chainA[i]->GetDepth() < chainB[i]->GetDepth();
    // One is an ancestor of the other: the ancestor is drawn first.
    return na < nb;
}
}

bool QvxMovieRoot::AddTopMost(QvxCharacter* character)
{
    if (!character || !character->GetParent())
        return false;
    for (QvxCharacter* listed : m_topMost)
        if (listed == character)
            return false;
    // The new character goes before the first listed one it precedes, hence behind those it ties
    // with, which keeps the list in drawing order.
    uint32_t index = 0;
    while (index < m_topMost.Size() && !Precedes(character, m_topMost[index]))
        ++index;
    if (!m_topMost.Insert(index, character))
        return false;
    // The reference is taken only once the insertion has succeeded, so a failure leaves nothing to
    // undo.
    character->AddRef();
    return true;
}

void QvxMovieRoot::RemoveTopMost(QvxCharacter* character)
{
    for (uint32_t i = 0; i < m_topMost.Size(); ++i)
        if (m_topMost[i] == character)
        {
            // Taken off the list before the release, which may destroy the character.
            m_topMost.RemoveAt(i);
            character->Release();
            return;
        }
}

bool QvxMovieRoot::AddToPrePass(QvxScriptCharacter* character)
{
    if (!character)
        return false;
    // Already listed counts as success here, unlike in AddTopMost.
    for (QvxScriptCharacter* listed : m_prePass)
        if (listed == character)
            return true;
    if (!m_prePass.PushBack(character))
        return false;
    // A character is drawn off-screen before its ancestors: an ancestor already listed
    // moves behind it.
    for (QvxCharacter* up = character->QvxCharacter::GetParent(); up; up = up->GetParent())
    {
        QvxScriptCharacter* ancestor = up->AsScriptCharacter();
        // The last place is left out of the search, as an ancestor there is already behind the
        // rest. With [root, a] listed, adding a's child c gives [root, a, c]; moving a gives
        // [root, c, a], then moving root gives [c, a, root].
        for (uint32_t i = 0; ancestor && i + 1 < m_prePass.Size(); ++i)
            if (m_prePass[i] == ancestor)
            {
                m_prePass.RemoveAt(i);
                m_prePass.PushBack(ancestor);
                break;
            }
    }
    return true;
}

void QvxMovieRoot::RemoveFromPrePass(QvxScriptCharacter* character)
{
    for (uint32_t i = 0; i < m_prePass.Size(); ++i)
        if (m_prePass[i] == character)
        {
            // RemoveAt keeps the others in order, and nothing is released because the list took no
            // reference.
            m_prePass.RemoveAt(i);
            return;
        }
}

void QvxMovieRoot::SetControllerFocusGroup(uint32_t controller, uint32_t group)
{
    // A controller or group out of range is ignored without notice.
    if (controller < kMaxControllers && group < kMaxControllers)
        m_controllerFocusGroups[controller] = uint8_t(group);
}

uint32_t QvxMovieRoot::GetControllerFocusGroup(uint32_t controller) const
{
    // An out-of-range controller answers 0, the same as one that is in group 0.
    return controller < kMaxControllers ? m_controllerFocusGroups[controller] : 0;
}

bool QvxMovieRoot::CheckDisplayChanged(bool clear)
{
    // Read before clearing, so with `clear` a change is reported once; without it the flag stays
    // set for the next caller.
    const bool changed = (m_flags & kFlagDisplayChanged) != 0;
    if (clear)
        m_flags &= ~kFlagDisplayChanged;
    return changed;
}
