/*
 * Runs the timeline of a clip, whose frames come either from a sprite definition or from a whole
 * movie, and keeps its children in a depth list. Advance drives it: it moves the frame, runs init
 * actions, sends enterFrame and then executes the new frame's tags. GotoFrame instead merges the
 * frames it skips into one net change and executes just the target. Tags and handlers can remove
 * the sprite while it works, so these paths hold it with a QvxCharacterHold. Changes of play state
 * have to be followed by UpdatePlayListMembership, which decides whether the clip goes on being
 * advanced.
 */
#include "player/sprite/QvxSprite.h"

#include <cstdio>
#include <cstring>

#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxMovieDefEntry.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASTimelineActions.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// The character prefetches a sprite's span ahead of its events.
static_assert(sizeof(QvxSprite) <= QvxScriptCharacter::kPrefetchSpan, "the prefetch span no longer covers a sprite");

// The order matters: the root and the context are set up before the movie entry is acquired and
// before the prototype is looked up, because those steps read them.
QvxSprite::QvxSprite(QvxCharacterDefinition* definition, QvxMovieDefinition* movieDefinition, QvxMovieRoot* root,
                     QvxCharacter* parent, uint32_t id, bool loadedMovieRoot)
    : QvxScriptCharacter(movieDefinition, parent, id), m_definition(definition), m_root(root)
{
    if (m_definition)
        m_definition->AddRef();
    // Just the high part of the type code is compared, so the low byte may differ among sprite
    // definitions. The stored answer later decides which static cast of the definition is valid.
    m_spriteDefinition = m_definition && (m_definition->TypeCode() >> 8) == (kQvxResourceSprite >> 8);
    if (m_spriteDefinition)
    {
        static_cast<QvxSpriteDefinition*>(m_definition)->InstanceMade();
        m_spriteFlags |= kSpriteHasButtonLabels;
        // The definition keeps {x, y, width, height}; a character keeps the corners.
        if (const VRectF* grid = static_cast<QvxSpriteDefinition*>(m_definition)->Scale9Grid())
        {
            // A grid of x 10, y 20, width 100 and height 50 becomes the corners 10, 20, 110, 70;
            // the definition's right and bottom fields hold sizes.
            const VRectF corners{grid->left, grid->top, grid->left + grid->right, grid->top + grid->bottom};
            SetScale9Grid(&corners);
        }
    }

    // A sprite's root is the one it was made for, and its environment is its own context.
    SetInLineFacts(GetFlagWord(), m_root, &m_context);
    // The context targets the sprite itself; that reference would keep the sprite alive
    // for ever, so it is not counted (the destructor clears the target first).
    m_context.Init(this);
    QvxCharacter::Release();

    if (loadedMovieRoot)
        m_spriteFlags |= kSpriteLoadedMovieRoot;

    // Sprites of another movie than their parent's, and roots of loaded movies, follow
    // how far their movie has loaded.
    QvxMovieDefinition* parentMovie = parent ? parent->GetMovieDefinition() : nullptr;
    // A sprite without a parent is not foreign. A foreign entry does not limit playback:
    // LoadedFrameCount then reports all the frames of the definition.
    if (!parent || loadedMovieRoot || parentMovie != movieDefinition)
    {
        const bool foreign = parent && parentMovie != movieDefinition;
        m_entry = QvxMovieDefEntry::Acquire(m_root, movieDefinition, foreign);
    }

    // Only a movie's own timeline carries init actions; clips keep no record of them.
    const uint32_t frames = m_spriteDefinition ? 0 : DefinitionFrameCount();
    // Entries are cleared by hand after the resize. If the resize fails here, RunInitActions tries
    // to grow the record again when a frame needs it.
    if (m_initActionsDone.Resize(frames))
        for (uint32_t i = 0; i < frames; ++i)
            m_initActionsDone[i] = 0;

    if (VASRuntime* runtime = m_context.GetRuntime())
        if (VASScriptObject* prototype = runtime->GetCurrentPrototype(m_context, kVASBuiltinMovieClip))
            SetProtoLink(m_context.GetLookup(), prototype);
}

