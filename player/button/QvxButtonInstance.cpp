/*
 * Runs a placed button: it makes the characters of its records, moves between up, over and down,
 * and answers mouse, key and focus events. FireEvent is the centre: it sets the state, plays the
 * state sound, rebuilds the records and then queues condition actions and script handlers on the
 * movie's action queue. The record slots run parallel to the definition's records by index, with
 * null where no character is placed; drawing, bounds and hit tests rely on that pairing. Script
 * property access goes through a small member table together with the base class's properties.
 */
#include "player/button/QvxButtonInstance.h"

#include <new>

#include "kernel/math/VRectF.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxMemberTable.h"
#include "player/button/QvxButtonCharacterDef.h"
#include "player/button/QvxButtonScriptObject.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// The record states each button state shows.
constexpr uint8_t kStateMasks[3] = {kQvxButtonStateUp, kQvxButtonStateDown, kQvxButtonStateOver};
// The condition bits that name transitions (the key code above them is compared apart).
constexpr uint32_t kTransitionBits = 0x1FF;

// Both the character type and the script object type must say sprite before the downcast; a null
// character gives null too.
QvxSprite* SpriteOf(QvxCharacter* character)
{
    QvxScriptCharacter* script = character ? character->AsScriptCharacter() : nullptr;
    if (!script || character->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(script);
}

// The character a queued callback runs for.
QvxScriptCharacter* ThisCharacter(const VASCallInfo& info)
{
    // The target is cast to a script character only when its object type is not the base type;
    // otherwise the callback has nothing to act on.
    VASScriptTarget* target = info.thisObject ? info.thisObject->ToCharacter() : nullptr;
    VASScriptable* face = target;
    return face && face->GetObjectType() != kVASObjectBase ? static_cast<QvxScriptCharacter*>(target) : nullptr;
}

// Argument 0: the export name of a clip a button record made. The class registered for it
// by now binds the clip; without one only the construct event runs.
void BindExportedClass(const VASCallInfo& info)
{
    // This runs from the queue, some time after BindClass put it there, so the character is looked
    // up anew and may be missing.
    QvxScriptCharacter* character = ThisCharacter(info);
    if (!character)
        return;
    VASRuntime* runtime = info.ctx.GetRuntime();
    VASClosureRef constructor;
    const bool found = runtime && info.Arg(0).GetType() == kVASTypeString &&
                       runtime->FindRegisteredClass(info.ctx.GetLookup(), info.Arg(0).ToAtom(info.ctx), &constructor) &&
                       constructor.GetFunction();
    VASVariant function;
    if (found)
    {
        function.SetClosure(constructor);
        // The prototype goes in before the construct event and the constructor, so both already
        // see the class's members.
        character->AssignPrototypeFromConstructor(function.GetObject());
    }
    character->ExecuteEvent(VASEventId(VASEventId::kConstruct));
    if (found)
        character->CallFunction(function, nullptr, 0);
}

// The class of an exported clip that a button record placed: a registered class gives
// its prototype now and its construct event and constructor at level 3; otherwise the
// binding is tried again at level 3, when the movie's scripts may have registered it.
void BindClass(QvxSprite* sprite, QvxCharacterDefinition* definition, QvxMovieDefinition* movie, QvxMovieRoot* root)
{
    if (!movie || !root)
        return;
    // A clip without an export name cannot have a class registered for it, so nothing is queued.
    const VString exportName = movie->FindExportName(definition);
    VASRunContext* ctx = sprite->GetEnvironment();
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (exportName.IsEmpty() || !runtime)
        return;
    const VASAtom name = ctx->GetLookup().Intern(exportName.ToCStr());
    QvxDeferredActions& queue = root->GetActionQueue();
    VASClosureRef constructor;
    if (runtime->FindRegisteredClass(ctx->GetLookup(), name, &constructor) && constructor.GetFunction())
    {
        VASVariant function;
        function.SetClosure(constructor);
        sprite->AssignPrototypeFromConstructor(function.GetObject());
        // The construct event is queued ahead of the constructor, the same order in which
        // BindExportedClass runs them. A queue that gives no entry just loses that step.
        if (QvxDeferredAction* entry = queue.InsertEntry(3))
        {
            entry->kind = QvxDeferredAction::kEvent;
            entry->event = VASEventId(VASEventId::kConstruct);
            entry->SetCharacter(sprite);
        }
        if (QvxDeferredAction* entry = queue.InsertEntry(3))
        {
            entry->kind = QvxDeferredAction::kFunction;
            entry->function = function;
            entry->SetCharacter(sprite);
        }
        return;
    }
    if (QvxDeferredAction* entry = queue.InsertEntry(3))
    {
        entry->kind = QvxDeferredAction::kNative;
        entry->native = BindExportedClass;
        entry->SetCharacter(sprite);
        // The name travels as argument 0, which is where BindExportedClass reads it.
        entry->arguments.PushBack(VASVariant(name));
    }
}

// Whether a channel of `sound` still plays on `sprite` or a clip inside it.
bool IsSoundPlayingUnder(QvxSprite* sprite, QvxSoundSample* sound)
{
    // The sprite's own channels are checked first, then its child sprites by recursion. Children
    // that are not sprites are not entered.
    if (QvxSpriteSoundState* state = sprite->GetSoundState())
        for (uint32_t i = 0; i < state->channels.Size(); ++i)
            if (state->channels[i]->GetSound() == sound && state->channels[i]->GetChannel()->IsPlaying())
                return true;
    const QvxDepthList& children = sprite->GetChildren();
    for (uint32_t i = 0; i < children.Size() && !sprite->EndsWalks(); ++i)
        if (QvxSprite* child = SpriteOf(children.At(i)))
            if (IsSoundPlayingUnder(child, sound))
                return true;
    return false;
}

// Starts a state sound through the movie's sound renderer, on the clip that holds the
// button, so the clip's volume and pan apply and Sound.stop finds it. Silent without
// sound support, without a renderer or when the entry names no sound.
void PlayThroughMovieRenderer(QvxButtonInstance* button, const QvxSoundEntry& entry)
{
    QvxMovieRoot* root = button ? button->GetMovieRoot() : nullptr;
    QvxMovieSoundContext context;
    if (!root || !root->GetMovieSoundContext(&context))
        return;
    QvxMovieDefinition* definition = button->GetMovieDefinition();
    QvxResource* resource = definition ? entry.Handle.Resolve(definition->Binding()) : nullptr;
    // The high byte of the type code tells the kind of resource; the cast to a sound resource
    // below holds only for that kind.
    if (!resource || (resource->TypeCode() & 0xFF00u) != kQvxResourceSound)
        return;
    QvxSprite* target = SpriteOf(button->QvxCharacter::GetParent());
    QvxSoundSample* sound = static_cast<QvxSoundResource*>(resource)->Sample();
    QvxSoundRendererSample* sample = sound ? sound->RendererSample(context.renderer) : nullptr;
    if (!target || !sample)
        return;
    QvxSprite* level0 = root->GetLevel0Sprite();
    // A stop entry starts nothing: it stops the sound from level 0 and is done. Without a level 0
    // it has no effect.
    if (entry.Info.SyncStop)
    {
        if (level0)
            level0->StopSound(sound);
        return;
    }
    // An entry that forbids overlap is skipped while the same sound still plays anywhere the walk
    // from level 0 reaches, not only on this button's clip.
    if (entry.Info.SyncNoMultiple && level0 && IsSoundPlayingUnder(level0, sound))
        return;
    QvxSoundChannel* channel = entry.Info.StartChannel(context.renderer, sample, target->GetSoundVolumeScale());
    if (!channel)
        return;
    target->AttachSound(channel, nullptr, sound);
    // The reference from StartChannel is given up once the clip has the channel, so the local
    // pointer must not be used after this.
    channel->Release();
}

// How a state sound is started; a host may put its own player in place.
QvxButtonInstance::StateSoundPlayer g_stateSoundPlayer = PlayThroughMovieRenderer;
} // namespace

