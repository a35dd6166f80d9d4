#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;
class VASScriptTarget;

// The class object of flash.geom.Transform: `new Transform` makes an unbound instance
// before the constructor native runs. No static members.
class VASTransformConstructor : public VASNativeFunction
{
public:
    explicit VASTransformConstructor(const VASLookupContext& lookup);
    static VASTransformConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASTransformConstructor() override = default;
};

// Transform(clip): the clip is a character value or a target path; without one that
// names a character the result is undefined. Called as a function it makes a new
// Transform.
void VAS_TransformConstructorNative(const VASCallInfo& info);
// The factory of the Transform class (on flash.geom).
VASClosureRef VAS_TransformClassFactory(VASRuntime* runtime);