// Children and display state go first, while the root, the entry and the definition are still
// there for them.
QvxSprite::~QvxSprite()
{
    ReleaseDisplayState();
    m_children.Clear();
    if (m_root)
        m_root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
    if (m_entry)
        m_entry->Release();
    // The context's target is this sprite, whose reference was never counted.
    m_context.SetTarget(nullptr);
    // The definition is told while this sprite still holds a count on it, since the release below
    // may end it. This balances the InstanceMade call of the constructor.
    if (m_spriteDefinition)
        static_cast<QvxSpriteDefinition*>(m_definition)->InstanceGone();
    if (m_definition)
        m_definition->Release();
}

// --- Timeline of the definition ----------------------------------------------------------

QvxFrameTagList QvxSprite::FrameCommands(uint32_t frame) const
{
    // A missing definition, or one of another type, gives an empty list, so the loops over the
    // commands simply do nothing.
    if (!m_definition)
        return QvxFrameTagList();
    if (m_spriteDefinition)
        return static_cast<QvxSpriteDefinition*>(m_definition)->FrameTagList(frame);
    if (m_definition->TypeCode() == kQvxResourceMovieData)
        return static_cast<QvxMovieData*>(m_definition)->FrameTagList(frame);
    return QvxFrameTagList();
}

bool QvxSprite::InitActionCommands(uint32_t frame, QvxFrameTagList* out) const
{
    if (!m_definition || m_spriteDefinition || m_definition->TypeCode() != kQvxResourceMovieData)
        return false;
    return static_cast<QvxMovieData*>(m_definition)->InitActionTagList(frame, out);
}

// Without a known definition the clip counts as having one frame. AdvanceToNextFrame then stops it
// instead of looping.
uint32_t QvxSprite::DefinitionFrameCount() const
{
    if (!m_definition)
        return 1;
    if (m_spriteDefinition)
        return static_cast<QvxSpriteDefinition*>(m_definition)->FrameCount();
    if (m_definition->TypeCode() == kQvxResourceMovieData)
        return static_cast<QvxMovieData*>(m_definition)->FrameCount();
    return 1;
}

uint8_t QvxSprite::ButtonStateLabels() const
{
    return m_spriteDefinition ? static_cast<QvxSpriteDefinition*>(m_definition)->ButtonStateLabels() : 0;
}

uint32_t QvxSprite::GetFrameCount()
{
    return DefinitionFrameCount();
}

// Waiting for data concerns just sprites with an entry of their own movie. Others, foreign ones
// included, treat the whole definition as loaded.
uint32_t QvxSprite::LoadedFrameCount()
{
    if (m_entry && !m_entry->IsForeign())
        return m_entry->GetFramesLoaded();
    return DefinitionFrameCount();
}

uint32_t QvxSprite::PlayableFrameCount()
{
    return LoadedFrameCount();
}

bool QvxSprite::IsGone() const
{
    // A character counts as gone while it is being unloaded, and also once its depth has been
    // moved below the range in use.
    return (GetFlags() & kQvxCharacterUnloading) || QvxCharacter::GetDepth() < kQvxNoDepth;
}

void QvxSprite::SetCurrentFrame(uint32_t frame)
{
    m_currentFrame = frame;
}

bool QvxSprite::GetLabeledFrame(const char* text, uint32_t* frame, bool numbersAllowed)
{
    if (!text || !m_definition)
        return false;
    // Permission to read the text as a frame number is passed on for sprite definitions; the
    // look-up in movie data takes no such argument.
    if (m_spriteDefinition)
        return static_cast<QvxSpriteDefinition*>(m_definition)->FrameByLabel(text, frame, numbersAllowed);
    if (m_definition->TypeCode() == kQvxResourceMovieData)
        return static_cast<QvxMovieData*>(m_definition)->FrameByLabel(text, frame);
    return false;
}

// --- Levels ------------------------------------------------------------------------------

void QvxSprite::MakeLevelRoot(int32_t level)
{
    // A level of 0 or more is what marks a sprite as a level root elsewhere. The instance name
    // follows from it, so level 3 is called "_level3".
    m_level = level;
    char name[32];
    std::snprintf(name, sizeof(name), "_level%d", int(level));
    if (m_root && m_root->GetAtomTable())
        AssignInstanceName(VASAtom(m_root->GetAtomTable()->InternCStr(name)));
}

