// The movie root's levels: creation from a movie definition, the sorted level set,
// unloading, restart, and the level-0 timeline operations the host calls.

#include "player/movieroot/QvxMovieRoot.h"

#include <new>

#include "loader/loading/QvxUrl.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/states/QvxLogState.h"
#include "player/QvxUserEventHandler.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"

namespace
{
// The character id of every level's root sprite.
constexpr uint32_t kLevelSpriteId = 0x40000;
// The instance heap's limit after a restart: the movie starts small again.
constexpr size_t kRestartHeapLimit = 0x20000;

class MovieRootFactory : public QvxMovieRootFactory
{
public:
    QvxMovieRoot* MakeMovieRoot(QvxMovieDefinition* definition, QvxMovieMemoryContext* context, bool advance) override
    {
        return QvxMovieRoot::Create(definition, context, advance);
    }
};

// Create registers this with the memory context, with the root as owner. Pooled memory is given up
// first, then a collection shrinks the script heap.
void ReclaimScriptMemory(void* owner)
{
    QvxMovieRoot* root = static_cast<QvxMovieRoot*>(owner);
    root->PurgeFormatPool();
    root->GetActionQueue().TrimPool();
    root->GetCycleCollector()->CollectAndShrink();
}
} // namespace

void QvxMovieRoot::InstallFactory()
{
    // A static object, so the installed pointer stays valid after this call returns.
    static MovieRootFactory factory;
    QvxMovieRootFactory::Install(&factory);
}

// Builds the root inside the context's own heap. A failure gives null and releases the partly
// built root; on success the caller receives the root's first reference.
QvxMovieRoot* QvxMovieRoot::Create(QvxMovieDefinition* definition, QvxMovieMemoryContext* context, bool advance)
{
    if (!definition || !context || !context->Heap() || !definition->MovieData())
        return nullptr;
    VMemoryHeap* heap = context->Heap();
    void* memory = heap->Alloc(sizeof(QvxMovieRoot), &VAllocInfo::MV_Other);
    if (!memory)
        return nullptr;
    QvxMovieRoot* root = new (memory) QvxMovieRoot(heap);
    context->AddRef();
    root->m_context = context;
    if (!root->Init(definition))
    {
        root->Release();
        return nullptr;
    }
    // The profiler hears of the root before its first movie is named.
    root->NotifyProfilerOfMovie(true);
    if (!root->InstallFirstLevel(definition))
    {
        root->Release();
        return nullptr;
    }
    // Registered after the setup steps that can fail, so the context is not left pointing at a
    // root that was released.
    context->SetReclaimer(&ReclaimScriptMemory, root);
    context->SetCeiling(root->m_memoryCeiling);
    context->SetRefusalNotice(&QvxMovieRoot::OnMemoryRefused, root);
    root->NotifyMediaStates();
    if (advance)
        root->Advance(0.0f, 0);
    return root;
}

// Makes the level-0 sprite for Create and Restart. It returns false when the sprite cannot be
// allocated or level 0 is already taken.
bool QvxMovieRoot::InstallFirstLevel(QvxMovieDefinition* definition)
{
    QvxSprite* sprite = new (m_heap)
        QvxSprite(definition->MovieData(), definition, this, nullptr, kLevelSpriteId, false);
    if (!sprite)
        return false;
    sprite->MakeLevelRoot(0);
    // If the level is refused, the release below gives up the creation reference and the sprite
    // goes with it.
    const bool installed = InstallLevelSprite(0, sprite);
    // The level set holds its own reference.
    sprite->QvxCharacter::Release();
    return installed;
}

// Keeps m_levels sorted by level number without duplicates. With levels 0, 2 and 5, level 3 goes
// in at index 2. A taken level is refused, not replaced, so it must be unloaded first.
bool QvxMovieRoot::InstallLevelSprite(int level, QvxSprite* sprite)
{
    if (!sprite)
        return false;
    uint32_t index = 0;
    while (index < m_levels.Size() && m_levels[index].level < level)
        ++index;
    if (index < m_levels.Size() && m_levels[index].level == level)
        return false;
    // The reference is added after the insert succeeded, so a failed insert leaves the sprite's
    // count unchanged.
    if (!m_levels.Insert(index, LevelEntry{level, sprite}))
        return false;
    sprite->QvxCharacter::AddRef();
    m_flags |= kFlagLevelsChanged;
    sprite->ApplyLevelSettings(level);
    if (level == 0)
    {
        m_level0 = sprite;
        m_level0FirstFrameDue = true;
        QvxMovieDefinition* definition = sprite->GetMovieDefinition();
        // After a restart the definition is usually the same, and its reference is then kept as it
        // is. Otherwise the new one is referenced before the old one is released.
        if (definition != m_level0Definition)
        {
            if (definition)
                definition->AddRef();
            if (m_level0Definition)
                m_level0Definition->Release();
            m_level0Definition = definition;
        }
        ReportMovieName();
        if (definition)
        {
            // A movie without a usable frame rate still gets a finite frame time.
            float rate = definition->FramesPerSecond();
            // Written as a negated comparison so that NaN also falls back to the minimum.
            if (!(rate >= kMinFrameRate))
                rate = kMinFrameRate;
            // Seconds per frame: 24 frames per second give about 0.0417.
            m_frameTime = 1.0f / rate;
            // A viewport set by the host wins; the movie's own pixel size is just the default.
            if (!(m_flags & kFlagViewportSet))
            {
                QvxViewport viewport;
                viewport.bufferWidth = int32_t(definition->PixelWidth());
                viewport.bufferHeight = int32_t(definition->PixelHeight());
                viewport.width = viewport.bufferWidth;
                viewport.height = viewport.bufferHeight;
                m_viewport = viewport;
            }
            // The stage's size is known now: the view follows it.
            UpdateView();
        }
    }
    // Makes the next ProcessInput look again under still mice, since the new level may now lie
    // beneath them.
    m_flags |= kFlagFramePlayed;
    return true;
}

