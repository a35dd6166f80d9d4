#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of TextField. Calling it does nothing; `new TextField()` gives a
// TextField object with the registered prototype that is no text field, so that every
// instance method refuses it. It carries the static getFontList and, declared lazily,
// the StyleSheet class.
class VASTextFieldConstructor : public VASNativeFunction
{
public:
    explicit VASTextFieldConstructor(const VASLookupContext& lookup);
    static VASTextFieldConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASTextFieldConstructor() override = default;
};

// The factory of the TextField class (built-in id 10, on _global). Text fields ask for
// its prototype when they make their script objects, which builds the class on the
// first field of a movie.
VASClosureRef VAS_TextFieldClassFactory(VASRuntime* runtime);
