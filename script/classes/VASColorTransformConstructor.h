#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of flash.geom.ColorTransform: `new ColorTransform` makes an identity
// instance before the constructor native runs. No static members.
class VASColorTransformConstructor : public VASNativeFunction
{
public:
    explicit VASColorTransformConstructor(const VASLookupContext& lookup);
    static VASColorTransformConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASColorTransformConstructor() override = default;
};

// new ColorTransform(rm, gm, bm, am, ro, go, bo, ao): with all eight arguments they become
// the transform, with fewer it stays the identity. Called as a function it makes
// nothing and answers undefined.
void VAS_ColorTransformConstructorNative(const VASCallInfo& info);
// The factory of the ColorTransform class (on flash.geom).
VASClosureRef VAS_ColorTransformClassFactory(VASRuntime* runtime);
