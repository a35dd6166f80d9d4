/*
 * Binds a Sound object to a sprite and answers its timing to scripts. The target is remembered as
 * a path reference plus the script root that resolves it, so FindTarget looks the sprite up afresh
 * on each use. m_registered is the sprite that currently lists this object, and it has to follow
 * the resolved target. Completion events run the other way: the sprite notifies the object, which
 * calls the script's handler.
 */
#include "script/classes/VASSoundInstance.h"

#include <cstring>

#include "loader/resource/QvxResource.h"
#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxStateSet.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASSoundInstance::VASSoundInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinSound))
{
}

VASSoundInstance::~VASSoundInstance()
{
    DropAll();
}

VASSoundInstance* VASSoundInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASSoundInstance(ctx);
}

// Runs from both Finalize and the destructor; every field is nulled, so the second run finds
// nothing to do. m_registered is cleared before the call into the sprite, so code reached from
// there no longer sees the old link.
void VASSoundInstance::DropAll()
{
    if (m_registered)
    {
        QvxSprite* sprite = m_registered;
        m_registered = nullptr;
        sprite->UnregisterSoundObject(this);
    }
    if (m_ref)
        m_ref->Release();
    m_ref = nullptr;
    m_root = nullptr;
    SetResource(nullptr);
    SetSample(nullptr);
}

void VASSoundInstance::Finalize()
{
    DropAll();
    VASScriptObject::Finalize();
}

void VASSoundInstance::SetTarget(QvxSprite* sprite)
{
    QvxCharacterPathRef* ref = sprite ? sprite->GetPathRef() : nullptr;
    // The new reference is taken before the old one is released, as both may be the same object.
    if (ref)
        ref->AddRef();
    if (m_ref)
        m_ref->Release();
    m_ref = ref;
    m_root = ref ? sprite->GetScriptRoot() : nullptr;
    // Binding to the same sprite again must not register this object twice.
    if (m_registered == sprite)
        return;
    if (m_registered)
        m_registered->UnregisterSoundObject(this);
    m_registered = ref ? sprite : nullptr;
    if (m_registered)
        m_registered->RegisterSoundObject(this);
}

QvxSprite* VASSoundInstance::FindTarget()
{
    if (!m_root || !m_ref)
        return nullptr;
    VASScriptTarget* target = m_root->ResolvePathRef(m_ref);
    if (!target || target->GetObjectType() != kVASObjectSprite)
        return nullptr;
    QvxSprite* sprite = static_cast<QvxSprite*>(target);
    // The path may now lead to another sprite than before. The registration moves with it, so the
    // new sprite is the one that knows this object.
    if (sprite != m_registered)
    {
        if (m_registered)
            m_registered->UnregisterSoundObject(this);
        m_registered = sprite;
        sprite->RegisterSoundObject(this);
    }
    return sprite;
}

// Called from the sprite's side, so the link is simply forgotten without calling
// UnregisterSoundObject. The sample and the resource stay.
void VASSoundInstance::ReleaseTarget()
{
    m_registered = nullptr;
    if (m_ref)
        m_ref->Release();
    m_ref = nullptr;
    m_root = nullptr;
}

void VASSoundInstance::SetSample(QvxSoundRendererSample* sample)
{
    // Adding before releasing keeps a sample alive when it is set again as itself.
    if (sample)
        sample->AddRef();
    if (m_sample)
        m_sample->Release();
    m_sample = sample;
}

void VASSoundInstance::SetResource(QvxResource* resource)
{
    if (resource)
        resource->AddRef();
    if (m_resource)
        m_resource->Release();
    m_resource = resource;
}

// The two timing names are computed on each read and hide ordinary members of the same name.
// Without a target or a sample they are 0.
bool VASSoundInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    const char* text = name.IsEmpty() ? "" : name.GetText();
    if (std::strcmp(text, "position") == 0)
    {
        QvxSprite* sprite = FindTarget();
        const float seconds = sprite ? sprite->GetSoundPosition(this) : 0.0f;
        // Seconds become milliseconds in double and are then rounded to float, which removes the
        // noise of the float input: 0.1f gives 100, not 100.0000015.
        out->SetNumber(double(float(double(seconds) * 1000.0)));
        return true;
    }
    if (std::strcmp(text, "duration") == 0)
    {
        const float seconds = m_sample ? m_sample->Duration() : 0.0f;
        out->SetNumber(double(float(double(seconds) * 1000.0)));
        return true;
    }
    return VASScriptObject::GetMember(ctx, name, out);
}

// The handler runs in the environment of the target sprite, so without a target the event is
// dropped.
void VASSoundInstance::NotifySoundComplete()
{
    QvxSprite* sprite = FindTarget();
    VASRunContext* ctx = sprite ? sprite->FindParentEnvironment() : nullptr;
    if (!ctx)
        return;
    // The handler may drop the last script reference to this object.
    AddRef();
    VAS_CallSoundEvent(*ctx, this, "onSoundComplete", 0);
    ReleaseChecked();
}

QvxSoundRenderer* VAS_FetchSoundRenderer(VASRunContext& ctx)
{
    // The movie root's states (the host's over the movie's).
    QvxStateSet* root = dynamic_cast<QvxStateSet*>(ctx.GetMovieRoot());
    QvxState* state = root ? root->FetchState(kQvxStateSoundSupport) : nullptr;
    if (!state)
        return nullptr;
    QvxSoundSupportState* support = dynamic_cast<QvxSoundSupportState*>(state);
    QvxSoundRenderer* renderer = support ? support->SoundRenderer() : nullptr;
    // The renderer gets its own reference before the state is released, as the state may be what
    // keeps it alive. The caller has to release it.
    if (renderer)
        renderer->AddRef();
    state->Release();
    return renderer;
}

// A missing member or one that is not callable means there is no handler, which is no error. The
// handler runs with the object as `this`, and its result is discarded.
void VAS_CallSoundEvent(VASRunContext& ctx, VASScriptObject* object, const char* event, uint32_t argCount)
{
    VASVariant handler;
    if (!ctx.GetMemberResolved(object, ctx.GetLookup().Intern(event), &handler))
        return;
    VASClosureRef closure = handler.ToClosure(ctx);
    if (closure.IsEmpty())
        return;
    VASVariant result;
    VAS_InvokeClosure(ctx, closure, object, argCount, &result);
}
