#pragma once

#include "script/vm/objects/VASScriptObject.h"

class QvxCharacterPathRef;
class VASScriptRoot;
class QvxResource;
class QvxSoundRenderer;
class QvxSoundRendererSample;
class QvxSprite;
class VASRunContext;
class VASScriptTarget;

// A Sound object: a sample to play (from the library or a loaded file) bound to a target
// sprite. Volume and pan are the sprite's, so every Sound object of one sprite shares
// them; the channels it starts are the sprite's as well, recorded with this object so
// that the sprite can report their completion. The object registers with its sprite when
// the target is set and leaves that sprite's list when it is finalized; when the sprite
// goes first it drops its target (ReleaseTarget).
//
// "position" and "duration" are read-only members computed on each read.
class VASSoundInstance : public VASScriptObject
{
public:
    // Prototype: the registered Sound prototype; no sample and no target.
    explicit VASSoundInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASSoundInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectSound; }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    void Finalize() override;

    // Binds to the sprite (its path reference and movie root) and registers with it.
    void SetTarget(QvxSprite* sprite);
    // The target sprite now (by its path reference), or null. Not counted. A sprite
    // found in place of the one this object registered with (a clip of the same path)
    // takes the registration, so that no sprite keeps channels of an object it does not
    // know.
    QvxSprite* FindTarget();
    // The sprite this object is registered with went: the target is dropped.
    void ReleaseTarget();

    QvxSoundRendererSample* GetSample() const { return m_sample; }
    // Takes a reference to the new sample (may be null), lets the old one go.
    void SetSample(QvxSoundRendererSample* sample);
    QvxResource* GetResource() const { return m_resource; }
    void SetResource(QvxResource* resource);

    // onSoundComplete, run in the target sprite's run context (nothing when the target
    // is gone or there is no handler).
    void NotifySoundComplete();

protected:
    ~VASSoundInstance() override;

private:
    void DropAll();

    QvxSoundRendererSample* m_sample = nullptr; // counted
    QvxResource* m_resource = nullptr;          // counted
    QvxCharacterPathRef* m_ref = nullptr;       // counted
    VASScriptRoot* m_root = nullptr;
    // The sprite whose list holds this object (not counted: the sprite tells first).
    QvxSprite* m_registered = nullptr;
};

// The host's sound renderer of the movie whose script runs on the context with one
// reference for the caller, or null (no movie root, no sound support or no renderer).
QvxSoundRenderer* VAS_FetchSoundRenderer(VASRunContext& ctx);
// Calls the handler named `event` found on the object (prototypes included) with `this`
// the object and the values already pushed on ctx's stack; nothing without a handler.
void VAS_CallSoundEvent(VASRunContext& ctx, VASScriptObject* object, const char* event, uint32_t argCount);
