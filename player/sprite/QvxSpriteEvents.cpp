/*
 * Routes events for a sprite between the moment they arrive and the moment their scripts run.
 * OnEvent checks that some handler exists and QueueEvent stores the event with this sprite in the
 * movie root's action queue; ExecuteEvent is the step that runs handlers. Propagation reaches
 * children before the sprite itself. Unloading is split the same way: FinishUnload queues the
 * unload event, and executing it sets kQvxCharacterUnloaded, after which OnEvent, ExecuteEvent and
 * ExecuteActionBuffer refuse work.
 */
#include "player/QvxDeferredActions.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/objects/VASScriptObject.h"

// True means only that an entry was filled in, not that a handler ran. Without a movie root there
// is no queue, so the event is dropped.
bool QvxSprite::QueueEvent(const VASEventId& event, uint32_t level)
{
    if (!m_root)
        return false;
    QvxDeferredAction* entry = m_root->GetActionQueue().InsertEntry(level);
    if (!entry)
        return false;
    entry->kind = QvxDeferredAction::kEvent;
    entry->event = event;
    entry->SetCharacter(this);
    return true;
}

void QvxSprite::QueueActionBlock(VASActionBlock* block, int level)
{
    // The level is signed here, so negatives must go before the cast: -1 would become 4294967295.
    if (!block || !m_root || level < 0)
        return;
    QvxDeferredAction* entry = m_root->GetActionQueue().InsertEntry(uint32_t(level));
    if (!entry)
        return;
    entry->kind = QvxDeferredAction::kActionBuffer;
    entry->SetCharacter(this);
    entry->SetActions(block);
}

void QvxSprite::ExecuteActionBuffer(VASActionBlock* block)
{
    if (!block || (GetFlags() & kQvxCharacterUnloaded))
        return;
    QvxCharacterHold hold(this);
    block->Run(m_context);
}

bool QvxSprite::HasEventHandler(const VASEventId& event)
{
    if (QvxScriptCharacter::HasEventHandler(event))
        return true;
    VASRuntime* runtime = m_context.GetRuntime();
    if (!runtime)
        return false;
    const VASAtom name = event.GetHandlerName(runtime->GetBuiltins());
    if (name.IsEmpty())
        return false;
    // A script object is not made just to ask.
    if (VASScriptObject* object = GetSpriteScriptObject())
        return object->HasMember(m_context.GetLookup(), name, true);
    VASScriptObject* prototype = GetPrototype();
    return prototype && prototype->HasMember(m_context.GetLookup(), name, true);
}

bool QvxSprite::OnEvent(const VASEventId& event)
{
    if (GetFlags() & kQvxCharacterUnloaded)
        return false;
    QvxCharacterHold hold(this);
    const uint8_t labels = (m_spriteFlags & kSpriteHasButtonLabels) ? ButtonStateLabels() : 0;
    if (labels)
    {
        const char* label = nullptr;
        uint8_t bit = 0;
        switch (event.code)
        {
        case VASEventId::kPress:
            label = "_down", bit = QvxSpriteDefinition::kLabelDown;
            break;
        // Release shows "_over" rather than "_up" because the pointer is still on the sprite;
        // releasing outside falls to the "_up" case.
        case VASEventId::kRelease:
        case VASEventId::kRollOver:
        case VASEventId::kDragOut:
            label = "_over", bit = QvxSpriteDefinition::kLabelOver;
            break;
        case VASEventId::kReleaseOutside:
        case VASEventId::kRollOut:
            label = "_up", bit = QvxSpriteDefinition::kLabelUp;
            break;
        default:
            break;
        }
        // The frame changes before handlers are looked up, so a sprite with labels but no handler
        // still reacts visually while OnEvent returns false. A press without kLabelDown in the
        // mask leaves the frame alone.
        if (label && (labels & bit))
            GotoLabeledFrame(label, 0);
    }
    // Handlers known to the base class skip the key focus test below; only handlers found as
    // script members are subject to it.
    if (!QvxScriptCharacter::HasEventHandler(event))
    {
        // A clip's member key handlers hear only the keys of the keyboard whose focus
        // it holds, and not at all in movies older than 6.
        if ((event.code == VASEventId::kKeyDown || event.code == VASEventId::kKeyUp) &&
            (GetMovieVersion() < 6 || !m_root || !m_root->IsFocusedCharacter(this, event.controllerIndex)))
            return false;
        if (!HasEventHandler(event))
            return false;
    }
    return QueueEvent(event, 4);
}

