#include <new>

#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxDeferredActions.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASSharedActionBlocks.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// The clip a character is, or null.
QvxSprite* AsSprite(QvxCharacter* character)
{
    QvxScriptCharacter* script = character->AsScriptCharacter();
    if (!script || character->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(script);
}

// Whether a definition is a DefineSprite's (as sprites tell their own definitions).
bool IsSpriteDefinition(const QvxCharacterDefinition* definition)
{
    return definition && (definition->TypeCode() >> 8) == (kQvxResourceSprite >> 8);
}

// Clip events of a button: a clip with such handlers acts as a button.
constexpr uint32_t kButtonEvents = 0xFBFC00;
// Character flag of a child the timeline placed.
constexpr uint32_t kPlacedByTimeline = 0x200;

// The resolved definition of a placement and the movie it belongs to, held while the
// placement runs.
struct Resolved
{
    QvxCharacterDefinition* definition = nullptr;
    QvxMovieDefinition* movie = nullptr;
    bool owned = false;
    ~Resolved()
    {
        if (owned && definition)
            definition->Release();
        if (owned && movie)
            movie->Release();
    }
};

bool Resolve(QvxMovieDefinition* movie, uint32_t id, Resolved* out)
{
    QvxResource* resource = nullptr;
    QvxMovieDefinition* owner = nullptr;
    if (!movie || !movie->LookupCharacter(id, &resource, &owner))
        return false;
    out->definition = static_cast<QvxCharacterDefinition*>(resource);
    out->movie = owner;
    out->owned = true;
    return true;
}

// Whether the child at a depth carries the name a timeline placement gives.
bool NamesMatch(QvxCharacter* existing, const VASAtom& name)
{
    QvxScriptCharacter* script = existing->AsScriptCharacter();
    if (!script)
        return true;
    const bool unnamed = (script->GetScriptFlags() & kQvxScriptNoName) != 0;
    if (name.IsEmpty())
        return unnamed || script->GetPlacedName().IsEmpty();
    return !unnamed && script->GetPlacedName() == name;
}

// The definition a placement makes its character of: `definition` when given, else the
// one its id names in the sprite's movie; false, logged, when the id names none.
bool ResolvePlacedDefinition(QvxSprite* sprite, uint32_t characterId, QvxCharacterDefinition* definition,
                             Resolved* resolved)
{
    if (definition)
    {
        resolved->definition = definition;
        resolved->movie = sprite->GetMovieDefinition();
        return true;
    }
    if (Resolve(sprite->GetMovieDefinition(), characterId, resolved))
        return true;
    VASAtom own = sprite->GetName();
    QvxLogState::LogError(sprite->FindLog(), "%s, QvxSprite::AddDisplayObject(): unknown cid = %d\n", own.GetText(),
                          int(characterId));
    return false;
}

// A timeline placement at a depth that may hold a child already: true when the placement
// ends there (the same character of the same frame only moves, and a child scripts
// placed keeps the depth); else it goes on, `replace` set when the child there makes way.
bool PlacementEndsAtTakenDepth(QvxSprite* sprite, const QvxPlaceParams& placement, const VASAtom& name,
                               int32_t createFrame, bool* replace)
{
    bool marked = false;
    QvxCharacter* existing = sprite->GetChildren().GetAtDepth(placement.depth, &marked);
    if (existing && !existing->FollowsTimeline() && existing->IsTimelineReclaimable())
        existing->SetFollowsTimeline(true);
    // A child a backward goto marked is still the same child when the frame that made
    // it places it again: the move clears the mark and it stays.
    if (!existing || (marked && !existing->FollowsTimeline()))
        return false;
    if (!existing->FollowsTimeline())
        return true;
    if ((existing->GetFlags() & kQvxCharacterUnloading) || existing->GetId() != placement.characterId)
    {
        // A character of another id stays; the new one goes beside it.
        return false;
    }
    if (NamesMatch(existing, name) && existing->GetCreateFrame() == createFrame)
    {
        // The same character of the same frame: the placement only moves it.
        QvxPlaceParams move = placement;
        move.flags |= kQvxPlaceFilters;
        if (!(placement.flags & kQvxPlaceBlendMode) && existing->GetBlendMode() != 0)
        {
            move.flags |= kQvxPlaceBlendMode;
            move.blendMode = 0;
        }
        if (!(placement.flags & kQvxPlaceColorTransform) && !existing->GetColorTransform().IsIdentity())
        {
            move.flags |= kQvxPlaceColorTransform;
            move.colorTransform = VColorTransform();
        }
        sprite->GetChildren().UpdatePlacement(move);
        sprite->InvalidateRoot();
        return true;
    }
    // A marked child that is not the same goes at the end of the goto; the new one is
    // added beside it.
    if (!marked)
        *replace = true;
    return false;
}

// Whether a timeline placement of `definition` in `sprite` would place a clip inside
// itself (logged): such a clip would make children for ever as each one shows its first
// frame. Scripts may nest clips of one definition (empty clips in empty clips, attached
// trees): they stop when the script does. A sprite definition no sprite stands for now
// cannot be among the parents: a chain of thousands of clips does not look up its whole
// length at each placement.
bool PlacesItself(QvxSprite* sprite, uint32_t characterId, QvxCharacterDefinition* definition)
{
    if (IsSpriteDefinition(definition) && !static_cast<QvxSpriteDefinition*>(definition)->HasInstances())
        return false;
    for (QvxCharacter* up = sprite; up; up = up->GetParent())
        if (up->GetCharacterType() == kQvxCharacterSprite && up->GetDefinition() == definition)
        {
            VASAtom own = sprite->GetName();
            QvxLogState::LogError(sprite->FindLog(), "%s, QvxSprite::AddDisplayObject(): cid = %d contains itself\n",
                                  own.GetText(), int(characterId));
            return true;
        }
    return false;
}

// Native callbacks of the class binding, run through the action queue with the new
// character as `this`.
QvxScriptCharacter* ThisCharacter(const VASCallInfo& info)
{
    VASScriptTarget* target = info.thisObject ? info.thisObject->ToCharacter() : nullptr;
    VASScriptable* face = target;
    return face && face->GetObjectType() != kVASObjectBase ? static_cast<QvxScriptCharacter*>(target) : nullptr;
}

// Argument 0: the constructor whose prototype the character takes.
void GivePrototype(const VASCallInfo& info)
{
    QvxScriptCharacter* character = ThisCharacter(info);
    VASScriptObject* constructor = info.Arg(0).GetType() == kVASTypeFunction ? info.Arg(0).GetObject() : nullptr;
    if (character && constructor)
        character->AssignPrototypeFromConstructor(constructor);
}

class CopyMembers : public VASMemberVisitor
{
public:
    CopyMembers(VASRunContext& ctx, VASScriptable* target) : m_ctx(ctx), m_target(target) {}
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)attributes;
        m_target->SetMember(m_ctx, name, value, 0);
    }