QvxSprite* QvxMovieRoot::FindLevelSprite(int level) const
{
    for (const LevelEntry& entry : m_levels)
        if (entry.level == level)
            return entry.sprite;
    return nullptr;
}

// Gives a borrowed pointer, or null when the level does not exist.
VASScriptTarget* QvxMovieRoot::GetLevel(int level)
{
    QvxSprite* sprite = FindLevelSprite(level);
    return sprite ? static_cast<VASScriptTarget*>(sprite) : nullptr;
}

// Unloads one level, or the whole movie for level 0. Removal actions run before the sprite is
// unlinked, so they still find it in place.
bool QvxMovieRoot::UnloadLevel(int level)
{
    if (level != 0)
    {
        uint32_t index = 0;
        while (index < m_levels.Size() && m_levels[index].level != level)
            ++index;
        if (index == m_levels.Size())
            return false;
        QvxSprite* sprite = m_levels[index].sprite;
        sprite->OnRemoved();
        DoActions();
        sprite->UnlinkFromMovieRoot();
        // Actions may have changed the array: find the entry again.
        for (uint32_t i = 0; i < m_levels.Size(); ++i)
            if (m_levels[i].sprite == sprite)
            {
                m_levels.RemoveAt(i);
                sprite->QvxCharacter::Release();
                break;
            }
        m_flags |= kFlagLevelsChanged;
        return true;
    }
    if (m_levels.Size() == 0)
        return false;
    // The drag and the interval timers refer to the movie that is going, so they end before its
    // unload actions run.
    m_drag = QvxDragInfo();
    ClearIntervalTimers();
    while (m_levels.Size() > 0)
    {
        // The last entry is read anew on each pass, because unload actions may change the set.
        // Levels 0, 2 and 5 go in the order 5, 2, 0.
        const int last = m_levels[m_levels.Size() - 1].level;
        if (last != 0)
        {
            UnloadLevel(last);
            continue;
        }
        QvxSprite* sprite = m_levels[m_levels.Size() - 1].sprite;
        sprite->OnRemoved();
        DoActions();
        sprite->UnlinkFromMovieRoot();
        m_levels.RemoveAt(m_levels.Size() - 1);
        m_level0 = nullptr;
        sprite->QvxCharacter::Release();
    }
    m_level0 = nullptr;
    m_frameTime = 1.0f / 12.0f;
    m_flags |= kFlagLevelsChanged;
    return true;
}

// Takes the levels down without running their queued actions, unlike UnloadLevel, which calls
// DoActions.
void QvxMovieRoot::DestroyLevels()
{
    if (m_levels.Size() == 0)
        return;
    // Queued work of characters about to go would run on a half-taken-down movie.
    ClearActionQueue();
    // Every display list is emptied before the first level is unlinked, and the unload queue is
    // worked off while m_levels still holds the sprites.
    for (uint32_t i = m_levels.Size(); i-- > 0;)
        m_levels[i].sprite->ClearDisplayList();
    for (uint32_t i = m_levels.Size(); i-- > 0;)
        m_levels[i].sprite->UnlinkFromMovieRoot();
    ProcessUnloadQueue();
    ClearActionQueue();
    while (m_levels.Size() > 0)
    {
        QvxSprite* sprite = m_levels[m_levels.Size() - 1].sprite;
        m_levels.RemoveAt(m_levels.Size() - 1);
        sprite->QvxCharacter::Release();
    }
    m_levels.Clear();
    m_level0 = nullptr;
}