// Level 0 starts with the focus rectangle on. A higher level copies level 0's present setting, or
// turns it on when there is no level 0. A negative value leaves the setting alone, but the linking
// below still happens.
void QvxSprite::ApplyLevelSettings(int32_t value)
{
    if (value == 0)
        SetFocusRectFlag(true);
    else if (value > 0)
    {
        VASScriptTarget* level0 = m_root ? m_root->GetLevel(0) : nullptr;
        QvxScriptCharacter* first = level0 ? static_cast<QvxScriptCharacter*>(level0) : nullptr;
        SetFocusRectFlag(first ? first->GetFocusRect() : true);
    }
    LinkIntoMovieRoot();
    UpdatePlayListMembership();
    SetFocusGroupMaskValue(0xFFFF);
    OnFocusGroupMaskChanged(0xFFFF);
}

// --- Frames ------------------------------------------------------------------------------

void QvxSprite::RunInitActions(uint32_t frame)
{
    if (m_spriteDefinition)
        return;
    // A movie may publish more frames than its header declared.
    if (frame >= m_initActionsDone.Size() && frame < DefinitionFrameCount())
    {
        // With 3 entries and frame 5 the record grows to 6, and entries 3 to 5 are cleared. If it
        // cannot grow, the next check leaves and the actions do not run.
        const uint32_t old = m_initActionsDone.Size();
        if (m_initActionsDone.Resize(frame + 1))
            for (uint32_t i = old; i <= frame; ++i)
                m_initActionsDone[i] = 0;
    }
    // Each frame's init actions run once per sprite, however often the timeline passes the frame.
    if (frame >= m_initActionsDone.Size() || m_initActionsDone[frame])
        return;
    QvxCharacterHold hold(this);
    QvxFrameTagList list;
    if (!InitActionCommands(frame, &list))
        return;
    const int savedLevel = m_frameActionLevel;
    // A negative level means no override, so GetFrameActionLevel hands each tag its own level
    // back.
    m_frameActionLevel = -1;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.commands[i])
            list.commands[i]->Execute(this);
    m_frameActionLevel = savedLevel;
    // A frame with an empty list stays unmarked, so it is asked again on the next visit.
    if (list.count > 0)
        m_initActionsDone[frame] = 1;
}

// Runs the init actions of another movie's loaded frames on this sprite. The record of done frames
// is neither read nor written, so a second call runs them all again.
void QvxSprite::ExecuteLoadedFrameTags(QvxMovieDefinition* movieDefinition)
{
    QvxMovieData* movie = movieDefinition ? movieDefinition->MovieData() : nullptr;
    if (!movie)
        return;
    QvxCharacterHold hold(this);
    // The count is read once, so frames that arrive while the actions run are left out.
    const uint32_t frames = movie->LoadedFrameCount();
    const int savedLevel = m_frameActionLevel;
    m_frameActionLevel = 0;
    for (uint32_t frame = 0; frame < frames; ++frame)
    {
        QvxFrameTagList list;
        if (!movie->InitActionTagList(frame, &list))
            continue;
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.commands[i])
                list.commands[i]->Execute(this);
    }
    m_frameActionLevel = savedLevel;
    InvalidateRoot();
}

void QvxSprite::ExecuteFrame(uint32_t frame)
{
    QvxCharacterHold hold(this);
    // A frame that has not arrived yet is skipped without an error.
    if (frame >= LoadedFrameCount())
        return;
    // Init actions come before the frame's own tags, which may place objects that depend on what
    // those actions set up.
    RunInitActions(frame);
    const QvxFrameTagList list = FrameCommands(frame);
    const int savedLevel = m_frameActionLevel;
    // While the tags run, GetFrameActionLevel reports this level for all of them. The old value is
    // put back because frames can be executed inside one another.
    m_frameActionLevel = VASDoActionTag::kActionLevel;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.commands[i])
            list.commands[i]->Execute(this);
    m_frameActionLevel = savedLevel;
}

int QvxSprite::GetFrameActionLevel(int ownLevel)
{
    return m_frameActionLevel >= 0 ? m_frameActionLevel : ownLevel;
}