void QvxButtonInstance::SetStateSoundPlayer(StateSoundPlayer player)
{
    // Null brings back the default player. The setting is shared by all buttons, not kept per
    // instance.
    g_stateSoundPlayer = player ? player : PlayThroughMovieRenderer;
}

// --- Life ------------------------------------------------------------------------------------

QvxCharacter* QvxButtonCharacterDef::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                                  QvxMovieDefinition* definition)
{
    return QvxButtonInstance::Make(this, parent, characterId, definition);
}

QvxButtonInstance* QvxButtonInstance::Make(QvxButtonCharacterDef* definition, QvxCharacter* parent, uint32_t id,
                                           QvxMovieDefinition* movieDefinition)
{
    if (!definition)
        return nullptr;
    // With a parent the button is placed in the parent's heap, otherwise in the global one. Null
    // comes back without a definition or memory.
    void* memory = parent ? VMemory::GlobalHeap->AllocInOwnerHeap(parent, sizeof(QvxButtonInstance),
                                                                  &VAllocInfo::MovieClip)
                          : VMemory::GlobalHeap->Alloc(sizeof(QvxButtonInstance), &VAllocInfo::MovieClip);
    if (!memory)
        return nullptr;
    return new (memory) QvxButtonInstance(definition, parent, id, movieDefinition);
}

void QvxButtonInstance::OnAdded()
{
    // Unnamed characters are named when first asked: the button takes its name before
    // the clips of its records take theirs, as it was made before them.
    GetPathRef();
    BuildStateRecords();
    QvxScriptCharacter::OnAdded();
}

QvxButtonInstance::QvxButtonInstance(QvxButtonCharacterDef* definition, QvxCharacter* parent, uint32_t id,
                                     QvxMovieDefinition* movieDefinition)
    : QvxScriptCharacter(movieDefinition, parent, id), m_definition(definition)
{
    // The instance keeps the definition alive until its destructor, since it reads the records,
    // actions and sounds there at each event.
    m_definition->AddRef();
    // The definition keeps {x, y, width, height}; a character keeps the corners.
    if (const VRectF* grid = m_definition->Scale9Grid())
    {
        // A grid of {100, 200, 300, 400} becomes the corners 100, 200, 400, 600.
        const VRectF corners{grid->left, grid->top, grid->left + grid->right, grid->top + grid->bottom};
        SetScale9Grid(&corners);
    }
    SetTrackAsMenuFlag(m_definition->TracksAsMenu());
    const uint32_t count = m_definition->Records().Size();
    // The slots start empty and are filled in OnAdded. If Resize fails there are fewer slots than
    // records, so loops that pair the two check both sizes.
    if (m_records.Resize(count))
        for (uint32_t i = 0; i < count; ++i)
            m_records[i] = nullptr;
    if (VASRunContext* ctx = GetEnvironment())
        if (VASRuntime* runtime = ctx->GetRuntime())
            if (VASScriptObject* prototype = runtime->GetCurrentPrototype(*ctx, kVASBuiltinButton))
                SetProtoLink(ctx->GetLookup(), prototype);
}

QvxButtonInstance::~QvxButtonInstance()
{
    // Each slot is emptied before its character is released, so code reached from the release does
    // not find a dying character there.
    for (QvxCharacter*& record : m_records)
        if (record)
        {
            QvxCharacter* child = record;
            record = nullptr;
            child->Release();
        }
    if (m_scriptObject)
        m_scriptObject->ReleaseChecked();
    m_definition->Release();
}

