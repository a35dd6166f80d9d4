#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of flash.geom.Matrix: `new Matrix` makes an identity Matrix before the
// constructor native runs. No static members.
class VASMatrixConstructor : public VASNativeFunction
{
public:
    explicit VASMatrixConstructor(const VASLookupContext& lookup);
    static VASMatrixConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASMatrixConstructor() override = default;
};

// new Matrix(a, b, c, d, tx, ty) stores the arguments given, unconverted, over the
// identity; Matrix(...) called as a function does the same to a new Matrix.
void VAS_MatrixConstructorNative(const VASCallInfo& info);
// The factory of the Matrix class (on flash.geom).
VASClosureRef VAS_MatrixClassFactory(VASRuntime* runtime);
