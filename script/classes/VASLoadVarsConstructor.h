#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The LoadVars class object: `new LoadVars()` makes the instance before the constructor
// runs, which answers it; called as a function the class answers null.
class VASLoadVarsConstructor : public VASNativeFunction
{
public:
    explicit VASLoadVarsConstructor(const VASLookupContext& lookup);
    static VASLoadVarsConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASLoadVarsConstructor() override = default;
};

// The factory of the LoadVars class (on _global).
VASClosureRef VAS_LoadVarsClassFactory(VASRuntime* runtime);