QvxCharacterDefinition* QvxButtonInstance::GetDefinition() const
{
    return m_definition;
}

// --- State records ---------------------------------------------------------------------------

bool QvxButtonInstance::AncestorHasScale9Grid() const
{
    // The walk starts at the button itself, so its own grid counts as well.
    for (const QvxCharacter* c = this; c; c = c->GetParent())
        if (c->GetScale9Grid())
            return true;
    return false;
}

void QvxButtonInstance::BuildStateRecords()
{
    // A button as deep as the walks go shows nothing: the characters of its records could
    // be buttons again, each made, drawn and removed inside the one above.
    if (EndsWalks())
        return;
    const VArray<QvxButtonRecord>& records = m_definition->Records();
    // A state out of range is treated as up.
    const uint8_t mask = kStateMasks[m_state < 3 ? m_state : 0];
    const uint32_t count = records.Size() < m_records.Size() ? records.Size() : m_records.Size();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t states = records[i].states;
        // Hit-test records stay placed in every state, because the mouse search needs their
        // characters even when they are not drawn. A record for hit test and up survives a press;
        // one for up alone is dropped.
        const bool shown = (states & mask) || (states & kQvxButtonStateHitTest);
        // A character shown in both the old and the new state is left as it is, so a clip shared
        // by two states is not made again. A slot whose character could not be made stays null and
        // is tried again at the next build.
        if (m_records[i] && !shown)
            DropRecordInstance(i);
        else if (!m_records[i] && shown)
            m_records[i] = MakeRecordInstance(i);
    }
}

QvxCharacter* QvxButtonInstance::MakeRecordInstance(uint32_t index)
{
    const QvxButtonRecord& record = m_definition->Records()[index];
    QvxMovieDefinition* movie = GetMovieDefinition();
    QvxResource* resource = nullptr;
    QvxMovieDefinition* owner = nullptr;
    // The lookup hands out references to the resource and to the movie that owns it; both are
    // released at the end, whether or not a character was made.
    if (!movie || !movie->LookupCharacter(record.characterId, &resource, &owner))
        return nullptr;
    QvxCharacter* child = nullptr;
    if (resource && resource->IsCharacterDefinition())
        child = static_cast<QvxCharacterDefinition*>(resource)->MakeInstance(this, record.characterId, owner);
    if (child)
    {
        child->SetMatrix(record.matrix);
        child->SetColorTransformNotify(record.colorTransform);
        child->SetBlendMode(record.blendMode);
        child->SetDepth(record.layer);
        // The flag is cleared first and set again only below a scale-9 grid, so the result does
        // not depend on what the new character started with.
        child->SetFlags(child->GetFlags() & ~kQvxCharacterScale9);
        QvxSprite* sprite = SpriteOf(child);
        if (AncestorHasScale9Grid())
        {
            child->SetFlags(child->GetFlags() | kQvxCharacterScale9);
            if (sprite)
                sprite->PropagateScale9Flag();
        }
        if (QvxScriptCharacter* script = child->AsScriptCharacter())
        {
            // Linking, OnAdded and class binding can all reach other code; the hold keeps the
            // character alive until they are done.
            QvxCharacterHold hold(child);
            script->LinkIntoMovieRoot();
            // A positive need puts the character on the play list, a negative one takes it off,
            // and 0 leaves the list as it is.
            const int need = script->GetAdvanceNeed((script->GetScriptFlags() & kQvxScriptInPlayList) != 0);
            if (need > 0)
                script->AddToPlayList();
            else if (need < 0)
                script->RemoveFromPlayList();
            child->OnAdded();
            // The export name is searched in the movie that owns the definition, which can differ
            // from the button's own movie.
            if (sprite)
                BindClass(sprite, static_cast<QvxCharacterDefinition*>(resource), owner, GetMovieRoot());
        }
    }
    if (resource)
        resource->Release();
    if (owner)
        owner->Release();
    InvalidateRoot();
    return child;
}

void QvxButtonInstance::DropRecordInstance(uint32_t index)
{
    QvxCharacter* child = m_records[index];
    // The slot is emptied before the unload steps, so anything they call that comes back to the
    // button finds the record gone.
    m_records[index] = nullptr;
    if (!child)
        return;
    // PrepareUnload decides whether OnRemoved runs now. The unloading mark is set and the slot's
    // reference dropped in either case.
    const bool mayGo = child->PrepareUnload();
    child->SetFlags(child->GetFlags() | kQvxCharacterUnloading);
    if (mayGo)
        child->OnRemoved();
    child->Release();
    InvalidateRoot();
}

// --- Events ----------------------------------------------------------------------------------