private:
    VASRunContext& m_ctx;
    VASScriptable* m_target;
};

// Argument 0: the init object whose members the character takes.
void CopyInitObject(const VASCallInfo& info)
{
    QvxScriptCharacter* character = ThisCharacter(info);
    VASScriptObject* object = info.Arg(0).GetType() == kVASTypeObject ? info.Arg(0).GetObject() : nullptr;
    if (!character || !object)
        return;
    CopyMembers copy(info.ctx, character);
    object->VisitMembers(info.ctx.GetLookup(), copy, 0, nullptr);
}

// Argument 0: the export name. The class registered for it by now binds the character
// (prototype, construct event, constructor); without one only the construct event runs.
void BindClassLate(const VASCallInfo& info)
{
    QvxScriptCharacter* character = ThisCharacter(info);
    if (!character)
        return;
    VASRuntime* runtime = info.ctx.GetRuntime();
    VASClosureRef constructor;
    const bool found = runtime && info.Arg(0).GetType() == kVASTypeString &&
                       runtime->FindRegisteredClass(info.ctx.GetLookup(), info.Arg(0).ToAtom(info.ctx), &constructor);
    VASVariant function;
    if (found && constructor.GetFunction())
    {
        function.SetClosure(constructor);
        character->AssignPrototypeFromConstructor(function.GetObject());
    }
    VASEventId construct(VASEventId::kConstruct);
    character->ExecuteEvent(construct);
    if (found && constructor.GetFunction())
        character->CallFunction(function, nullptr, 0);
}
} // namespace

// --- Frame commands --------------------------------------------------------------------------

void QvxSprite::AddDisplayObject(const QvxPlaceCommandData& data)
{
    if (m_actionsOnly)
        return;
    VASAtom name;
    if (data.name && *data.name && m_root && m_root->GetAtomTable())
        name = VASAtom(m_root->GetAtomTable()->InternCStr(data.name));
    AddDisplayObject(data.params, name, data.clipEvents, nullptr, -1, kPlaceTimeline, nullptr, nullptr);
}