bool QvxSprite::ExecuteEvent(const VASEventId& event)
{
    if (GetFlags() & kQvxCharacterUnloaded)
        return false;
    if (event.code == VASEventId::kLoad)
    {
        // The flag is set in OnAdded and cleared here, even if the next test returns early, so
        // while set it marks a load event not yet executed. FinishUnload relies on that.
        SetFlags(GetFlags() & ~kQvxCharacterLoaded);
        if (!FollowsTimeline() && !(m_spriteFlags & kSpriteLoadEventRan))
            return false;
    }
    QvxCharacterHold hold(this);
    const bool ran = QvxScriptCharacter::ExecuteEvent(event);
    if (event.code == VASEventId::kUnload)
    {
        // Set only after the handlers have run, since the flag makes ExecuteActionBuffer and
        // nested events return at once.
        SetFlags(GetFlags() | kQvxCharacterUnloaded);
        if (m_root)
            m_root->AddToUnloadList(this);
    }
    return ran;
}

// False is a firm no, while true means only that the full lookup is needed. Names other than the
// onEnterFrame builtin therefore get true straight away.
bool QvxSprite::MayHaveMember(VASRunContext& ctx, const VASAtom& name)
{
    // The answers GetMember gives a name that is no built-in member, taken in its order:
    // the clip's own members, its children, then its class chain.
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime || !m_root || name.GetNode() != runtime->GetBuiltin(kVASBuiltinOnEnterFrame).GetNode() ||
        MayNameBuiltinMember(name.GetNode()) || runtime->LookupDepth() >= uint32_t(kMaxPrototypeChain))
        return true;
    const VASLookupContext& lookup = ctx.GetLookup();
    if (m_face.object && m_face.object->FindOwnSlot(lookup, name))
        return true;
    // A child clip with this name counts as a member too.
    if (m_children.Size() != 0 && m_children.FindByName(name.GetText(), ctx.GetVersion()))
        return true;
    return !m_root->GetEnterFrameAbsence().Lacks(lookup, GetPrototype());
}

void QvxSprite::OnAdded()
{
    QvxCharacterHold hold(this);
    const VASEventId load(VASEventId::kLoad);
    // Queued before the first frame runs, so the load entry is requested ahead of anything frame 0
    // queues. The level is 4 with a base class handler, otherwise 5.
    QueueEvent(load, QvxScriptCharacter::HasEventHandler(load) ? 4 : 5);
    SetFlags(GetFlags() | kQvxCharacterLoaded);
    if (m_root)
        m_root->RunFirstFrame(this);
    else
        RunFirstFrame();
}

void QvxSprite::RunFirstFrame()
{
    QvxCharacterHold hold(this);
    ExecuteFrame(0);
    ReattachHitAreaOwners();
}

// True means nothing was queued and no unload event is pending; false means the sprite still has
// one to execute.
bool QvxSprite::PrepareUnload()
{
    BeginUnload();
    return FinishUnload(m_children.RemoveAll());
}

void QvxSprite::BeginUnload()
{
    // This reference keeps the sprite alive while its children are removed. FinishUnload releases
    // it, so the two calls must be paired.
    AddRef();
    UnlinkFromMovieRoot();
    InvalidateRoot();
}

bool QvxSprite::FinishUnload(bool allLeft)
{
    // Taken before Release, so dropping the reference from BeginUnload cannot end the sprite's
    // life midway through.
    QvxCharacterHold hold(this);
    Release();
    // A child that has not left forces the queued path even when this sprite has no unload
    // handler.
    if (allLeft && !HasEventHandler(VASEventId(VASEventId::kUnload)))
        return true;
    // A load still pending is queued ahead of the unload, keeping the two in order.
    if ((GetFlags() & kQvxCharacterLoaded) && !FollowsTimeline())
        QueueEvent(VASEventId(VASEventId::kLoad), 4);
    QueueEvent(VASEventId(VASEventId::kUnload), 4);
    return false;
}

void QvxSprite::OnRemoved()
{
    QvxCharacterHold hold(this);
    SetFlags(GetFlags() | kQvxCharacterUnloading);
    ReleaseSoundState();
    InvalidateRoot();
    if (m_root)
        m_root->ClearChildrenOf(this);
    else
        m_children.Clear();
    QvxScriptCharacter::OnRemoved();
    SetProtoLink(m_context.GetLookup(), nullptr);
}

void QvxSprite::PropagateEvent(const VASEventId& event)
{
    QvxCharacterHold hold(this);
    // Tested before IsShown, so a dragged sprite keeps following the mouse while hidden.
    if (event.code == VASEventId::kMouseMove && m_root &&
        m_root->GetDragInfo().character == static_cast<VASScriptTarget*>(this))
        FollowMouseDrag();
    if (!IsShown())
        return;
    // EndsWalks stops the descent into children only; the sprite still gets the event itself.
    if (!EndsWalks())
        m_children.PropagateEvent(event);
    OnEvent(event);
}

void QvxSprite::PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled)
{
    if (!IsShown())
        return;
    QvxCharacterHold hold(this);
    if (!EndsWalks())
        m_children.PropagateKey(key, controller, handled);
    // The children were given the same handled pointer first, so this call sees whatever they
    // recorded there.
    OnKeyEvent(key, handled);
}