bool QvxButtonInstance::FireEvent(const VASEventId& event)
{
    // A button that is unloading, unloaded, below the depth limit or disabled ignores events
    // altogether, script handlers included.
    const uint32_t flags = GetFlags();
    if ((flags & (kQvxCharacterUnloading | kQvxCharacterUnloaded)) || QvxCharacter::GetDepth() < kQvxNoDepth ||
        !(GetScriptFlags() & kQvxScriptEnabled))
        return false;
    QvxCharacterHold hold(this);
    bool handled = false;
    // An event with a nonzero mouseOver leaves the state, the sound and the condition actions
    // alone and can only reach a script handler.
    if (event.mouseOver == 0)
    {
        uint32_t state = m_state;
        uint32_t bits = 0;
        uint32_t keyCode = 0;
        switch (event.code)
        {
        case VASEventId::kPress:
            state = kDown, bits = kQvxButtonOverUpToOverDown;
            break;
        case VASEventId::kDragOver:
            state = kDown, bits = kQvxButtonOutDownToOverDown;
            break;
        case VASEventId::kRelease:
            state = kOver, bits = kQvxButtonOverDownToOverUp;
            break;
        case VASEventId::kRollOver:
            state = kOver, bits = kQvxButtonIdleToOverUp;
            break;
        case VASEventId::kReleaseOutside:
            state = kUp, bits = kQvxButtonOutDownToIdle;
            break;
        case VASEventId::kRollOut:
            state = kUp, bits = kQvxButtonOverUpToIdle;
            break;
        case VASEventId::kDragOut:
            // A menu item lets go when the pointer leaves it still pressed.
            state = (GetScriptFlags() & kQvxScriptTrackAsMenu) ? kUp : kOver;
            bits = kQvxButtonOverDownToOutDown;
            break;
        // A key press keeps the state and sets no transition bits, so it can match only entries
        // with a key code.
        case VASEventId::kKeyPress:
            keyCode = event.GetButtonKeyCode();
            break;
        // Other event codes end here, before any handler is looked for.
        default:
            return false;
        }
        PlayStateSound(event.code);
        if (state != m_state)
        {
            m_state = state;
            InvalidateRoot();
        }
        // This runs even when the state is the same: placed characters are kept and empty slots
        // get another try.
        BuildStateRecords();
        handled = QueueConditionActions(bits, keyCode);
    }
    // Condition actions and a script handler can both answer one event. The condition actions are
    // queued first.
    if (HasHandler(event))
    {
        QueueHandler(event);
        handled = true;
    }
    return handled;
}

bool QvxButtonInstance::QueueConditionActions(uint32_t bits, uint32_t keyCode)
{
    // The actions belong to the clip that holds the button and run there, not on the button. A
    // button whose parent is not a sprite therefore has none to run.
    QvxSprite* parent = SpriteOf(QvxCharacter::GetParent());
    VASRunContext* ctx = parent ? parent->GetOwnRunContext() : nullptr;
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (!runtime)
        return false;
    bool handled = false;
    for (const QvxButtonConditionAction& entry : m_definition->ConditionActions())
    {
        // Conditions of 0x1A08 hold key code 13 (0x1A00 >> 9) and the release bit 0x8, so the
        // entry answers either one.
        const uint32_t entryKey = (entry.conditions & kQvxButtonKeyCodeMask) >> kQvxButtonKeyCodeShift;
        // A key condition answers key presses only: an event without a key never
        // matches an entry whose key field is empty.
        const bool matches = (entry.conditions & kTransitionBits & bits) != 0 || (keyCode != 0 && entryKey == keyCode);
        if (!matches || !entry.actions || entry.actions->IsEmpty())
            continue;
        VASActionBlock* block = new (runtime->GetHeap()) VASActionBlock(runtime, entry.actions);
        if (!block)
            continue;
        parent->QueueActionBlock(block, 4);
        // The local reference is dropped once the block is on the parent's queue at level 4.
        block->Release();
        handled = true;
    }
    return handled;
}

bool QvxButtonInstance::HasHandler(const VASEventId& event)
{
    if (QvxScriptCharacter::HasEventHandler(event))
        return true;
    VASRunContext* ctx = GetEnvironment();
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (!runtime)
        return false;
    // An event with no handler name of its own cannot be a script member, so the name lookup is
    // skipped.
    if (event.GetHandlerIndex() == kVASBuiltinUnknownText)
        return false;
    const VASAtom name = event.GetHandlerName(runtime->GetBuiltins());
    if (name.IsEmpty())
        return false;
    // Without a script object the prototype is asked directly, so the question does not create an
    // object.
    VASScriptObject* object = m_scriptObject ? m_scriptObject : GetPrototype();
    return object && object->HasMember(ctx->GetLookup(), name, true);
}

void QvxButtonInstance::QueueHandler(const VASEventId& event)
{
    // The handler is queued at level 4, like the condition actions, and runs when the queue does.
    // Without a root or an entry the event is dropped.
    QvxMovieRoot* root = GetMovieRoot();
    QvxDeferredAction* entry = root ? root->GetActionQueue().InsertEntry(4) : nullptr;
    if (!entry)
        return;
    entry->kind = QvxDeferredAction::kEvent;
    entry->event = event;
    entry->SetCharacter(this);
}

void QvxButtonInstance::PlayStateSound(uint32_t code)
{
    QvxButtonSounds* sounds = m_definition->Sounds();
    if (!sounds || !g_stateSoundPlayer)
        return;
    // The sounds are stored as roll out, roll over, press, release. The other events, such as
    // dragging and releasing outside, have no sound.
    int index = -1;
    switch (code)
    {
    case VASEventId::kRollOut:
        index = 0;
        break;
    case VASEventId::kRollOver:
        index = 1;
        break;
    case VASEventId::kPress:
        index = 2;
        break;
    case VASEventId::kRelease:
        index = 3;
        break;
    default:
        return;
    }
    g_stateSoundPlayer(this, sounds->Entries[index]);
}

