#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of flash.geom.Point: `new Point` makes a Point instance before the
// constructor native runs; static interpolate, distance and polar.
class VASPointConstructor : public VASNativeFunction
{
public:
    explicit VASPointConstructor(const VASLookupContext& lookup);
    static VASPointConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASPointConstructor() override = default;
};

// new Point(x, y) stores the arguments unconverted (y undefined when only x is given;
// none keeps 0, 0); Point(x, y) called as a function makes a new point the same way.
void VAS_PointConstructorNative(const VASCallInfo& info);
// The factory of the Point class (on flash.geom).
VASClosureRef VAS_PointClassFactory(VASRuntime* runtime);