void QvxSprite::MoveDisplayObject(const QvxPlaceParams& params)
{
    if (m_actionsOnly)
        return;
    m_children.UpdatePlacement(params);
    InvalidateRoot();
}

void QvxSprite::ReplaceDisplayObject(const QvxPlaceCommandData& data)
{
    if (m_actionsOnly)
        return;
    VASAtom name;
    if (data.name && *data.name && m_root && m_root->GetAtomTable())
        name = VASAtom(m_root->GetAtomTable()->InternCStr(data.name));
    ReplaceDisplayObject(data.params, name);
}

void QvxSprite::RemoveFromDepthList(int32_t depth, uint32_t characterId)
{
    if (m_actionsOnly)
        return;
    QvxCharacterHold hold(this);
    m_children.RemoveAtDepth(depth, characterId);
    InvalidateRoot();
}

void QvxSprite::SetBackgroundColorCommand(VColor color)
{
    // Only the level-0 movie's first command sets the root's colour; the alpha stays the
    // one the host gave the background.
    QvxMovieRoot* root = GetMovieRoot();
    if (m_level != 0 || !root || (root->GetFlags() & QvxMovieRoot::kFlagBackgroundSet))
        return;
    root->SetBackgroundColor((root->GetBackgroundColor() & 0xFF000000u) | (color.argb & 0x00FFFFFFu));
}

// --- Placement ---------------------------------------------------------------------------------

bool QvxSprite::AncestorHasScale9Grid() const
{
    // Every placement asks; a deep chain of clips would make the walks add up.
    if (!AnyScale9Grid())
        return false;
    for (const QvxCharacter* c = this; c; c = c->GetParent())
        if (c->GetScale9Grid())
            return true;
    return false;
}

void QvxSprite::InstallClipEvents(QvxScriptCharacter* child, const QvxClipEventList* clipEvents, bool timeline)
{
    if (!clipEvents || clipEvents->Size() == 0)
        return;
    VASRunContext* ctx = child->GetEnvironment();
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (!runtime)
        return;
    bool queuedInitialize = false;
    for (uint32_t i = 0; i < clipEvents->Size(); ++i)
    {
        const QvxClipEventHandler& handler = (*clipEvents)[i];
        if (!handler.actions)
            continue;
        // Clips placed with the same clip actions run one decoded copy of them.
        VASSharedActionBlocks* shared = runtime->GetSharedActionBlocks();
        VASActionBlock* block = shared ? shared->MakeBlock(runtime, handler.actions)
                                       : new (runtime->GetHeap()) VASActionBlock(runtime, handler.actions);
        if (!block)
            continue;
        const uint32_t lifeEvents =
            VASEventId::kInitialize | VASEventId::kLoad | VASEventId::kUnload | VASEventId::kConstruct;
        const uint8_t kind = (handler.event.code & lifeEvents) ? VASBytecodeFunction::kInitHandler
                                                               : VASBytecodeFunction::kClipEventHandler;
        const uint32_t length = block->GetLength();
        VASBytecodeFunction* function = VASBytecodeFunction::Create(*ctx, block, 0, length, VASWithStack(), kind);
        block->Release();
        if (!function)
            continue;
        VASVariant value;
        value.SetClosure(VASClosureRef(function, nullptr));
        function->ReleaseChecked();
        child->AddClipEventHandlers(handler.event, value);
        if ((handler.event.code & kButtonEvents) && child->GetObjectType() == kVASObjectSprite)
        {
            QvxSprite* sprite = static_cast<QvxSprite*>(child);
            sprite->GetScriptObject();
            if (QvxSpriteScriptObject* object = sprite->GetSpriteScriptObject())
                object->SetHasButtonHandlers();
        }
        if (timeline && !queuedInitialize && (handler.event.code & VASEventId::kInitialize) && length > 0)
        {
            VASEventId initialize(VASEventId::kInitialize);
            if (m_root)
                if (QvxDeferredAction* entry = m_root->GetActionQueue().InsertEntry(1))
                {
                    entry->kind = QvxDeferredAction::kEvent;
                    entry->event = initialize;
                    entry->SetCharacter(child);
                }
            queuedInitialize = true;
        }
    }
}