void QvxSprite::AdvanceToNextFrame()
{
    const uint32_t count = DefinitionFrameCount();
    ++m_currentFrame;
    // With 10 frames declared and 4 loaded, a step from frame 3 reaches 4 and is put back to 3.
    // Advance sees an unchanged frame and sends enterFrame without executing tags again.
    const uint32_t loaded = (m_entry && !m_entry->IsForeign()) ? m_entry->GetFramesLoaded() : count;
    if (loaded < count && m_currentFrame >= loaded)
    {
        // The movie is still loading: wait at the last frame there is.
        m_currentFrame = loaded > 0 ? loaded - 1 : 0;
    }
    else if (m_currentFrame >= count)
    {
        m_spriteFlags |= kSpriteLooped;
        m_currentFrame = 0;
        if (count > 1)
        {
            // Children are marked here and removed by Advance after frame 0 has been executed, so
            // objects which that frame places again can stay.
            m_children.MarkLaterTimelineObjects(0);
            InvalidateRoot();
        }
        else
            SetPlayState(false);
    }
    if (m_level == 0 && m_root)
        m_root->ReportCurrentFrame(m_currentFrame);
}

void QvxSprite::Advance(bool newFrame, float fraction)
{
    (void)fraction;
    if ((GetScriptFlags() & (kQvxScriptNoAdvance | kQvxScriptNoAdvanceInherited)) || IsGone())
        return;
    QvxCharacterHold hold(this);
    // The hook runs before the step, so it sees the frame that is about to be left.
    if (newFrame && m_playState == kPlaying)
        CallFrameHook();
    // Dragging is followed on calls without a new frame as well, so the clip keeps up with the
    // mouse between frames.
    if (m_root && m_root->GetDragInfo().character == static_cast<VASScriptTarget*>(this))
        FollowMouseDrag();
    if (!newFrame)
        return;
    DropFinishedSounds();
    VASEventId enterFrame(VASEventId::kEnterFrame);
    if (m_playState != kPlaying)
        OnEvent(enterFrame);
    else
    {
        const uint32_t before = m_currentFrame;
        AdvanceToNextFrame();
        if (m_currentFrame == before)
            OnEvent(enterFrame);
        else
        {
            // Init actions are run ahead of enterFrame so that its handler can use what they
            // define. ExecuteFrame asks for them again, but the mark set by this run makes that
            // second request return at once.
            RunInitActions(m_currentFrame);
            OnEvent(enterFrame);
            ExecuteFrame(m_currentFrame);
        }
    }
    if (m_currentFrame == 0)
        m_children.RemoveMarked();
    // The play state is read anew, because a handler or a tag may have stopped the clip during
    // this step.
    if (m_playState == kPlaying)
        SyncTimelineStreamSound();
}

void QvxSprite::CallFrameHook()
{
    if (!m_spriteDefinition)
        return;
    QvxSpriteDefinition* definition = static_cast<QvxSpriteDefinition*>(m_definition);
    QvxSpriteFrameHook* hook = definition->FrameHook();
    if (!hook)
        return;
    // The hook may detach itself (or another) while it runs.
    hook->AddRef();
    // A false result detaches the hook, but just when it is still the one installed. A hook that
    // put another in its place must not take the new one away.
    if (!hook->OnFrame(m_root, m_currentFrame, this) && definition->FrameHook() == hook)
        definition->SetFrameHook(nullptr);
    hook->Release();
}

// Both ends are included. The tags just record themselves in the state and are not executed.
void QvxSprite::CollectGotoState(QvxGotoState* state, uint32_t first, uint32_t last)
{
    for (uint32_t frame = first; frame <= last && frame < DefinitionFrameCount(); ++frame)
    {
        const QvxFrameTagList list = FrameCommands(frame);
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.commands[i])
                list.commands[i]->AddToGotoState(state, int32_t(frame));
    }
}

