#pragma once

#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASVariant.h"

class VASRunContext;
class VStringBuffer;

// flash.geom.Point: a plain object whose coordinates are its own members "x" and "y"
// (any script value). The instance computes one member, "length", from them; everything
// else is the plain object's. The coordinate helpers below are how Matrix, Rectangle,
// Mouse and Stage read and make points: raw member reads and writes, no type test.
class VASPointInstance : public VASScriptObject
{
public:
    // Prototype: the registered Point prototype; x = y = integer 0.
    explicit VASPointInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASPointInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectPoint; }
    // "length" (by identity, so case-sensitive in every version) is sqrt(x² + y²) of the
    // coordinates now; an own "length" a script stored is never seen here.
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;

    // Stores the two values unconverted as "x" and "y" (attributes 0).
    static void SetValues(VASScriptable* point, const VASLookupContext& lookup, const VASVariant& x,
                          const VASVariant& y);
    static void SetNumbers(VASScriptable* point, VASRunContext& ctx, double x, double y);

protected:
    ~VASPointInstance() override = default;
};

// The unconverted "x" and "y" of any object (undefined when missing).
void VAS_ReadPointValues(VASRunContext& ctx, VASScriptable* object, VASVariant* x, VASVariant* y);
// The same converted to numbers.
void VAS_ReadPointNumbers(VASRunContext& ctx, VASScriptable* object, double* x, double* y);

// Shared by the geometry classes: a raw member read (undefined when missing) and its
// number.
VASVariant VAS_GeomMember(VASRunContext& ctx, VASScriptable* object, const char* name);
double VAS_GeomNumber(VASRunContext& ctx, VASScriptable* object, const char* name);
// Appends `label` and the six-digit text of the value to the buffer.
void VAS_GeomAppendValue(VASRunContext& ctx, VStringBuffer& text, const char* label, const VASVariant& value);
// The package object "flash.geom" on _global (made when missing); null when memory ran
// out. The geometry classes are published there.
VASScriptObject* VAS_GeomPackage(VASRuntime* runtime);