void QvxSprite::QueueClassBinding(QvxScriptCharacter* child, QvxCharacterDefinition* definition,
                                  QvxMovieDefinition* movie, VASScriptObject* initObject, bool timeline)
{
    if (!m_root)
        return;
    QvxDeferredActions& queue = m_root->GetActionQueue();
    VASRunContext& ctx = m_context;
    VASRuntime* runtime = ctx.GetRuntime();
    const uint8_t version = GetSwfVersion();
    auto queueNative = [&](uint32_t level, VASNativeMethod method, const VASVariant& arg) {
        if (QvxDeferredAction* entry = queue.InsertEntry(level))
        {
            entry->kind = QvxDeferredAction::kNative;
            entry->native = method;
            entry->SetCharacter(child);
            entry->arguments.PushBack(arg);
        }
    };
    auto queueConstruct = [&]() {
        if (QvxDeferredAction* entry = queue.InsertEntry(3))
        {
            entry->kind = QvxDeferredAction::kEvent;
            entry->event = VASEventId(VASEventId::kConstruct);
            entry->SetCharacter(child);
        }
    };
    VASVariant initValue;
    if (initObject)
        initValue.SetObject(initObject);

    VString exportName = (movie && definition) ? movie->FindExportName(definition) : VString();
    VASAtom exportAtom;
    VASClosureRef constructor;
    bool registered = false;
    if (!exportName.IsEmpty() && runtime)
    {
        exportAtom = ctx.GetLookup().Intern(exportName.ToCStr());
        registered = runtime->FindRegisteredClass(ctx.GetLookup(), exportAtom, &constructor) &&
                     constructor.GetFunction() != nullptr;
    }
    if (registered)
    {
        VASVariant function;
        function.SetClosure(constructor);
        queueNative(1, GivePrototype, function);
        queueConstruct();
        if (version >= 6 && initObject)
            queueNative(3, CopyInitObject, initValue);
        if (QvxDeferredAction* entry = queue.InsertEntry(3))
        {
            entry->kind = QvxDeferredAction::kFunction;
            entry->function = function;
            entry->SetCharacter(child);
        }
        return;
    }
    if (!exportAtom.IsEmpty() && timeline)
    {
        queueNative(3, BindClassLate, VASVariant(exportAtom));
        return;
    }
    if (timeline)
        queueConstruct();
    else if (version >= 6 && initObject)
        queueNative(3, CopyInitObject, initValue);
}

QvxCharacter* QvxSprite::AddDisplayObject(const QvxPlaceParams& placement, const VASAtom& name,
                                          const QvxClipEventList* clipEvents, VASScriptObject* initObject,
                                          int32_t frame, uint32_t flags, QvxCharacterDefinition* definition,
                                          QvxScriptCharacter* source)
{
    QvxCharacterHold hold(this);
    Resolved resolved;
    if (!ResolvePlacedDefinition(this, placement.characterId, definition, &resolved))
        return nullptr;

    const bool timeline = (flags & kPlaceTimeline) != 0;
    const int32_t createFrame = frame >= 0 ? frame : int32_t(m_currentFrame);
    bool replace = (flags & kPlaceReplace) != 0;
    if (!timeline)
        replace = true;
    else if (PlacementEndsAtTakenDepth(this, placement, name, createFrame, &replace))
        return nullptr;
    if (timeline && PlacesItself(this, placement.characterId, resolved.definition))
        return nullptr;

    InvalidateRoot();
    QvxCharacter* child = resolved.definition->MakeInstance(this, placement.characterId, resolved.movie);
    if (!child)
        return nullptr;
    child->SetFlags(child->GetFlags() & ~kQvxCharacterScale9);
    if (AncestorHasScale9Grid())
    {
        child->SetFlags(child->GetFlags() | kQvxCharacterScale9);
        if (QvxSprite* sprite = AsSprite(child))
            sprite->PropagateScale9Flag();
    }
    child->SetCreateFrame(createFrame);

    QvxScriptCharacter* script = child->AsScriptCharacter();
    uint32_t batch = 0;
    if (script)
    {
        if (!name.IsEmpty())
            script->AssignPlacedName(name);
        if (source)
            script->CopyEventHandlers(source->GetEventHandlers());
        if (timeline)
            child->SetFlags(child->GetFlags() | kPlacedByTimeline);
        else
            script->SetFollowsTimeline(false);
        InstallClipEvents(script, clipEvents, timeline);
        if (m_root)
        {
            QvxDeferredActions& queue = m_root->GetActionQueue();
            const uint32_t previous = queue.BeginBatch(&batch);
            QueueClassBinding(script, resolved.definition, resolved.movie, initObject, timeline);
            queue.EndBatch(previous);
        }
        script->LinkIntoMovieRoot();
        const int need = script->GetAdvanceNeed((script->GetScriptFlags() & kQvxScriptInPlayList) != 0);
        if (need > 0)
            script->AddToPlayList();
        else if (need < 0)
            script->RemoveFromPlayList();
    }

    if (!m_children.AddCharacter(placement, child, replace ? QvxDepthList::kReplace : 0))
    {
        if (script)
            script->UnlinkFromMovieRoot();
        child->Release();
        return nullptr;
    }

    // Values the host set for this path before the character existed.
    if (script && m_root && m_root->HasStickyVariables())
        m_root->ApplyStickyVariables(script);
    if (script && !name.IsEmpty())
        AdoptNamedHitArea(child);

    QvxSprite* sprite = child->GetCharacterType() == kQvxCharacterSprite && script &&
                                script->GetObjectType() == kVASObjectSprite
                            ? static_cast<QvxSprite*>(script)
                            : nullptr;
    if (timeline || !script)
    {
        if (sprite)
            sprite->m_spriteFlags |= kSpriteLoadEventRan;
    }
    else
    {
        if (m_root && batch)
            m_root->DoActionsForBatch(batch);
        if (sprite && sprite->HasEventHandler(VASEventId(VASEventId::kLoad)))
            sprite->m_spriteFlags |= kSpriteLoadEventRan;
    }
    // The list holds the child now.
    child->Release();
    return child;
}