bool QvxButtonInstance::OnKeyEvent(const VASEventId& event, uint32_t* handled)
{
    if (event.code != VASEventId::kKeyDown && event.code != VASEventId::kKeyUp)
        return false;
    QvxCharacterHold hold(this);
    QvxMovieRoot* root = GetMovieRoot();
    const bool focused = root && root->IsFocusedCharacter(this, event.controllerIndex);
    bool result = false;
    // A key handler is called only on the focused button, and only in movies of version 6 or
    // later. The key-press conditions below do not need focus.
    if (focused && GetMovieVersion() >= 6 && HasHandler(event))
    {
        QueueHandler(event);
        result = true;
    }
    // Key up has no condition actions and does not click the button, so it ends here.
    if (event.code != VASEventId::kKeyDown)
        return result;
    // The flag is shared by the whole key walk: the first button that takes the press sets it, and
    // later ones do not fire theirs.
    if (!(*handled & kKeyPressHandled))
    {
        VASEventId press(VASEventId::kKeyPress);
        press.keyCode = event.keyCode;
        press.asciiCode = event.asciiCode;
        press.charCode = event.charCode;
        press.controllerIndex = event.controllerIndex;
        if (FireEvent(press))
        {
            *handled |= kKeyPressHandled;
            result = true;
            if (root)
                root->NoteKeyPressTaken();
        }
    }
    const int key = event.keyCode;
    // Enter (13) and space (32) click a focused button, provided it has a focus rectangle or bits
    // 26 and 27 of the root's flags hold 1, as in 0x04000000. Focus was found through the root, so
    // the root is not null here.
    if ((key == 13 || key == 32) && focused && (GetFocusRect() || ((root->GetFlags() >> 26) & 3) == 1))
    {
        VASEventId press(VASEventId::kPress);
        press.keyCode = 13;
        press.controllerIndex = event.controllerIndex;
        FireEvent(press);
        // The press's actions run before the release is seen.
        root->DoActions();
        // The release is fired as a separate event after the queued actions have run; the hold
        // taken above keeps the button alive if they removed it.
        VASEventId release(VASEventId::kRelease);
        release.keyCode = 13;
        release.controllerIndex = event.controllerIndex;
        FireEvent(release);
        result = true;
    }
    return result;
}

void QvxButtonInstance::PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled)
{
    (void)controller;
    // A hidden button takes no keys. Whether the key was used is reported through the handled
    // flags, not as a result.
    if (!IsShown())
        return;
    OnKeyEvent(key, handled);
}

void QvxButtonInstance::PropagateEvent(const VASEventId& event)
{
    // Handlers may remove the button or one of its clips during the walk, so each is held while it
    // is in use.
    QvxCharacterHold hold(this);
    // Clips a record shows hear the event first, as a clip's children do.
    for (uint32_t i = 0; i < m_records.Size(); ++i)
        if (QvxCharacter* child = m_records[i])
            if (QvxScriptCharacter* script = child->AsScriptCharacter())
            {
                QvxCharacterHold childHold(child);
                script->PropagateEvent(event);
            }
    // Visibility is checked after the clips have had the event, so a change they made already
    // counts.
    if (IsShown())
        OnEvent(event);
}

bool QvxButtonInstance::OnKeyboardFocusIn(uint32_t controller)
{
    (void)controller;
    QvxMovieRoot* root = GetMovieRoot();
    // A value of 1 in bits 28 and 29 of the root's flags, as in 0x10000000, turns off the
    // roll-over on keyboard focus; the focus-out side tests the same bits.
    if (root && ((root->GetFlags() >> 28) & 3) == 1)
        return false;
    // A click focuses the button a mouse is on: it rolled over already, and a second
    // roll-over would run its roll-over actions twice.
    if (GetMouseOverCount() > 0)
        return false;
    VASEventId event(VASEventId::kRollOver);
    event.controllerIndex = VASEventId::kNoController;
    return FireEvent(event);
}

bool QvxButtonInstance::OnKeyboardFocusOut(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason)
{
    (void)newFocus;
    (void)reason;
    QvxMovieRoot* root = GetMovieRoot();
    // Losing focus is always allowed. Only the roll-out depends on these tests: it needs a focus
    // rectangle shown for this controller.
    if (!root || ((root->GetFlags() >> 28) & 3) == 1 || !root->IsFocusRectShown(controller))
        return true;
    VASEventId event(VASEventId::kRollOut);
    event.controllerIndex = VASEventId::kNoController;
    FireEvent(event);
    return true;
}

bool QvxButtonInstance::IsTabEnabled()
{
    if (!IsShown())
        return false;
    const uint32_t flags = GetScriptFlags();
    // A value set on the button itself decides first, then the prototype's tabEnabled; with
    // neither, the button can be reached by tab.
    if (flags & kQvxScriptTabEnabledSet)
        return (flags & kQvxScriptTabEnabled) != 0;
    VASRunContext* ctx = GetEnvironment();
    VASScriptObject* prototype = GetPrototype();
    if (ctx && prototype)
    {
        VASVariant value;
        const VASAtom name = ctx->GetLookup().Intern("tabEnabled");
        // An undefined or unset member counts as absent and does not turn tabbing off.
        if (prototype->GetMember(*ctx, name, &value) && !value.IsUndefined() && value.GetType() != kVASTypeUnset)
            return value.ToBoolean(*ctx);
    }
    return true;
}

bool QvxButtonInstance::UsesHandCursor()
{
    VASRunContext* ctx = GetEnvironment();
    if (!ctx)
        return false;
    const VASAtom name = ctx->GetLookup().Intern("useHandCursor");
    VASVariant value;
    bool found = false;
    // With a script object the full member lookup is used, so a script's own value wins; otherwise
    // the prototype answers. Unlike tabEnabled, a missing member means false.
    if (m_scriptObject)
        found = GetMember(*ctx, name, &value);
    else if (VASScriptObject* prototype = GetPrototype())
        found = prototype->GetMember(*ctx, name, &value);
    return found && value.ToBoolean(*ctx);
}

// --- Life on the display list -------------------------------------------------------------------

void QvxButtonInstance::Restart()
{
    // The state goes back to up before the records are rebuilt, so the rebuild drops what only the
    // old state showed and makes what up needs.
    m_state = kUp;
    SetMouseOverCount(0);
    for (QvxCharacter* child : m_records)
        if (child)
            child->Restart();
    BuildStateRecords();
    InvalidateRoot();
}