// Ends with the clip stopped, whichever way the jump went, so a caller that wants it to play has
// to start it afterwards. A jump to the current frame executes nothing.
void QvxSprite::GotoFrame(uint32_t frame)
{
    if (IsGone())
        return;
    QvxCharacterHold hold(this);
    // A jump ends the stream sound; it starts again in step when the clip plays on.
    SetStreamSound(nullptr);
    // The target is signed: 0 less one and negative numbers reach frame 0.
    int64_t target = int32_t(frame);
    const int64_t last = int64_t(PlayableFrameCount()) - 1;
    // The upper limit is applied first: with no frame loaded the last index is -1, and the check
    // against zero then brings the target back to 0.
    if (target > last)
        target = last;
    if (target < 0)
        target = 0;
    const uint32_t to = uint32_t(target);
    VMemoryHeap* heap = m_root ? m_root->GetHeap() : nullptr;
    if (to < m_currentFrame)
    {
        // For a jump back to frame 5 the argument is 4, the last frame that gets replayed. The
        // marked children are removed after the target has been executed.
        m_children.MarkLaterTimelineObjects(to > 0 ? int32_t(to) - 1 : 0);
        if (to == 0)
            SetCurrentFrame(0);
        else
        {
            // The frames before the target are replayed from frame 0 as one net change.
            QvxGotoState state(true, heap);
            CollectGotoState(&state, 0, to - 1);
            // The position is set before the state is applied, so code that runs during the change
            // already reads the target frame.
            SetCurrentFrame(to);
            state.Apply(this);
        }
        ExecuteFrame(to);
        m_children.RemoveMarked();
    }
    else if (to > m_currentFrame)
    {
        if (to > m_currentFrame + 1)
        {
            QvxGotoState state(false, heap);
            // Going from frame 2 to frame 6, frames 3 to 5 are merged into one change and frame 6
            // alone is executed.
            const uint32_t first = m_currentFrame + 1;
            CollectGotoState(&state, first, to - 1);
            // Skipped frames still have their init actions run, and before the merged change is
            // applied, since the objects it adds may need what they define.
            for (uint32_t skipped = first; skipped < to; ++skipped)
                RunInitActions(skipped);
            SetCurrentFrame(to);
            state.Apply(this);
        }
        else
            SetCurrentFrame(to);
        ExecuteFrame(to);
    }
    // The state is set directly because the stream sound was ended at the start. The play list is
    // then brought up to date by hand.
    m_playState = kStopped;
    UpdatePlayListMembership();
}

void QvxSprite::GotoAddDisplayObject(const QvxPlaceParams& placement, const char* name,
                                     const QvxClipEventList* clipEvents, int32_t creationFrame, uint32_t placeFlags)
{
    VASAtom atom;
    // A missing or empty name leaves the atom null, and the object is added without a name.
    if (name && *name && m_root && m_root->GetAtomTable())
        atom = VASAtom(m_root->GetAtomTable()->InternCStr(name));
    AddDisplayObject(placement, atom, clipEvents, nullptr, creationFrame, placeFlags, nullptr, nullptr);
}

void QvxSprite::GotoUpdatePlacement(const QvxPlaceParams& placement)
{
    m_children.UpdatePlacement(placement);
}

void QvxSprite::GotoReplaceDisplayObject(const QvxPlaceParams& placement, const char* name)
{
    VASAtom atom;
    if (name && *name && m_root && m_root->GetAtomTable())
        atom = VASAtom(m_root->GetAtomTable()->InternCStr(name));
    ReplaceDisplayObject(placement, atom);
}

void QvxSprite::GotoRemoveAtDepth(int32_t depth, uint32_t characterId)
{
    m_children.RemoveAtDepth(depth, characterId);
}

bool QvxSprite::GotoLabeledFrame(const char* label, int32_t offset)
{
    uint32_t frame = 0;
    if (GetLabeledFrame(label, &frame, true))
    {
        // The sum may fall below zero: label frame 3 with offset -5 gives -2, which GotoFrame
        // reads as signed and turns into frame 0.
        GotoFrame(uint32_t(int32_t(frame) + offset));
        return true;
    }
    VASAtom name = GetName();
    LogScriptWarning("Error: %s, MovieImpl::GotoLabeledFrame('%s') unknown label\n", name.GetText(),
                     label ? label : "");
    return false;
}