void QvxSprite::ReplaceDisplayObject(const QvxPlaceParams& placement, const VASAtom& name)
{
    QvxCharacterHold hold(this);
    Resolved resolved;
    if (!Resolve(GetMovieDefinition(), placement.characterId, &resolved))
    {
        VASAtom own = GetName();
        QvxLogState::LogError(FindLog(), "%s, Sprite::ReplaceDisplayObject(): unknown cid = %d\n", own.GetText(),
                              int(placement.characterId));
        return;
    }
    QvxCharacter* child = resolved.definition->MakeInstance(this, placement.characterId, resolved.movie);
    if (!child)
        return;
    PlaceCharacter(placement, child, name);
    child->SetCreateFrame(int32_t(m_currentFrame));
    child->Release();
}

void QvxSprite::PlaceCharacter(const QvxPlaceParams& placement, QvxCharacter* character, const VASAtom& name)
{
    QvxScriptCharacter* script = character->AsScriptCharacter();
    if (script && !name.IsEmpty())
        script->AssignPlacedName(name);
    if (AncestorHasScale9Grid())
    {
        character->SetFlags(character->GetFlags() | kQvxCharacterScale9);
        if (QvxSprite* sprite = AsSprite(character))
            sprite->PropagateScale9Flag();
    }
    m_children.ReplacePlacement(placement, character);
    InvalidateRoot();
}

bool QvxSprite::RemoveDisplayObject(int32_t depth, uint32_t id)
{
    QvxCharacterHold hold(this);
    m_children.RemoveAtDepth(depth, id);
    InvalidateRoot();
    return true;
}

void QvxSprite::RemoveChildCharacter(QvxCharacter* child)
{
    m_children.RemoveCharacter(child);
}

bool QvxSprite::SwapChild(QvxScriptCharacter* old, QvxScriptCharacter* replacement)
{
    if (!old || !replacement)
        return false;
    uint32_t index = m_children.LowerBound(old->QvxCharacter::GetDepth());
    while (index < m_children.Size() && m_children.At(index) != old &&
           m_children.At(index)->GetDepth() == old->QvxCharacter::GetDepth())
        ++index;
    if (index >= m_children.Size() || m_children.At(index) != old)
        return false;
    QvxCharacterHold holdOld(old);
    replacement->CopyPlacementFrom(old);
    if (old->GetObjectType() == kVASObjectSprite && replacement->GetObjectType() == kVASObjectSprite)
    {
        QvxSprite* from = static_cast<QvxSprite*>(old);
        QvxSprite* to = static_cast<QvxSprite*>(replacement);
        to->m_spriteFlags = uint8_t((to->m_spriteFlags & ~kSpriteLockRoot) | (from->m_spriteFlags & kSpriteLockRoot));
    }
    old->PrepareUnload();
    old->SetFlags(old->GetFlags() | kQvxCharacterUnloading);
    replacement->TakeOverPathRef(old);
    replacement->SetParent(this);
    m_children.ReplaceAt(index, replacement);
    InvalidateRoot();
    return true;
}

bool QvxSprite::ReplaceChild(QvxScriptCharacter* old, QvxScriptCharacter* replacement)
{
    if (!SwapChild(old, replacement))
        return false;
    replacement->OnAdded();
    return true;
}