void QvxButtonInstance::OnRemoved()
{
    // The clips leave before the button's own removal runs; the hold keeps the button alive
    // through their unload steps.
    QvxCharacterHold hold(this);
    for (uint32_t i = 0; i < m_records.Size(); ++i)
        DropRecordInstance(i);
    QvxScriptCharacter::OnRemoved();
}

void QvxButtonInstance::SetInheritedMode(uint32_t mode)
{
    // Only characters placed now receive the mode here.
    QvxScriptCharacter::SetInheritedMode(mode);
    for (QvxCharacter* child : m_records)
        if (child)
            child->SetInheritedMode(mode);
}

namespace
{
void PassNoAdvance(VArray<QvxCharacter*>& records, uint32_t flag, bool on, bool eight)
{
    for (QvxCharacter* record : records)
    {
        // Characters without a script side have no advance flags to take and are passed over.
        QvxScriptCharacter* child = record ? record->AsScriptCharacter() : nullptr;
        if (!child)
            continue;
        child->TakeNoAdvanceFromParent(flag, on, eight);
    }
}
} // namespace

void QvxButtonInstance::PropagateNoAdvance8()
{
    // The flag's present value is passed on, so the same call both sets and clears it in the
    // records' characters.
    PassNoAdvance(m_records, kQvxScriptNoAdvanceInherited, (GetScriptFlags() & kQvxScriptNoAdvanceInherited) != 0,
                  true);
}

void QvxButtonInstance::PropagateNoAdvance4()
{
    PassNoAdvance(m_records, kQvxScriptNoAdvance, (GetScriptFlags() & kQvxScriptNoAdvance) != 0, false);
}

void QvxButtonInstance::SetVisibleAndAdvance(bool visible)
{
    const uint32_t before = GetScriptFlags();
    uint32_t flags = visible ? (before | kQvxScriptVisible) : (before & ~kQvxScriptVisible);
    QvxMovieRoot* root = GetMovieRoot();
    // Hiding stops the button from advancing only when the root has flag 0x800; showing it clears
    // the stop in either case.
    if (!visible && root && (root->GetFlags() & 0x800))
        flags |= kQvxScriptNoAdvanceInherited;
    else
        flags &= ~kQvxScriptNoAdvanceInherited;
    SetScriptFlags(flags);
    // The children are told only when the flag really changed.
    if ((flags ^ before) & kQvxScriptNoAdvanceInherited)
    {
        QvxCharacter* parent = QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        // Below a parent that is already stopped the children are not told, because the parent's
        // stop covers them whichever way this button changed.
        if (!scriptParent || !(scriptParent->GetScriptFlags() & kQvxScriptNoAdvanceInherited))
            PropagateNoAdvance8();
    }
    InvalidateRoot();
}

void QvxButtonInstance::PropagateScale9Flag()
{
    // The answer is the same for each record, so it is found once. Clearing matters as much as
    // setting: after a grid is removed the characters must lose the flag.
    const bool inside = AncestorHasScale9Grid();
    for (QvxCharacter* child : m_records)
    {
        if (!child)
            continue;
        const uint32_t flags = child->GetFlags();
        child->SetFlags(inside ? (flags | kQvxCharacterScale9) : (flags & ~kQvxCharacterScale9));
        if (QvxSprite* sprite = SpriteOf(child))
            sprite->PropagateScale9Flag();
    }
}

// --- Bounds, hit tests and display ----------------------------------------------------------------

void QvxButtonInstance::GetRecordBounds(VRectF* out, const VMatrix2D& matrix, uint32_t index) const
{
    // An index out of range or an empty slot gives an empty rectangle.
    const QvxCharacter* child = index < m_records.Size() ? m_records[index] : nullptr;
    if (!child)
    {
        *out = VRectF();
        return;
    }
    // The character's matrix is combined with the caller's, so the bounds come out in the caller's
    // space.
    VMatrix2D m = matrix;
    m.MultiplyRight(child->GetMatrix());
    child->GetBounds(out, m);
}

void QvxButtonInstance::GetStateBounds(VRectF* out, const VMatrix2D& matrix, uint32_t state) const
{
    // This order is up, over, down, hit test, not the order of the button's own states. A state
    // past 3 selects no records and gives an empty rectangle.
    static constexpr uint8_t kMasks[4] = {kQvxButtonStateUp, kQvxButtonStateOver, kQvxButtonStateDown,
                                          kQvxButtonStateHitTest};
    const uint8_t mask = state < 4 ? kMasks[state] : 0;
    const VArray<QvxButtonRecord>& records = m_definition->Records();
    VRectF acc;
    bool have = false;
    for (uint32_t i = 0; i < m_records.Size() && i < records.Size(); ++i)
    {
        if (!(records[i].states & mask))
            continue;
        VRectF r;
        // Only placed characters have bounds: a record for over alone adds an empty rectangle
        // while the button is up. Hit-test records are placed in each state.
        GetRecordBounds(&r, matrix, i);
        VRectF_UnionInto(&acc, &have, r);
    }
    *out = have ? acc : VRectF();
}

void QvxButtonInstance::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    // Translates the button's state order (up, down, over) into the bounds order; using the state
    // as the index directly would swap over and down.
    static constexpr uint32_t kBoundsOf[3] = {kBoundsUp, kBoundsDown, kBoundsOver};
    GetStateBounds(out, matrix, kBoundsOf[m_state < 3 ? m_state : 0]);
}

void QvxButtonInstance::GetRectBounds(VRectF* out, const VMatrix2D& matrix) const
{
    VRectF acc;
    bool have = false;
    // Takes in each placed character, hit-test ones included, whatever the present state shows.
    for (const QvxCharacter* child : m_records)
    {
        if (!child)
            continue;
        VMatrix2D m = matrix;
        m.MultiplyRight(child->GetMatrix());
        VRectF r;
        child->GetRectBounds(&r, m);
        VRectF_UnionInto(&acc, &have, r);
    }
    *out = have ? acc : VRectF();
}