// Runs the actions of one frame at once without moving the clip from its current frame. The tags
// fill a batch of their own, which is carried out before the call returns.
void QvxSprite::CallFrame(uint32_t frame)
{
    if (frame == 0xFFFFFFFFu || frame >= PlayableFrameCount())
    {
        VASAtom name = GetName();
        LogScriptError("Error: %s, CallFrame('%d') - unknown frame\n", name.GetText(), int(frame));
        return;
    }
    if (!m_root)
        return;
    QvxCharacterHold hold(this);
    QvxDeferredActions& queue = m_root->GetActionQueue();
    uint32_t batch = 0;
    // The batch that was open before is remembered, so calls made from within other calls each
    // return the queue to the batch they found.
    const uint32_t previous = queue.BeginBatch(&batch);
    const QvxFrameTagList list = FrameCommands(frame);
    const bool savedOnly = m_actionsOnly;
    const int savedLevel = m_frameActionLevel;
    // Both settings are saved and put back, since a frame may be called while another frame of the
    // same clip is being executed.
    m_actionsOnly = true;
    m_frameActionLevel = -1;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.commands[i])
            list.commands[i]->Execute(this);
    m_actionsOnly = savedOnly;
    m_frameActionLevel = savedLevel;
    queue.EndBatch(previous);
    m_root->SetLastCalledFrame(int32_t(frame));
    // The batch is run after it has been closed, so actions queued by its scripts go to the
    // earlier batch and not to the one being carried out.
    m_root->DoActionsForBatch(batch);
}

void QvxSprite::SetPlayState(bool playing)
{
    m_playState = playing ? kPlaying : kStopped;
    if (!playing)
        SetStreamSound(nullptr);
    // A clip that is going away must not be put back on the play list by a late play or stop.
    if (!IsGone() && !(GetFlags() & kQvxCharacterUnloaded))
        UpdatePlayListMembership();
}

void QvxSprite::Restart()
{
    QvxCharacterHold hold(this);
    m_children.MarkLaterTimelineObjects(0);
    SetCurrentFrame(0);
    if (m_level == 0 && m_root)
        m_root->ReportCurrentFrame(0);
    m_spriteFlags &= uint8_t(~kSpriteLooped);
    // The clip is set playing before frame 0 is executed, so a tag of that frame that stops it has
    // the last word.
    m_playState = kPlaying;
    ExecuteFrame(0);
    m_children.RemoveMarked();
    InvalidateRoot();
}

void QvxSprite::QueueLoadEvent()
{
    // A movie whose first frame has not arrived is not loaded yet: its load waits for the
    // frame (the load queue asks again once it is there).
    if ((m_spriteFlags & kSpriteLoadQueued) || LoadedFrameCount() == 0)
        return;
    // The flag is set before the frame runs, so a call arriving from inside ExecuteFrame returns
    // at once and the event is queued a single time.
    m_spriteFlags |= kSpriteLoadQueued;
    QvxCharacterHold hold(this);
    // Frame 0 is executed before the event is queued, so its children exist when the load handler
    // runs.
    ExecuteFrame(0);
    QueueEvent(VASEventId(VASEventId::kLoad), 5);
}

void QvxSprite::SetLoadProgress(uint64_t bytes, uint32_t frames)
{
    if (m_entry)
        m_entry->SetProgress(bytes, frames);
}

void QvxSprite::ClearDisplayList()
{
    m_children.Clear();
    InvalidateRoot();
}

void QvxSprite::SetInheritedMode(uint32_t mode)
{
    QvxScriptCharacter::SetInheritedMode(mode);
    // The size and EndsWalks are checked again before each child, because handling one child can
    // change the list or end the walk.
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        m_children.At(i)->SetInheritedMode(mode);
}

void QvxSprite::UpdateViewAndPerspective()
{
    QvxScriptCharacter::UpdateViewAndPerspective();
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        m_children.At(i)->UpdateViewAndPerspective();
}

// --- Play list -----------------------------------------------------------------------------