// Plays the same definition again in a fresh script world. The old levels, queues and pools go
// first, then the runtime is cleared and set up, and the first level is installed last.
void QvxMovieRoot::Restart()
{
    if (!m_level0 || !m_level0Definition)
        return;
    QvxMovieDefinition* definition = m_level0Definition;
    // Held for the whole restart, as the teardown runs actions; the release at the end matches it.
    definition->AddRef();
    CancelLoads();
    DestroyHostInterface(true);
    ReleaseInputState();
    UnloadLevel(0);
    // Picks up levels that unload actions may have left; with an empty set it returns at once.
    DestroyLevels();
    ClearActionQueue();
    ProcessUnloadQueue();
    // The pointer belongs to the old display, so it is dropped and the list marked for rebuilding.
    m_playList = nullptr;
    m_flags |= kFlagRebuildPlayList;
    m_flags &= 0x003FFFFFu;
    m_drag = QvxDragInfo();
    PurgeFormatPool();
    m_collector->CollectAndShrink();
    if (m_context)
        m_context->ResetLimit(kRestartHeapLimit);
    // The old world is cleared and collected before Init builds the new one, so the two do not
    // share the heap.
    m_runtime->Clear(true);
    m_collector->CollectNow();
    m_runtime->Init(this);
    m_accumulatedTime = 0.0f;
    // A fresh script world: scripts stopped for good run again.
    m_scriptsHalted = false;
    m_stoppedHistory = 0;
    m_timeStopNoted = false;
    BeginTimedScriptRun();
    // The new movie starts with a visible arrow on every mouse, whatever the old one left.
    for (uint32_t mouse = 0; mouse < m_mouseCount; ++mouse)
    {
        QvxUserEvent show;
        show.kind = QvxUserEvent::kShowCursor;
        show.mouseIndex = mouse;
        SendUserEvent(show);
        QvxUserEvent arrow;
        arrow.kind = QvxUserEvent::kSetCursorType;
        arrow.mouseIndex = mouse;
        SendUserEvent(arrow);
    }
    // If this fails the root stays without level 0, and the timeline calls below do nothing or
    // return their defaults.
    if (InstallFirstLevel(definition))
    {
        NotifyMediaStates();
        // Set after the level exists but before the first Advance, so the first frame's scripts
        // can read them.
        ApplyStickyVariables(m_level0);
        m_keys.ResetAll();
        Advance(0.0f, 0);
    }
    m_flags |= kFlagDisplayChanged;
    m_collector->CollectNow();
    definition->Release();
}

// --- Level-0 timeline ----------------------------------------------------------------------

uint32_t QvxMovieRoot::GetCurrentFrame() const
{
    return m_level0 ? m_level0->GetCurrentFrame() : 0;
}

bool QvxMovieRoot::HasLooped() const
{
    return m_level0 && m_level0->HasLooped();
}

void QvxMovieRoot::GotoFrame(uint32_t frame)
{
    if (m_level0)
        m_level0->GotoFrame(frame);
}

bool QvxMovieRoot::GotoLabeledFrame(const char* label, int offset)
{
    if (!m_level0 || !m_level0Definition)
        return false;
    QvxMovieData* movie = m_level0Definition->MovieData();
    uint32_t frame = 0;
    if (!label || !movie || !movie->LoadData() || !movie->LoadData()->FrameByLabel(label, &frame, false))
    {
        QvxLogState::LogError(GetCachedLog(), "Error: MovieImpl::GotoLabeledFrame('%s') unknown label\n",
                              label ? label : "");
        return false;
    }
    // The sum is formed in signed 64-bit arithmetic, so an offset can count backwards: frame 10
    // with offset -3 gives 7.
    m_level0->GotoFrame(uint32_t(int64_t(frame) + offset));
    return true;
}

void QvxMovieRoot::SetPlayState(uint32_t state)
{
    // Any state other than kPlaying stops the timeline.
    if (m_level0)
        m_level0->SetPlayState(state == QvxSprite::kPlaying);
}

uint32_t QvxMovieRoot::GetPlayState() const
{
    return m_level0 ? m_level0->GetPlayState() : uint32_t(QvxSprite::kStopped);
}

void QvxMovieRoot::SetVisible(bool visible)
{
    // The qualified name calls the base class version directly, not an override in the sprite.
    if (m_level0)
        m_level0->QvxScriptCharacter::SetVisible(visible);
}

bool QvxMovieRoot::GetVisible() const
{
    return m_level0 && m_level0->IsShown();
}

// Empties the output before the checks, so a false result comes with an empty string. A source URL
// without a directory part also gives false.
bool QvxMovieRoot::GetBaseDirectory(VString* out) const
{
    *out = VString();
    if (!m_level0 || !m_level0Definition)
        return false;
    *out = Qvx_TrimToDirectory(m_level0Definition->SourceUrl());
    return out->GetSize() > 0;
}