void QvxButtonInstance::GetFocusBounds(VRectF* out)
{
    // The hit area is tried first, and the first state with a rectangle that is not empty wins. If
    // none has one, the bounds of the present state are returned.
    static constexpr uint32_t kOrder[4] = {kBoundsHitTest, kBoundsDown, kBoundsOver, kBoundsUp};
    const VMatrix2D identity;
    for (uint32_t state : kOrder)
    {
        GetStateBounds(out, identity, state);
        if (!VRectF_IsEmpty(*out))
            return;
    }
    GetBounds(out, identity);
}

bool QvxButtonInstance::PointTest(const VPointF& point, uint32_t flags)
{
    if (GetScriptFlags() & kQvxScriptHitTestDisabled)
        return false;
    if ((flags & kQvxPointTestVisibleOnly) && !IsShown())
        return false;
    // The box is a quick way out for points outside the present state's bounds, and the whole
    // answer when no shape test was asked. Under a scale-9 grid it is skipped and the records
    // decide.
    if (!(GetFlags() & kQvxCharacterScale9))
    {
        VRectF bounds;
        GetBounds(&bounds, VMatrix2D());
        if (VRectF_IsEmpty(bounds) || point.x < bounds.left || point.x > bounds.right || point.y < bounds.top ||
            point.y > bounds.bottom)
            return false;
        if (!(flags & kQvxPointTestShape))
            return true;
    }
    const VArray<QvxButtonRecord>& records = m_definition->Records();
    for (uint32_t i = 0; i < m_records.Size() && i < records.Size(); ++i)
    {
        QvxCharacter* child = m_records[i];
        // Only hit-test records can be hit by shape; what the button draws does not count.
        if (!child || !(records[i].states & kQvxButtonStateHitTest))
            continue;
        VPointF local;
        // The point is in the button's own space and has to go through the inverse of the
        // character's matrix before the character can test it.
        child->GetMatrix().InverseTransformPoint(local, point);
        if (child->PointTest(local, flags))
            return true;
    }
    return false;
}

QvxCharacter* QvxButtonInstance::FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search)
{
    if (!IsShown() || this == search.excluded || (GetScriptFlags() & kQvxScriptHitTestDisabled) ||
        !AllowsFocusGroup(search.controller))
        return nullptr;
    // Here the point comes in the parent's space, unlike in PointTest, so it is mapped twice: into
    // the button and then into the character.
    VPointF local;
    MapPointFromParent(&local, point);
    const VArray<QvxButtonRecord>& records = m_definition->Records();
    for (uint32_t i = 0; i < m_records.Size() && i < records.Size(); ++i)
    {
        QvxCharacter* child = m_records[i];
        if (!child || !(records[i].states & kQvxButtonStateHitTest))
            continue;
        VPointF inChild;
        child->MapPointFromParent(&inChild, local);
        // The button itself is the target, not the clip that was hit. One hit is enough, so the
        // order of the records makes no difference.
        if (child->PointTest(inChild, kQvxPointTestShape))
            return this;
    }
    return nullptr;
}

void QvxButtonInstance::Display(QvxDisplayPass* pass)
{
    // One comparison asks for both: the visible bit set and the invisible-by-alpha bit clear.
    const uint32_t scriptFlags = GetScriptFlags();
    if ((scriptFlags & (kQvxScriptVisible | kQvxScriptInvisibleByAlpha)) != kQvxScriptVisible)
        return;
    const VArray<QvxButtonRecord>& records = m_definition->Records();
    if (records.Size() > 0)
    {
        QvxRenderer* renderer = pass->GetRenderer();
        QvxMovieDefinition* movie = GetMovieDefinition();
        // The records' resources are resolved through the button's movie while it draws; the
        // earlier binding is put back afterwards, or what is drawn next would resolve through the
        // wrong movie.
        const QvxResourceBinding* previousBinding = pass->GetResourceBinding();
        if (movie)
            pass->SetResourceBinding(movie->Binding());
        QvxCharacterState saved;
        VMatrix2D matrix;
        VMatrix4x4 matrix3D;
        VColorTransform colorTransform;
        pass->ApplyCharacterState(&saved, this, &matrix, &matrix3D, &colorTransform);
        const uint8_t mask = kStateMasks[m_state < 3 ? m_state : 0];
        for (uint32_t i = 0; i < m_records.Size() && i < records.Size(); ++i)
        {
            QvxCharacter* child = m_records[i];
            // Characters kept only for hit tests are skipped here. The records are sorted by
            // layer, so lower layers are drawn first.
            if (!child || !(records[i].states & mask))
                continue;
            const QvxButtonRecord& record = records[i];
            if (renderer)
                renderer->PushBlendMode(child->GetBlendMode());
            QvxFilterRecord filterSaved;
            // The filter chain is rendered only when BeginFilters accepted it, and it ends inside
            // the blend mode, so push and pop stay paired around it.
            const bool filtering = record.filters.Size() > 0 &&
                                   pass->BeginFilters(&filterSaved, child, record.filters.Data(), record.filters.Size());
            child->Display(pass);
            if (filtering)
                pass->RenderFilterChain(&filterSaved, child, record.filters.Data(), record.filters.Size(), false);
            if (renderer)
                renderer->PopBlendMode();
        }
        pass->RestoreCharacterState(saved);
        pass->SetResourceBinding(previousBinding);
    }
    // The callback also runs for a button without records, but not for an invisible one, which
    // returned at the top.
    CallHostCallback();
}