int QvxSprite::GetAdvanceNeed(bool inPlayList)
{
    const uint32_t flags = GetScriptFlags();
    // The answer is relative to the present membership: 1 means join, -1 means leave and 0 means
    // no change. A clip barred from advancing leaves if it is listed, even while it plays.
    if ((flags & (kQvxScriptNoAdvance | kQvxScriptNoAdvanceInherited)) || (GetFlags() & kQvxCharacterLaterTimeline))
        return inPlayList ? -1 : 0;
    const bool dragged = m_root && m_root->GetDragInfo().character == static_cast<VASScriptTarget*>(this);
    // A playing sound keeps the clip advancing, so that its end is noticed.
    if (m_playState == kPlaying || dragged || HasPlayingSounds())
        return inPlayList ? 0 : 1;
    // A stopped clip with an enterFrame handler still has to be advanced, since Advance sends it
    // that event.
    if (HasEventHandler(VASEventId(VASEventId::kEnterFrame)))
        return inPlayList ? 0 : 1;
    return inPlayList ? -1 : 0;
}

void QvxSprite::UpdatePlayListMembership()
{
    // Asking with the current membership keeps a listed clip from being added twice and an
    // unlisted one from being removed.
    const int need = GetAdvanceNeed((GetScriptFlags() & kQvxScriptInPlayList) != 0);
    if (need < 0)
        RemoveFromPlayList();
    else if (need > 0)
        AddToPlayList();
}

namespace
{
void PropagateNoAdvance(QvxDepthList& children, uint32_t flag, bool on, bool eight)
{
    for (uint32_t i = 0; i < children.Size(); ++i)
    {
        QvxScriptCharacter* child = children.At(i)->AsScriptCharacter();
        if (!child)
            continue;
        child->TakeNoAdvanceFromParent(flag, on, eight);
    }
}
} // namespace

void QvxSprite::PropagateNoAdvance8()
{
    if (EndsWalks())
        return;
    // The children get the present value of this clip's flag, so the same call serves for setting
    // and for clearing it.
    PropagateNoAdvance(m_children, kQvxScriptNoAdvanceInherited,
                       (GetScriptFlags() & kQvxScriptNoAdvanceInherited) != 0, true);
}

void QvxSprite::PropagateNoAdvance4()
{
    if (EndsWalks())
        return;
    PropagateNoAdvance(m_children, kQvxScriptNoAdvance, (GetScriptFlags() & kQvxScriptNoAdvance) != 0, false);
}

// --- Names and roots -------------------------------------------------------------------------

QvxSprite* QvxSprite::GetRootMovie(bool force)
{
    if (!force)
    {
        // A loaded movie that locks its root is its own root. With force set, this check and the
        // one for unloaded clips are skipped.
        if ((m_spriteFlags & kSpriteLoadedMovieRoot) && (m_spriteFlags & kSpriteLockRoot))
            return this;
        // An unloaded clip answers with level 0 and does not climb its parents; if it is level 0
        // itself, or there is none, the climb goes on.
        if ((GetFlags() & kQvxCharacterUnloaded) && m_root)
        {
            VASScriptTarget* level0 = m_root->GetLevel(0);
            if (level0 && level0 != static_cast<VASScriptTarget*>(this))
                return static_cast<QvxSprite*>(static_cast<QvxScriptCharacter*>(level0));
        }
    }
    QvxCharacter* parent = QvxCharacter::GetParent();
    if (!parent)
        return this;
    if (parent->GetCharacterType() == kQvxCharacterSprite && parent->AsScriptCharacter() &&
        parent->AsScriptCharacter()->GetObjectType() == kVASObjectSprite)
    {
        QvxCharacter* up = parent->GetRootMovieCharacter(!force);
        if (up && up->GetCharacterType() == kQvxCharacterSprite)
            return static_cast<QvxSprite*>(up);
    }
    return this;
}

