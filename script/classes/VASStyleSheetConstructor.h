#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;
class VASScriptable;

// The class object of StyleSheet, which lives on the TextField class object
// (TextField.StyleSheet): `new` makes an instance before the constructor native runs.
class VASStyleSheetConstructor : public VASNativeFunction
{
public:
    explicit VASStyleSheetConstructor(const VASLookupContext& lookup);
    static VASStyleSheetConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASStyleSheetConstructor() override = default;
};

// new StyleSheet() answers the new instance; StyleSheet() called as a function makes one.
void VAS_StyleSheetConstructorNative(const VASCallInfo& info);
// The factory of the StyleSheet class. It publishes the class object on the TextField
// class object when TextField is built; otherwise the class stays reachable only through
// the holder that declared it.
VASClosureRef VAS_StyleSheetClassFactory(VASRuntime* runtime);
// TextField's factory calls this on its class object: StyleSheet declared lazily there.
// False when it was declared before (or memory ran out).
bool VAS_DeclareStyleSheetClass(const VASLookupContext& lookup, VASScriptable* textFieldClass);