// --- Script face ---------------------------------------------------------------------------------

VASScriptObject* QvxButtonInstance::GetScriptObject()
{
    // The object is made on first request. While the prototype link is being changed the present
    // pointer is returned, even if null, so that SetProtoLink does not create one.
    if (m_scriptObject || m_linking)
        return m_scriptObject;
    VASRuntime* runtime = GetGlobalContext();
    if (!runtime)
        return nullptr;
    m_scriptObject = QvxButtonScriptObject::Create(this, runtime, GetPrototype());
    return m_scriptObject;
}

void QvxButtonInstance::SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    // Changing the link makes no script object; one made later takes the new prototype.
    m_linking = true;
    QvxScriptCharacter::SetProtoLink(lookup, prototype);
    m_linking = false;
}

bool QvxButtonInstance::GetProperty(int number, VASVariant* out, bool logInvalid)
{
    // The property code needs a run context; without one the access fails and nothing is read or
    // written.
    ScopedContext scope(this);
    return scope.Get() && GetButtonProperty(*scope.Get(), number, out, logInvalid);
}

bool QvxButtonInstance::SetProperty(int number, const VASVariant& value, bool logInvalid)
{
    ScopedContext scope(this);
    return scope.Get() && SetButtonProperty(*scope.Get(), number, value, logInvalid);
}

namespace
{
using ButtonMembers = QvxMemberTable<QvxButtonInstance>;

// Showing or hiding a button also decides whether it advances.
bool SetVisibleMember(QvxButtonInstance& button, VASRunContext& ctx, const VASVariant& value)
{
    button.SetVisibleAndAdvance(value.ToBoolean(ctx));
    return true;
}

// Undefined without a grid, from SWF 8 on.
bool GetScale9GridMember(QvxButtonInstance& button, VASRunContext& ctx, VASVariant* out)
{
    // Before version 8 a missing grid is left to the base class's answer.
    if (ctx.GetVersion() >= 8 && !button.GetScale9Grid())
    {
        out->SetUndefined();
        return true;
    }
    return button.GetScale9GridRectangle(ctx, out);
}

bool SetScale9GridMember(QvxButtonInstance& button, VASRunContext& ctx, const VASVariant& value)
{
    if (!button.SetScale9GridFromValue(ctx, value))
        return false;
    // A grid set or removed here changes what the clips below inherit, so their flags are renewed
    // after the new value is in place.
    button.PropagateScale9Flag();
    button.InvalidateRoot();
    return true;
}

// The button's own members. Its _visible comes before the standard property's.
constexpr ButtonMembers::Row kButtonMemberRows[] = {
    {kQvxMemberVisible, nullptr, SetVisibleMember},
    {kQvxMemberScale9Grid, GetScale9GridMember, SetScale9GridMember},
    {kQvxMemberHitTestDisable, ButtonMembers::GetBy<&QvxScriptCharacter::GetHitTestDisable>,
     ButtonMembers::SetBy<&QvxScriptCharacter::SetHitTestDisable>},
};
static_assert(QvxMemberRowsDistinct(kButtonMemberRows), "one row per button member");
constexpr ButtonMembers kButtonMembers(kButtonMemberRows);
} // namespace

bool QvxButtonInstance::GetButtonProperty(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid)
{
    // Reads ask the standard properties first, which is why the visible row can do without a
    // getter. Writes go the other way round.
    if (GetPropertyIn(ctx, number, out, logInvalid))
        return true;
    // With logInvalid set only numbers up to 21 are accepted; GetMember passes false and so
    // reaches the members above.
    if (number < 0 || (logInvalid && number > 21))
        return false;
    return kButtonMembers.Get(*this, ctx, uint32_t(number), out);
}

bool QvxButtonInstance::SetButtonProperty(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid)
{
    if (number < 0 || (logInvalid && number > 21))
        return SetPropertyIn(ctx, number, value, logInvalid);
    // A watch on the member's name may change what a property write sets.
    VASVariant watched;
    const VASVariant* setting = &value;
    // Only members above 21 are offered to the watch here, and only an existing script object can
    // have one. If the watch answers, its value replaces the one written.
    if (number > 21 && m_scriptObject && m_scriptObject->HasWatchpoints())
    {
        const VASAtom name = ctx.GetLookup().Intern(GetBuiltinMemberName(uint32_t(number)));
        if (m_scriptObject->CallWatchpoint(ctx, name, value, &watched))
            setting = &watched;
    }
    // The table goes first so that a write to _visible also updates the advance flag; with the
    // base class first it could be stored without that.
    return kButtonMembers.Set(*this, ctx, uint32_t(number), *setting) ||
           SetPropertyIn(ctx, number, *setting, logInvalid);
}

bool QvxButtonInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return false;
    const uint32_t member = LookupBuiltinMemberId(runtime, name);
    // Built-in members come before a script's own. If the button does not answer for the number,
    // the lookup goes on by name.
    if (member != kQvxMemberNone && GetButtonProperty(ctx, int(member), out, false))
        return true;
    if (m_scriptObject)
        return m_scriptObject->GetMember(ctx, name, out);
    // A read does not create the script object; the base class answers without one.
    return GetMemberWithoutObject(ctx, name, out);
}

bool QvxButtonInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    VASRuntime* runtime = ctx.GetRuntime();
    // Without a runtime the name cannot be matched to a built-in member, and the write goes
    // straight to the base class.
    const uint32_t member = runtime ? LookupBuiltinMemberId(runtime, name) : kQvxMemberNone;
    if (member != kQvxMemberNone && SetButtonProperty(ctx, int(member), value, false))
        return true;
    return QvxScriptCharacter::SetMember(ctx, name, value, attributes);
}
