#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of Color: `new Color` makes an instance without target before the
// constructor native runs. No static members.
class VASColorConstructor : public VASNativeFunction
{
public:
    explicit VASColorConstructor(const VASLookupContext& lookup);
    static VASColorConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASColorConstructor() override = default;
};

// Color(target): the target is a clip value or a target path; any other value logs
// "Error: Invalid movie clip path; neither string nor object\n" and binds nothing. On a
// Color `this` it rebinds that object; called as a function it makes a new Color.
void VAS_ColorConstructorNative(const VASCallInfo& info);
// The factory of the Color class (on _global).
VASClosureRef VAS_ColorClassFactory(VASRuntime* runtime);
