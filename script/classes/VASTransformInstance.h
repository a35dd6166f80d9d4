#pragma once

#include "script/vm/objects/VASScriptObject.h"

class QvxCharacterPathRef;
class VASRunContext;
class VASScriptRoot;
class VASScriptTarget;

// flash.geom.Transform: a live view of one character's placement. It holds the
// character's path reference (never the character, so it keeps nothing alive and finds a
// replacement under the same path), and three objects made once and refreshed on each
// read: the Matrix, the ColorTransform and the Rectangle of "matrix", "colorTransform"
// and "pixelBounds". "concatenatedMatrix" and "concatenatedColorTransform" are new
// objects on each read. Writing "matrix" or "colorTransform" changes the character.
// Names compare by their text, case-sensitively in every version.
class VASTransformInstance : public VASScriptObject
{
public:
    // Prototype: the registered Transform prototype; the three objects are made with the
    // constructors flash.geom holds now (the colour object is always a ColorTransform:
    // the character's transform is written into it natively).
    explicit VASTransformInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, bound to the character when one is
    // given; null when memory runs out.
    static VASTransformInstance* Create(VASRunContext& ctx, VASScriptTarget* character);

    int GetObjectType() const override { return kVASObjectTransform; }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    // Binds to the character (its path reference and movie root) or, with null, to none.
    void SetCharacter(VASScriptTarget* character);

    // The writes of "matrix", "colorTransform" and "pixelBounds" for a character (null:
    // none; the names are still taken and nothing happens); false for other names.
    static bool SetPlacementMember(VASRunContext& ctx, VASScriptTarget* character, const VASAtom& name,
                                   const VASVariant& value);

protected:
    ~VASTransformInstance() override;

private:
    void MakeObjects(VASRunContext& ctx);
    // The character now, with a reference for the caller; null when there is none.
    VASScriptTarget* FindCharacter();

    VASScriptRoot* m_root = nullptr;
    QvxCharacterPathRef* m_ref = nullptr;  // counted
    VASScriptObject* m_matrix = nullptr;   // counted, traversed
    VASScriptObject* m_color = nullptr;
    VASScriptObject* m_bounds = nullptr;
};
