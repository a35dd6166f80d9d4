#pragma once

#include "script/vm/objects/VASScriptObject.h"

class QvxCharacterPathRef;
class VASRunContext;
class VASScriptTarget;

// A Color object: a weak binding to one character's colour transform. It holds the
// character's path reference but only ever answers the character the reference still
// names while that character lives; once the clip is removed every method does nothing
// (unlike the path-following values, a Color never moves to a clip that later takes
// the same name). Without a target every method does nothing as well.
class VASColorInstance : public VASScriptObject
{
public:
    // Prototype: the registered Color prototype; no target.
    explicit VASColorInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, bound to `target` when one is given;
    // null when memory runs out.
    static VASColorInstance* Create(VASRunContext& ctx, VASScriptTarget* target);

    int GetObjectType() const override { return kVASObjectColor; }
    void Finalize() override;

    // Binds to the character, or with null to none.
    void SetTarget(VASScriptTarget* target);
    // The live target with one reference for the caller, or null.
    VASScriptTarget* GetTarget() const;

protected:
    ~VASColorInstance() override;

private:
    QvxCharacterPathRef* m_ref = nullptr; // counted
};

// The live target of a Color object with one reference for the caller; null for the
// prototype, for anything that is no Color instance and for a target that is gone.
VASScriptTarget* VAS_GetColorTarget(VASScriptable* object);
