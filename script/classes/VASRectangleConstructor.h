#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of flash.geom.Rectangle: `new Rectangle` makes a zero Rectangle before the
// constructor native runs. No static members.
class VASRectangleConstructor : public VASNativeFunction
{
public:
    explicit VASRectangleConstructor(const VASLookupContext& lookup);
    static VASRectangleConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASRectangleConstructor() override = default;
};

// new Rectangle(x, y, width, height) stores the four arguments unconverted (undefined
// for those not given; none keeps the zeros); called as a function, on a new Rectangle.
void VAS_RectangleConstructorNative(const VASCallInfo& info);
// The factory of the Rectangle class (on flash.geom).
VASClosureRef VAS_RectangleClassFactory(VASRuntime* runtime);
