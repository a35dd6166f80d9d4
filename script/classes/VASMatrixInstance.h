#pragma once

#include "kernel/math/VMatrix2D.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;

// flash.geom.Matrix: a plain object whose six coefficients are its own members "a", "b",
// "c", "d", "tx" and "ty" (any script value); a = sx, b = shy, c = shx, d = sy of the
// kernel's matrix. The methods work on the single-precision matrix read from the members
// and write all six back, so afterwards they read as floats widened to numbers.
class VASMatrixInstance : public VASScriptObject
{
public:
    // Prototype: the registered Matrix prototype; the identity as numbers.
    explicit VASMatrixInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASMatrixInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectMatrix; }

    // The six members of any object (no type test): each present one converted to a
    // number and rounded to float, each missing one from the identity.
    static VMatrix2D GetMatrix(VASScriptable* object, VASRunContext& ctx);
    // Stores the six floats as numbers.
    static void SetMatrix(VASScriptable* object, VASRunContext& ctx, const VMatrix2D& matrix);
    // The same for a character's matrix: the translation from twips to pixels.
    static void SetFromDisplayMatrix(VASScriptable* object, const VASLookupContext& lookup, const VMatrix2D& matrix);

protected:
    ~VASMatrixInstance() override = default;
};