QvxCharacter* QvxSprite::GetRootMovieCharacter(bool lockRoot)
{
    // Up through parent clips in a loop, not a call each: a clip may stand thousands deep.
    QvxSprite* clip = this;
    for (;;)
    {
        if (lockRoot && (clip->m_spriteFlags & kSpriteLoadedMovieRoot) && (clip->m_spriteFlags & kSpriteLockRoot))
            return clip;
        QvxCharacter* parent = clip->QvxCharacter::GetParent();
        if (!parent)
            return clip;
        QvxScriptCharacter* script = parent->AsScriptCharacter();
        // A parent that is not a script sprite ends the loop and continues the search through its
        // own version of the method.
        if (!script || parent->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
            return parent->GetRootMovieCharacter(lockRoot);
        clip = static_cast<QvxSprite*>(script);
    }
}

VASScriptTarget* QvxSprite::GetLevelMovie(int level)
{
    return m_root ? m_root->GetLevel(level) : nullptr;
}

VASScriptTarget* QvxSprite::ResolveRelativeName(const VASAtom& name, bool allowLevels)
{
    VASAtomNode* node = name.GetNode();
    if (!node || name.IsEmpty())
        return nullptr;
    VASRuntime* runtime = m_context.GetRuntime();
    const uint8_t version = GetSwfVersion();
    if (runtime && (node->hashAndFlags & VASAtomNode::kFlagBuiltin))
    {
        const VASBuiltinAtoms& builtins = runtime->GetBuiltins();
        // Names are compared without regard to case in movies before version 7, but just where
        // twins is set; the dot forms have to match exactly.
        auto same = [&](VASBuiltin id, bool twins) {
            const VASAtom& b = builtins.Get(id);
            return twins && version < 7 ? VASAtom::EqualsIgnoreCase(name, b) : name == b;
        };
        if (same(kVASBuiltinDot, false) || same(kVASBuiltinThis, true))
            return this;
        if (same(kVASBuiltinDotDot, false) || same(kVASBuiltinParent, true))
            return QvxScriptCharacter::GetParent();
        if (same(kVASBuiltinRoot, true))
            return GetRootMovie(false);
    }
    const char* text = name.GetText();
    if (text[0] == '_')
    {
        int level = 0;
        // A level name ends the search even when levels are not allowed, so a child with such a
        // name is not found through this method.
        if (VAS_ParseLevelDesignator(text, version >= 7, false, &level))
            return allowLevels ? GetLevelMovie(level) : nullptr;
    }
    QvxCharacter* child = m_children.FindByName(text, version);
    return child ? child->AsScriptCharacter() : nullptr;
}

// --- Scale-9 grids, key events, raisers, fonts ------------------------------------------------

namespace
{
// The clip a character is, or null (only clips pass flags and keys on).
QvxSprite* SpriteOf(QvxCharacter* character)
{
    QvxScriptCharacter* script = character ? character->AsScriptCharacter() : nullptr;
    if (!script || character->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(script);
}
} // namespace

void QvxSprite::PropagateScale9Flag()
{
    // The answer is the same for all direct children, so it is worked out once. Clips among them
    // then work out their own for the next level down.
    const bool inside = AncestorHasScale9Grid();
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
    {
        QvxCharacter* child = m_children.At(i);
        const uint32_t flags = child->GetFlags();
        child->SetFlags(inside ? (flags | kQvxCharacterScale9) : (flags & ~kQvxCharacterScale9));
        if (QvxSprite* sprite = SpriteOf(child))
            sprite->PropagateScale9Flag();
    }
}

void QvxSprite::CopyStateFrom(QvxScriptCharacter* other)
{
    QvxScriptCharacter::CopyStateFrom(other);
    QvxSprite* source = SpriteOf(other);
    if (!source || source == this || !source->ActsAsButton())
        return;
    // Called for its effect on m_face.object, which is read right after; the returned value is not
    // needed.
    GetScriptObject();
    if (m_face.object)
        m_face.object->SetHasButtonHandlers();
}

bool QvxSprite::RaiseSockXmlEvent()
{
    return OnEvent(VASEventId(VASEventId::kSockXML));
}

bool QvxSprite::RaiseLoadProgressEvent()
{
    return OnEvent(VASEventId(VASEventId::kLoadProgress));
}

QvxFontResolver* QvxSprite::GetFontResolver()
{
    // The nearest clip whose movie entry has a resolver wins. Ancestors that are not clips are
    // passed over, and null means that none was found up to the top.
    for (QvxCharacter* c = this; c; c = c->GetParent())
        if (QvxSprite* sprite = SpriteOf(c))
            if (sprite->m_entry && sprite->m_entry->GetFontResolver())
                return sprite->m_entry->GetFontResolver();
    return nullptr;
}
